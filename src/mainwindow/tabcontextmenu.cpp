/*
 * Builds the right-click menu of a work tab and turns its choice into the indices of the tabs to
 * close. exec adds the query file entries only on a query tab, stores each entry's Choice in its
 * action and reads it back from the action picked. tabsToClose then expands a close Choice into
 * indices, highest first, for the caller to close one by one.
 */
#include "mainwindow/tabcontextmenu.h"

#include <QAction>
#include <QIcon>
#include <QKeySequence>
#include <QMenu>

// Entries without a key of their own (Close Other Tabs, Close Tabs to the Right, None) fall to the
// default and get an empty sequence, which shows no key.
QKeySequence TabContextMenu::shortcutOf(Choice choice)
{
    switch (choice) {
    case Choice::SaveQuery:
        return QKeySequence(QStringLiteral("Ctrl+S"));
    case Choice::OpenQuery:
        return QKeySequence(QStringLiteral("Ctrl+O"));
    case Choice::Close:
        return QKeySequence(QStringLiteral("Ctrl+W"));
    case Choice::CloseAll:
        return QKeySequence(QStringLiteral("Ctrl+Shift+W"));
    default:
        return QKeySequence();
    }
}

TabContextMenu::Choice TabContextMenu::exec(QWidget* parent, const QPoint& globalPos, bool queryTab, bool lastTab)
{
    QMenu menu(parent);
    const auto add = [&menu](const QString& text, const QString& iconPath, Choice choice) {
        QAction* action = iconPath.isEmpty() ? menu.addAction(text)
                                             : menu.addAction(QIcon(iconPath), text);
        // The entry shows its key; the key itself acts through the window's
        // shortcuts (and the query tab's own Ctrl+S).
        action->setShortcut(shortcutOf(choice));
        // The Choice is kept as an int in the action, so exec can tell which entry was picked
        // without holding on to the actions.
        action->setData(int(choice));
        return action;
    };
    if (queryTab) {
        add(QStringLiteral("Save Query..."), QStringLiteral(":/icons/save.svg"), Choice::SaveQuery);
        add(QStringLiteral("Open Query..."), QStringLiteral(":/icons/open.svg"), Choice::OpenQuery);
        menu.addSeparator();
    }
    add(QStringLiteral("Close"), QString(), Choice::Close);
    add(QStringLiteral("Close Other Tabs"), QString(), Choice::CloseOthers);
    // On the last tab there is nothing to its right, so the entry is shown but disabled.
    add(QStringLiteral("Close Tabs to the Right"), QString(), Choice::CloseToTheRight)->setEnabled(!lastTab);
    menu.addSeparator();
    add(QStringLiteral("Close All"), QString(), Choice::CloseAll);

    const QAction* chosen = menu.exec(globalPos);
    // A null action means the menu was dismissed without a pick, which yields None.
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
        // With tabCount 4 and clickedIndex 1 this gives 3, 2, 0.
        for (int i = tabCount - 1; i >= 0; --i) {
            if (i != clickedIndex)
                indices.append(i);
        }
        break;
    case Choice::CloseToTheRight:
        // With tabCount 4 and clickedIndex 1 this gives 3, 2; a clicked last tab gives an empty
        // list.
        for (int i = tabCount - 1; i > clickedIndex; --i)
            indices.append(i);
        break;
    case Choice::CloseAll:
        for (int i = tabCount - 1; i >= 0; --i)
            indices.append(i);
        break;
    // None, SaveQuery and OpenQuery close nothing and give an empty list.
    default:
        break;
    }
    return indices;
}
