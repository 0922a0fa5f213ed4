#include "mainwindow/tabcontextmenu.h"

#include <QAction>
#include <QIcon>
#include <QKeySequence>
#include <QMenu>

TabContextMenu::Choice TabContextMenu::exec(QWidget* parent, const QPoint& globalPos, bool queryTab, bool lastTab)
{
    QMenu menu(parent);
    const auto add = [&menu](const QString& text, const QString& iconPath, const QString& shortcut, Choice choice) {
        QAction* action = iconPath.isEmpty() ? menu.addAction(text)
                                             : menu.addAction(QIcon(iconPath), text);
        // The shortcuts only label the entries.
        if (!shortcut.isEmpty())
            action->setShortcut(QKeySequence(shortcut));
        action->setData(int(choice));
        return action;
    };
    if (queryTab) {
        add(QStringLiteral("Save Query..."), QStringLiteral(":/icons/save.svg"), QStringLiteral("Ctrl+S"),
            Choice::SaveQuery);
        add(QStringLiteral("Open Query..."), QStringLiteral(":/icons/open.svg"), QStringLiteral("Ctrl+O"),
            Choice::OpenQuery);
        menu.addSeparator();
    }
    add(QStringLiteral("Close"), QString(), QStringLiteral("Ctrl+W"), Choice::Close);
    add(QStringLiteral("Close Other Tabs"), QString(), QString(), Choice::CloseOthers);
    add(QStringLiteral("Close Tabs to the Right"), QString(), QString(), Choice::CloseToTheRight)
        ->setEnabled(!lastTab);
    menu.addSeparator();
    add(QStringLiteral("Close All"), QString(), QStringLiteral("Ctrl+Shift+W"), Choice::CloseAll);

    const QAction* chosen = menu.exec(globalPos);
    return chosen ? Choice(chosen->data().toInt()) : Choice::None;
}

QList<int> TabContextMenu::tabsToClose(Choice choice, int clickedIndex, int tabCount)
{
    QList<int> indices;
    switch (choice) {
    case Choice::Close:
        indices.append(clickedIndex);
        break;
    case Choice::CloseOthers:
        for (int i = tabCount - 1; i >= 0; --i) {
            if (i != clickedIndex)
                indices.append(i);
        }
        break;
    case Choice::CloseToTheRight:
        for (int i = tabCount - 1; i > clickedIndex; --i)
            indices.append(i);
        break;
    case Choice::CloseAll:
        for (int i = tabCount - 1; i >= 0; --i)
            indices.append(i);
        break;
    default:
        break;
    }
    return indices;
}
