/*
 * Builds and runs the context menu of a database page's table list. exec fills a QMenu, records a
 * command for each action in m_commands, shows the menu, and runs the chosen command only if the
 * page and the pages object still exist. A click on a row offers commands for that row's table; a
 * click on empty space offers commands for the database. Commands that end later capture a copy of
 * the menu or a QPointer to the page, so each of their handlers checks the page again before using
 * it.
 */
#include "mainwindow/tablelistmenu.h"

#include "core/databasebridge.h"
#include "mainwindow/databasepage.h"
#include "mainwindow/databasepages.h"
#include "mainwindow/connectionsessions.h"
#include "mainwindow/mainwindowstyle.h"
#include "mainwindow/tableclipboard.h"
#include "mainwindow/tablecommands.h"
#include "mainwindow/tabledropper.h"
#include "mainwindow/tablerenamer.h"
#include "mainwindow/transfercommands.h"
#include "mainwindow/worktabs.h"

#include <QAction>
#include <QIcon>
#include <QKeySequence>
#include <QMenu>
#include <QMessageBox>

TableListMenu::TableListMenu(ConnectionSessions* sessions, WorkTabs* tabs, DatabasePages* pages,
                             TableClipboard* clipboard, DatabasePage* page)
    : m_sessions(sessions)
    , m_tabs(tabs)
    , m_clipboard(clipboard)
    , m_pages(pages)
    , m_page(page)
{
}

// Boxes and dialogs are parented to the window given by the sessions, not to the page.
QWidget* TableListMenu::window() const
{
    return m_sessions->boxParent();
}

// `pos` is in the list viewport's coordinates and is mapped to global ones for the menu. A
// dismissed menu returns null, which run ignores.
void TableListMenu::exec(const QPoint& pos)
{
    if (!m_page)
        return;
    QMenu menu;
    menu.setObjectName(QStringLiteral("tableListMenu"));
    menu.setStyleSheet(treeMenuStyleSheet());
    setupRoundedMenu(&menu);
    populate(&menu, pos);
    run(menu.exec(m_page->tableList()->viewport()->mapToGlobal(pos)));
}

void TableListMenu::populate(QMenu* menu, const QPoint& pos)
{
    TableListWidget* list = m_page->tableList();
    const QTableWidgetItem* item = list->itemAt(pos);
    // A click on any cell counts; the table's name is always read from the name column of that
    // cell's row.
    const QTableWidgetItem* name = item ? list->item(item->row(), TableListNameColumn) : nullptr;
    if (name)
        addRowEntries(menu, name->text());
    else
        addEmptySpaceEntries(menu);
}

void TableListMenu::run(QAction* chosen)
{
    // A null action, or one with no command, yields an empty std::function, which is false, so
    // nothing runs.
    const auto command = m_commands.value(chosen);
    // The page may have closed while the menu was open.
    if (command && m_page && m_pages)
        command();
}

QAction* TableListMenu::add(QMenu* menu, const QString& text, std::function<void()> command, const char* icon)
{
    // The icon is a file name under the :/icons/ resources; the row entries pass none and get
    // text-only actions.
    QAction* action = icon ? menu->addAction(QIcon(QStringLiteral(":/icons/") + QLatin1String(icon)), text)
                           : menu->addAction(text);
    m_commands.insert(action, std::move(command));
    return action;
}

QAction* TableListMenu::addPaste(QMenu* menu, const char* icon)
{
    QAction* paste = add(menu, QStringLiteral("Paste Tables"), [this] { m_pages->pasteTables(m_page); }, icon);
    paste->setShortcut(QKeySequence::Paste);
    // Enabled from the clipboard as it is when the menu is built; it is not updated while the menu
    // is open.
    paste->setEnabled(m_clipboard->clipboardHasTables());
    return paste;
}

void TableListMenu::addRowEntries(QMenu* menu, const QString& table)
{
    add(menu, QStringLiteral("Open"), [this, table] { m_pages->openTable(m_page, table, true); });
    add(menu, QStringLiteral("Design Table"), [this, table] {
        m_pages->designTable(m_page, table, DatabasePages::AfterDesignSave::StampModifiedDate);
    });
    add(menu, QStringLiteral("New Table"), [this] { m_page->createTable(); });
    menu->addSeparator();
    add(menu, QStringLiteral("Drop Table"), [this, table] { dropTable(table); });
    add(menu, QStringLiteral("Truncate Table"), [this, table] { truncateTable(table); });
    // The submenu's entries also go through add, so an action chosen there is found in m_commands
    // like any other.
    QMenu* duplicate = menu->addMenu(QStringLiteral("Duplicate Table"));
    add(duplicate, QStringLiteral("Structure and Data"), [this, table] { duplicateTable(table, true); });
    add(duplicate, QStringLiteral("Structure Only"), [this, table] { duplicateTable(table, false); });
    menu->addSeparator();
    add(menu, QStringLiteral("Import Wizard"), [this, table] { importIntoTable(table); });
    add(menu, QStringLiteral("Export Wizard"), [this, table] {
        TransferCommands(window(), m_page->bridge(), m_page->databaseName()).exportTable(table);
    });
    add(menu, QStringLiteral("Dump SQL File"), [this, table] {
        TransferCommands(window(), m_page->bridge(), m_page->databaseName()).dumpTable(table);
    });
    menu->addSeparator();
    // The selection, which need not hold the row that was clicked.
    add(menu, QStringLiteral("Copy Tables"), [this] {
        const QStringList tables = m_page->selectedTableNames();
        if (!tables.isEmpty())
            m_pages->copyTables(m_page, tables);
    })->setShortcut(QKeySequence::Copy);
    addPaste(menu);
    menu->addSeparator();
    add(menu, QStringLiteral("Rename Table"), [this, table] { renameTable(table); });
    add(menu, QStringLiteral("Refresh"), [this] { m_page->refresh(); });
}

