#pragma once

#include "core/connectioninfo.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

class ConnectionTree;
class DatabaseBridge;
class MainWindow;
class QPoint;
class QTreeWidget;
class QTreeWidgetItem;
class QWidget;

namespace PelvorTest {

ConnectionTree* treeOf(MainWindow& window);
QString statusOf(MainWindow& window);
// The window's bridges (its direct children), open or closing.
QList<DatabaseBridge*> bridgesOf(MainWindow& window);

QStringList childTexts(const QTreeWidgetItem* item);
// The tree as text: one entry per item in display order, children indented
// by two blanks per level; hidden items (and what is under them) are left
// out when `visibleOnly` is set.
QStringList treeText(const QTreeWidget* tree, bool visibleOnly = false);
QTreeWidgetItem* topLevelItemNamed(const QTreeWidget* tree, const QString& text);
// The connection item (at any depth) with this text, or null.
QTreeWidgetItem* connectionItemNamed(const QTreeWidget* tree, const QString& text);

// Lets deferred deletions (deleteLater) run.
void settle();

// Every message the window's status bar shows while the recorder lives,
// so a test can wait for a message that a later step replaces. (The bar
// announces a change only: a message shown again while it is shown is not
// recorded again.)
class StatusRecorder : public QObject
{
    Q_OBJECT

public:
    explicit StatusRecorder(MainWindow& window);

    QStringList messages() const { return m_messages; }
    bool hasShown(const QString& message) const { return m_messages.contains(message); }
    // Processes events until `message` has been shown.
    bool waitFor(const QString& message, int timeoutMs = 20000);

private:
    QStringList m_messages;
};

// Opens `widget`'s context menu as a right click at `pos` does (its
// customContextMenuRequested) and returns the entries of the menu that
// opens, in order ("|" for a separator, " (disabled)" after a disabled
// entry). The entry named `pick` is chosen with the keyboard and runs
// ("Entry > Sub-entry" reaches into a submenu); without one the menu is
// closed. Empty when no menu opened.
QStringList runContextMenu(QWidget* widget, const QPoint& pos, const QString& pick = QString());
// Opens the tree's context menu as a right click at `pos` (viewport
// coordinates) does and returns its entries in order ("|" for a separator,
// " (disabled)" after a disabled entry). The entry named `pick` is chosen
// with the keyboard and runs; without one the menu is closed. Empty when no
// menu opened.
QStringList runTreeMenu(MainWindow& window, const QPoint& pos, const QString& pick = QString());
// The same on an item's row.
QStringList runTreeMenu(MainWindow& window, QTreeWidgetItem* item, const QString& pick = QString());

// Starts the connect of a connection item as a double click does and
// returns the bridge made for it (null when none was made).
QPointer<DatabaseBridge> startConnect(MainWindow& window, QTreeWidgetItem* item);
// Connects the item and waits until its databases are listed. Returns the
// item's bridge, or null when the list did not come in time.
QPointer<DatabaseBridge> connectAndList(MainWindow& window, QTreeWidgetItem* item, int timeoutMs = 20000);

} // namespace PelvorTest
