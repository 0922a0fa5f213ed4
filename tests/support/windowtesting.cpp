/*
 * Helpers for tests that drive the main window. They find its connection tree, status bar and
 * bridges, print the tree as text, look up items, run deferred deletions, record status messages
 * and answer context menus. runContextMenu picks menu entries from a 10 ms timer, because showing
 * the menu blocks inside the menu's own event loop. startConnect finds the new bridge by comparing
 * the window's direct-child bridges before and after a double click. connectAndList then waits for
 * the "Databases loaded." status message.
 */
#include "windowtesting.h"

#include "core/databasebridge.h"
#include "mainwindow/connectiontree.h"
#include "mainwindow/mainwindow.h"

#include <QAction>
#include <QApplication>
#include <QDeadlineTimer>
#include <QMenu>
#include <QStatusBar>
#include <QTest>
#include <QTimer>

#include <functional>

namespace PelvorTest {

ConnectionTree* treeOf(MainWindow& window)
{
    // Looked up by object name at any depth under the window; null when no child has that name.
    return window.findChild<ConnectionTree*>(QStringLiteral("connectionTree"));
}

QString statusOf(MainWindow& window)
{
    return window.statusBar()->currentMessage();
}

QList<DatabaseBridge*> bridgesOf(MainWindow& window)
{
    // Only direct children are counted, so a bridge parented elsewhere is not listed.
    return window.findChildren<DatabaseBridge*>(QString(), Qt::FindDirectChildrenOnly);
}

QStringList childTexts(const QTreeWidgetItem* item)
{
    QStringList texts;
    for (int i = 0; i < item->childCount(); ++i)
        texts.append(item->child(i)->text(0));
    return texts;
}

QStringList treeText(const QTreeWidget* tree, bool visibleOnly)
{
    QStringList out;
    // A std::function rather than a plain lambda, so the lambda can call itself.
    std::function<void(const QTreeWidgetItem*, int)> walk = [&](const QTreeWidgetItem* item, int depth) {
        // Returning before the append leaves out the hidden item's whole subtree.
        if (visibleOnly && item->isHidden())
            return;
        // For example, an item at depth 2 gets four blanks before its text.
        out.append(QString(depth * 2, QLatin1Char(' ')) + item->text(0));
        for (int i = 0; i < item->childCount(); ++i)
            walk(item->child(i), depth + 1);
    };
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
        walk(tree->topLevelItem(i), 0);
    return out;
}

QTreeWidgetItem* topLevelItemNamed(const QTreeWidget* tree, const QString& text)
{
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
        if (tree->topLevelItem(i)->text(0) == text)
            return tree->topLevelItem(i);
    }
    return nullptr;
}

QTreeWidgetItem* connectionItemNamed(const QTreeWidget* tree, const QString& text)
{
    const auto found = tree->findItems(text, Qt::MatchExactly | Qt::MatchRecursive);
    for (QTreeWidgetItem* item : found) {
        // A folder or other item with the same text is passed over: only a connection item with
        // UserRole data counts.
        if (treeItemKind(item) == ConnectionItemKind && item->data(0, Qt::UserRole).isValid())
            return item;
    }
    return nullptr;
}

void settle()
{
    // Three rounds, since handling one round's events can post further events or deleteLater
    // calls.
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }
}

StatusRecorder::StatusRecorder(MainWindow& window)
{
    connect(window.statusBar(), &QStatusBar::messageChanged, this,
            [this](const QString& message) { m_messages.append(message); });
}

bool StatusRecorder::waitFor(const QString& message, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    // A message already recorded ends the loop at once; a message that arrives during the last
    // wait still counts through the final check.
    while (!hasShown(message) && !deadline.hasExpired())
        QTest::qWait(10);
    return hasShown(message);
}

QStringList runContextMenu(QWidget* widget, const QPoint& pos, const QString& pick)
{
    // "Entry > Sub-entry" picks an entry of a submenu.
    QStringList path = pick.isEmpty() ? QStringList() : pick.split(QStringLiteral(" > "));
    QStringList entries;
    QPointer<QMenu> seen;
    QTimer watch;
    watch.setInterval(10);
    // The emit below blocks while the menu runs its own loop, so only this timer can answer it.
    QObject::connect(&watch, &QTimer::timeout, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        // Ticks that find the menu already handled do nothing.
        if (!menu || !menu->isVisible() || menu == seen)
            return;
        // Only the first menu's entries are recorded, not those of a submenu opened on the way.
        const bool first = !seen;
        seen = menu;
        QAction* chosen = nullptr;
        const auto actions = menu->actions();
        for (QAction* action : actions) {
            if (first)
                entries.append(action->isSeparator() ? QStringLiteral("|")
                               : action->isEnabled() ? action->text()
                                                     : action->text() + QStringLiteral(" (disabled)"));
            if (!path.isEmpty() && !action->isSeparator() && action->text() == path.first() && action->isEnabled())
                chosen = action;
        }
        // With no pick, or a pick that is missing or disabled, every open menu is closed so the
        // emit returns.
        if (!chosen) {
            watch.stop();
            // Closes the whole chain of open menus.
            while (auto* open = qobject_cast<QMenu*>(QApplication::activePopupWidget()))
                open->close();
            return;
        }
        path.removeFirst();
        menu->setActiveAction(chosen);
        if (chosen->menu()) {
            // Opens the submenu; the next tick answers it.
            QTest::keyClick(menu, Qt::Key_Right);
            return;
        }
        watch.stop();
        QTest::keyClick(menu, Qt::Key_Return);
    });
    watch.start();
    emit widget->customContextMenuRequested(pos);
    return entries;
}

QStringList runTreeMenu(MainWindow& window, const QPoint& pos, const QString& pick)
{
    return runContextMenu(treeOf(window), pos, pick);
}

QStringList runTreeMenu(MainWindow& window, QTreeWidgetItem* item, const QString& pick)
{
    ConnectionTree* tree = treeOf(window);
    // Scrolling first keeps the row inside the viewport, whose coordinates visualItemRect returns.
    tree->scrollToItem(item);
    return runTreeMenu(window, tree->visualItemRect(item).center(), pick);
}

QPointer<DatabaseBridge> startConnect(MainWindow& window, QTreeWidgetItem* item)
{
    const QList<DatabaseBridge*> before = bridgesOf(window);
    window.handleItemDoubleClicked(item, 0);
    const QList<DatabaseBridge*> after = bridgesOf(window);
    for (DatabaseBridge* bridge : after) {
        if (!before.contains(bridge))
            return bridge;
    }
    return nullptr;
}

QPointer<DatabaseBridge> connectAndList(MainWindow& window, QTreeWidgetItem* item, int timeoutMs)
{
    // Created before the connect, so the message is caught even if a later status replaces it.
    StatusRecorder status(window);
    QPointer<DatabaseBridge> bridge = startConnect(window, item);
    if (!bridge || !status.waitFor(QStringLiteral("Databases loaded."), timeoutMs))
        return nullptr;
    return bridge;
}

} // namespace PelvorTest
