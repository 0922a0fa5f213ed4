#pragma once

#include "cuttingproxy.h"
#include "modalresponder.h"
#include "storedprofiles.h"
#include "testserver.h"
#include "windowtesting.h"

#include "core/appsettings.h"
#include "core/databasebridge.h"
#include "grid/datatableviewer.h"
#include "mainwindow/databasepage.h"
#include "mainwindow/tablelistwidget.h"
#include "mainwindow/worktabs.h"
#include "schema/tabledesigner.h"
#include "transfer/backupdialog.h"
#include "transfer/backupstore.h"
#include "transfer/dumpsqldialog.h"
#include "transfer/executesqldialog.h"
#include "transferdialogtesting.h"
#include "mainwindow/connectiontree.h"
#include "mainwindow/dropdatabasedialog.h"
#include "mainwindow/mainwindow.h"
#include "mainwindow/newdatabasehelper.h"
#include "mainwindow/tablecommands.h"
#include "mainwindow/treeitemcommands.h"
#include "sql/dumpwriter.h"
#include "sqltext/sqlquoting.h"
#include "widgets/thememanager.h"

#include <QCheckBox>
#include <QClipboard>
#include <QDateTime>
#include <QFile>
#include <QLabel>
#include <QTableView>
#include <QTemporaryDir>
#include <QTextStream>
#include <QToolButton>
#include <QGuiApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QStatusBar>
#include <QTabWidget>

using PelvorTest::runTreeMenu;
using PelvorTest::settle;
using PelvorTest::statusOf;

// What the tests of the database and table commands share: a window
// connected to the test server, the pages and tabs it opens, and what the
// server holds afterwards.

inline QStringList tablesOf(PelvorTest::AdminConnection& admin, const QString& database)
{
    QStringList names;
    const auto rows = admin.query(QStringLiteral("SELECT TABLE_NAME FROM information_schema.TABLES WHERE "
                                                 "TABLE_SCHEMA = %1 ORDER BY TABLE_NAME")
                                      .arg(sqlNameLiteral(database)));
    for (const PelvorTest::Row& row : rows)
        names.append(QString::fromUtf8(row.value(0)));
    return names;
}

inline bool databaseExists(PelvorTest::AdminConnection& admin, const QString& database)
{
    return !admin.scalar(QStringLiteral("SELECT SCHEMA_NAME FROM information_schema.SCHEMATA WHERE SCHEMA_NAME = %1")
                             .arg(sqlNameLiteral(database)))
                .isNull();
}

inline QList<PelvorTest::Row> rowsOf(PelvorTest::AdminConnection& admin, const QString& database, const QString& table)
{
    return admin.query(QStringLiteral("SELECT * FROM %1 ORDER BY 1").arg(qualifiedName(database, table)));
}

inline DatabasePage* pageOf(MainWindow& window, QTreeWidgetItem* connection, const QString& database)
{
    auto* tabs = window.findChild<QTabWidget*>(QStringLiteral("tabWidget"));
    for (int i = 0; i < tabs->count(); ++i) {
        auto* page = qobject_cast<DatabasePage*>(tabs->widget(i));
        if (page && page->databaseName() == database && page->connectionItem() == connection)
            return page;
    }
    return nullptr;
}

inline DataTableViewer* dataTabOf(MainWindow& window, const QString& database, const QString& table)
{
    auto* tabs = window.findChild<QTabWidget*>(QStringLiteral("tabWidget"));
    for (int i = 0; i < tabs->count(); ++i) {
        auto* viewer = qobject_cast<DataTableViewer*>(tabs->widget(i));
        if (viewer && viewer->property(WorkTabs::dbProperty).toString() == database
            && viewer->property(WorkTabs::tableProperty).toString() == table)
            return viewer;
    }
    return nullptr;
}