void TableListMenu::addEmptySpaceEntries(QMenu* menu)
{
    add(menu, QStringLiteral("New Table"), [this] { m_page->createTable(); }, "new.svg");
    addPaste(menu, "paste.svg");
    menu->addSeparator();
    add(
        menu, QStringLiteral("Import Wizard"),
        [this] {
            QMessageBox::information(window(), QStringLiteral("Import Wizard"),
                                     QStringLiteral("Please select a table first to import data."));
        },
        "import.svg");
    add(
        menu, QStringLiteral("Export Wizard"),
        [this] {
            QMessageBox::information(window(), QStringLiteral("Export Wizard"),
                                     QStringLiteral("Please select a table first to export data."));
        },
        "export.svg");
    menu->addSeparator();
    add(menu, QStringLiteral("Execute SQL File..."), [this] { executeSqlFile(); }, "execute.svg");
    add(menu, QStringLiteral("Refresh"), [this] { m_page->refresh(); }, "refresh.svg");
}

void TableListMenu::showStatus(const QString& message)
{
    m_sessions->showStatus(message);
}

void TableListMenu::reloadTable(const QString& table)
{
    // The tabs and the page of this page's own connection only.
    QTreeWidgetItem* connectionItem = m_pages->connectionItemOf(m_page);
    if (!connectionItem)
        return;
    // Keyed by the connection's identity, so a database of the same name on another connection is
    // left untouched.
    const TableRef ref{WorkTabs::identity(connectionItem), m_page->databaseName(), table};
    m_pages->refreshTableMetadata(ref);
    m_tabs->reloadTableData(ref);
}

// Captures only the page's QPointer, so it can run after the menu is gone; passed as readAgain, it
// refreshes the page when an answer was lost.
std::function<void()> TableListMenu::refreshPageLater() const
{
    return [page = m_page] {
        if (page)
            page->refresh();
    };
}

void TableListMenu::truncateTable(const QString& table)
{
    // Serves as readAgain (after a lost answer the table may or may not be empty) and after a
    // success. The copy of the menu keeps reloadTable callable after exec has returned.
    auto reload = [menu = *this, table]() mutable {
        if (menu.m_page)
            menu.reloadTable(table);
    };
    TableCommands(window(), m_page->bridge(), m_page->databaseName(), reload)
        .truncateTable(table, [menu = *this, reload]() mutable {
            if (!menu.m_page)
                return;
            menu.showStatus(QStringLiteral("Table truncated."));
            reload();
        });
}

void TableListMenu::duplicateTable(const QString& table, bool withData)
{
    // On success the page is refreshed so the copy shows; on a lost answer refreshPageLater does
    // the same, since the copy may exist.
    TableCommands(window(), m_page->bridge(), m_page->databaseName(), refreshPageLater())
        .duplicateTable(table, withData, [menu = *this, table](const QString& copy) mutable {
            if (!menu.m_page)
                return;
            menu.m_page->refresh();
            menu.showStatus(QStringLiteral("Table '%1' duplicated to '%2'").arg(table, copy));
        });
}

void TableListMenu::renameTable(const QString& table)
{
    TableRenamer::askAndRename(window(), m_page->bridge(), m_page->databaseName(), table,
                               [menu = *this, table](const QString& renamed) {
                                   if (!menu.m_page)
                                       return;
                                   menu.m_page->refresh();
                                   TableRenamer::reportRenamed(menu.window(), table, renamed);
                               },
                               refreshPageLater());
}

void TableListMenu::dropTable(const QString& table)
{
    // The page and the sessions are captured rather than the menu; the status is shown even when
    // the page closed meanwhile.
    const QPointer<DatabasePage> page = m_page;
    ConnectionSessions* sessions = m_sessions;
    TableDropper(window(), m_page->bridge(), m_page->databaseName(), refreshPageLater()).dropTable(table, [page, sessions] {
        if (page)
            page->refresh();
        sessions->showStatus(QStringLiteral("Table dropped."));
    });
}

void TableListMenu::importIntoTable(const QString& table)
{
    // The table is reloaded only when the import reports true and the page still exists once it
    // returns.
    if (TransferCommands(window(), m_page->bridge(), m_page->databaseName()).importIntoTable(table) && m_page)
        reloadTable(table);
}

void TableListMenu::executeSqlFile()
{
    // The script window outlives this menu: its end refreshes the page, if
    // it is still open (the page's refresh brings the tree's tables along),
    // and reloads the data tabs of the database on the page's connection.
    const QPointer<DatabasePage> page = m_page;
    WorkTabs* tabs = m_tabs;
    const QString database = m_page->databaseName();
    // The connection's identity and the database name are read now, while the page exists;
    // itemInTree later skips the reload when that connection has left the tree.
    const quint64 connectionId = WorkTabs::identity(m_pages->connectionItemOf(m_page));
    TransferCommands(window(), m_page->bridge(), database).executeSqlFile(window(), [=](bool) {
        if (page)
            page->refresh();
        if (tabs->itemInTree(connectionId))
            tabs->reloadTableData({connectionId, database, QString()});
    });
}