// One column (the first by default) of the rows the data tab shows.
inline QStringList shownIds(DataTableViewer* viewer, int column = 0)
{
    QStringList ids;
    const auto* view = viewer ? viewer->findChild<QTableView*>() : nullptr;
    for (int row = 0; view && view->model() && row < view->model()->rowCount(); ++row)
        ids.append(view->model()->index(row, column).data().toString());
    return ids;
}

inline QStringList listedTables(const DatabasePage* page)
{
    QStringList names;
    const TableListWidget* list = page->tableList();
    // A refresh sizes the list before it fills the rows.
    for (int row = 0; row < list->rowCount(); ++row)
        names.append(list->item(row, TableListNameColumn) ? list->item(row, TableListNameColumn)->text() : QString());
    names.sort();
    return names;
}

inline QString listCell(const DatabasePage* page, const QString& table, int column)
{
    const TableListWidget* list = page->tableList();
    for (int row = 0; row < list->rowCount(); ++row) {
        const QTableWidgetItem* name = list->item(row, TableListNameColumn);
        if (name && name->text() == table)
            return list->item(row, column) ? list->item(row, column)->text() : QString();
    }
    return QStringLiteral("<no row>");
}

// Right-clicks the page's row of `table`, or the empty space below the last
// row when `table` is empty, and picks `pick` (see runContextMenu).
inline QStringList runPageMenu(DatabasePage* page, const QString& table, const QString& pick = QString())
{
    TableListWidget* list = page->tableList();
    QPoint pos(10, list->viewport()->height() - 4);
    for (int row = 0; !table.isEmpty() && row < list->rowCount(); ++row) {
        if (list->item(row, TableListNameColumn) && list->item(row, TableListNameColumn)->text() == table) {
            list->scrollToItem(list->item(row, TableListNameColumn));
            pos = list->visualItemRect(list->item(row, TableListNameColumn)).center();
        }
    }
    return PelvorTest::runContextMenu(list, pos, pick);
}

inline QString writeScript(const QTemporaryDir& dir, const QString& name, const QByteArray& text)
{
    QFile file(dir.filePath(name));
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size())
        return QString();
    return file.fileName();
}

// A bystander database, and a target whose name would, unquoted, end a
// statement and drop the bystander; both hold `table` with two rows.
struct HostileDatabases
{
    explicit HostileDatabases(const QString& table)
        : bystander(QStringLiteral("by"))
        , target(QStringLiteral("t"), PelvorTest::ScratchDatabase::Create,
                 QStringLiteral("'\\`;DROP DATABASE `") + bystander.name())
        , table(table)
    {
    }

    // Empty when both are there with their tables, else what failed.
    QString setUp()
    {
        if (!bystander.isValid() || !target.isValid())
            return bystander.error() + target.error();
        for (const QString& db : {target.name(), bystander.name()}) {
            if (!admin().exec(QStringLiteral("CREATE TABLE %1 (id INT)").arg(qualifiedName(db, table)))
                || !admin().exec(QStringLiteral("INSERT INTO %1 VALUES (1), (2)").arg(qualifiedName(db, table))))
                return admin().error();
        }
        return QString();
    }

    // The bystander exists with its table and rows, as it was made.
    bool bystanderUntouched()
    {
        return databaseExists(admin(), bystander.name()) && tablesOf(admin(), bystander.name()) == QStringList{table}
            && rowsOf(admin(), bystander.name(), table).size() == 2;
    }

    PelvorTest::AdminConnection& admin() { return target.admin(); }

    PelvorTest::ScratchDatabase bystander;
    PelvorTest::ScratchDatabase target;
    QString table;
};

// One row per place a command is reached from: the tree's menu and the
// database page's list.
inline void addTreeAndPageRows()
{
    QTest::addColumn<QString>("menu");
    QTest::newRow("tree") << "tree";
    QTest::newRow("page") << "page";
}

// Answers the drop-database dialog with `typed`; it closes with Delete only
// when Delete is enabled for that text.
inline void queueDropConfirmation(PelvorTest::ModalResponder& responder, const QString& typed)
{
    responder.queueDialog([typed](QDialog* dialog) {
        dialog->findChild<QLineEdit*>(QStringLiteral("confirmationEdit"))->setText(typed);
        auto* deleteButton = dialog->findChild<QPushButton*>(QStringLiteral("deleteButton"));
        return int(deleteButton->isEnabled() ? QDialog::Accepted : QDialog::Rejected);
    });
}

// A window with connections to the test server, each connected and listed.
struct ConnectedWindow
{
    explicit ConnectedWindow(const QStringList& names)
    {
        window.show();
        for (const QString& name : names) {
            ConnectionInfo info = PelvorTest::serverConnectionInfo();
            info.displayName = name;
            QTreeWidgetItem* item = window.addConnectionItem(info);
            connections.append(item);
            bridges.append(PelvorTest::connectAndList(window, item));
        }
    }

    bool ready() const
    {
        for (const auto& bridge : bridges) {
            if (!bridge)
                return false;
        }
        return true;
    }

    QTreeWidgetItem* database(int connection, const QString& name) const
    {
        QTreeWidgetItem* item = connections.value(connection);
        for (int i = 0; item && i < item->childCount(); ++i) {
            if (item->child(i)->text(0) == name)
                return item->child(i);
        }
        return nullptr;
    }

    // The database's tables listed under its item, as a double click lists them.
    QTreeWidgetItem* table(int connection, const QString& db, const QString& name)
    {
        QTreeWidgetItem* databaseItem = database(connection, db);
        if (!databaseItem)
            return nullptr;
        if (databaseItem->childCount() == 0) {
            PelvorTest::StatusRecorder status(window);
            window.handleItemDoubleClicked(databaseItem, 0);
            if (!status.waitFor(QStringLiteral("Tables loaded.")))
                return nullptr;
        }
        for (int i = 0; i < databaseItem->childCount(); ++i) {
            if (databaseItem->child(i)->text(0) == name)
                return databaseItem->child(i);
        }
        return nullptr;
    }

    // A work tab as the window adds them; the page itself is a plain widget.
    QPointer<QWidget> addTab(const QString& type, int connection, const QString& db, const QString& table = QString(),
                             QTreeWidgetItem* item = nullptr)
    {
        // When the window already holds such a tab (a database's own page
        // opens with its listing) it keeps that one and deletes the new page:
        // the tab it focuses is the one to follow.
        const QPointer<QWidget> page = new QWidget;
        window.focusOrAddTab(page, db + QLatin1Char('/') + table, type, db, table, item, connections.value(connection));
        if (page)
            return page;
        return window.findChild<QTabWidget*>(QStringLiteral("tabWidget"))->currentWidget();
    }

    // Opens the database's page (listing its tables in the tree) and waits
    // until the page has listed them.
    DatabasePage* openPage(int connection, const QString& db)
    {
        QTreeWidgetItem* item = database(connection, db);
        if (!item)
            return nullptr;
        PelvorTest::StatusRecorder status(window);
        window.handleItemDoubleClicked(item, 0);
        if (!status.waitFor(QStringLiteral("Tables refreshed.")))
            return nullptr;
        return pageOf(window, connections.value(connection), db);
    }

    int tabCount() const { return window.findChild<QTabWidget*>(QStringLiteral("tabWidget"))->count(); }

    MainWindow window;
    QList<QTreeWidgetItem*> connections;
    QList<QPointer<DatabaseBridge>> bridges;
};

// The application named and themed as the program names and themes it.
inline void initApplication()
{
    QCoreApplication::setOrganizationName(QStringLiteral("PelvorTeam"));
    QCoreApplication::setApplicationName(QStringLiteral("Pelvor"));
    ThemeManager::instance()->applyTheme(qApp);
}

// No stored profiles and an empty clipboard, as each test starts.
inline void startClean()
{
    PelvorTest::clearStoredProfiles();
    QGuiApplication::clipboard()->clear();
}
