/*
 * Reads the table's structure from the server into the designer's tabs, off the GUI thread. Each
 * load makes a watcher owned by the designer, counts itself in pendingLoads and sets a future: a
 * ready one when there is no bridge, one from the bridge's native queue, or, for columns and
 * extras, a task on the background pool. Each handler records the part's read state with noteRead,
 * fills its tab with loading held true, and ends in finishLoad. finishLoad counts the load down,
 * refreshes the design state, and reports foreign keys a save may have lost once every load is in.
 * A lost connection disables the tabs until connectionWatch sees the connection return.
 */
#include "schema/tabledesigner.h"

#include "core/connectionreturnwatch.h"
#include "core/databasebridge.h"
#include "core/schemastatement.h"
#include "core/taskpool.h"
#include "core/writeunit.h"
#include "core/serveroperation.h"
#include "schema/columnalterplan.h"
#include "schema/columnstructureload.h"
#include "schema/designerfieldstab.h"
#include "schema/designerforeignkeystab.h"
#include "schema/designerindexestab.h"
#include "schema/designerinfolist.h"
#include "schema/designerinfotext.h"
#include "schema/designeroptionstab.h"
#include "schema/designerstyle.h"
#include "schema/designertitle.h"
#include "schema/foreignkeychanges.h"
#include "schema/indexchanges.h"
#include "schema/tableextrasload.h"
#include "schema/tableoptionchanges.h"
#include "sqltext/sqlquoting.h"
#include "widgets/thememanager.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QHash>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtConcurrent>

#include <algorithm>
#include <utility>

using namespace DesignerStyle;

// The designer's reading of the table's structure.

void TableDesigner::startLoads()
{
    // From here on, pendingLoads counts the reads still outstanding.
    firstLoadScheduled = false;
    loading = true;
    reloadStructure();
}

void TableDesigner::reloadStructure()
{
    // Collations are read only while the options tab does not yet know them, so a later reload
    // skips them.
    if (!optionsTab->knowsServerCollations())
        loadCollations();
    loadColumns();
    loadIndexes();
    loadForeignKeys();
    loadTableOptions();
    loadTableExtras();
}

void TableDesigner::loadTableExtras()
{
    // The watcher is parented to the designer, and its handler frees it with deleteLater once it
    // has the result.
    auto* watcher = new QFutureWatcher<TableExtras>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher] {
        const TableExtras extras = watcher->result();
        watcher->deleteLater();
        noteRead(QStringLiteral("Checks, triggers and comment"), extras.error);
        QList<QStringList> checks;
        for (const TableCheck& check : extras.checks)
            checks.append({check.name, check.clause});
        checksList->setRows(checks);
        QList<QStringList> triggers;
        for (const TableTrigger& trigger : extras.triggers)
            triggers.append({trigger.name, trigger.timing, trigger.event, trigger.statement});
        triggersList->setRows(triggers);
        commentView->showText(extras.comment);
        finishLoad();
    });
    // The load is counted before any future is set, so the handler's finishLoad always has a
    // matching increment, even for a ready future.
    ++pendingLoads;

    // Without a bridge or a use of it, the part is recorded as unread with "Not connected" instead
    // of being queried.
    DatabaseBridge::UseGuard use = bridge ? bridge->acquireUse() : DatabaseBridge::UseGuard();
    if (!use) {
        TableExtras notConnected;
        notConnected.error = QStringLiteral("Not connected");
        watcher->setFuture(QtFuture::makeReadyFuture(notConnected));
        return;
    }
    // The task captures the guard and copies of the names, so the pool thread reads no member of
    // the designer.
    watcher->setFuture(QtConcurrent::run(backgroundTaskPool(), [use, database = database, table = table] {
        return ::loadTableExtras(use.bridge()->programSession(), database, table);
    }));
}

void TableDesigner::loadColumns()
{
    auto* watcher = new QFutureWatcher<ColumnLoad>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher] { onColumnsLoaded(watcher); });
    ++pendingLoads;

    DatabaseBridge::UseGuard use = bridge ? bridge->acquireUse() : DatabaseBridge::UseGuard();
    if (!use) {
        ColumnLoad notConnected;
        notConnected.error = QStringLiteral("Not connected");
        watcher->setFuture(QtFuture::makeReadyFuture(notConnected));
        return;
    }
    watcher->setFuture(QtConcurrent::run(backgroundTaskPool(), [use, database = database, table = table] {
        ColumnLoad load;
        QString error;
        load.columns = loadColumnStructure(use.bridge()->programSession(), database, table, &error);
        if (error.isEmpty())
            return load;
        // A connection lost on the way is opened anew where it can be, and
        // the table read once more; what still cannot be read on a working
        // connection (a dropped table, a privilege) is told.
        if (!use.bridge()->programSession()->restoreConnectionSync()) {
            load.connectionLost = true;
            return load;
        }
        // The second read's error alone decides what is reported; the first read's error is never
        // shown.
        error.clear();
        load.columns = loadColumnStructure(use.bridge()->programSession(), database, table, &error);
        // For example, if the first read fails on a dropped connection, the restore succeeds and
        // the table is then gone, the columns are empty and this error reaches the notice.
        load.error = error;
        return load;
    }));
}

void TableDesigner::onColumnsLoaded(QFutureWatcher<ColumnLoad>* watcher)
{
    const ColumnLoad load = watcher->result();
    watcher->deleteLater();
    // No noteRead happens here, so the Columns entry keeps whatever state the previous read left.
    if (load.connectionLost) {
        // The grid keeps what it shows: an empty list would read as a table
        // without columns.
        readAgainWhenConnected();
        // The load is still counted down, so pendingLoads can reach zero while the wait goes on.
        finishLoad();
        return;
    }
    noteRead(QStringLiteral("Columns"), load.error);
    // Columns read together with an error (only the details behind the grid failed) are still
    // shown, and the error stays listed as unread.
    if (load.columns.isEmpty() && !load.error.isEmpty()) {
        // The grid keeps what it shows; nothing can be saved meanwhile.
        finishLoad();
        return;
    }

    // loading is held true while the grid fills and is cleared before finishLoad, which then
    // refreshes the design state with this part in.
    loading = true;
    fieldsTab->showLoadedColumns(load.columns);
    loading = false;
    finishLoad();
}

void TableDesigner::finishLoad()
{
    // The count never goes below zero, even if more loads finish than were counted.
    if (pendingLoads > 0)
        --pendingLoads;
    // Each part is filled together with its record, so the design agrees
    // with what is loaded so far.
    if (!loading)
        refreshDesignState();
    // The lost-key report waits until every load is applied and no reconnect is pending. Because
    // the report empties keysToCheck, it runs once.
    if (pendingLoads == 0 && !waitingForConnection && !keysToCheck.isEmpty())
        reportLostForeignKeys();
}

void TableDesigner::showNotice(const QString& text)
{
    notice->setText(text);
    notice->setVisible(!text.isEmpty());
    noticeBar->setVisible(!text.isEmpty());
    // Read Again is hidden with every notice; only showReadState shows it again.
    readAgainButton->hide();
}

void TableDesigner::noteRead(const QString& part, const QString& error)
{
    if (error.isEmpty())
        unreadParts.remove(part);
    else
        unreadParts.insert(part, error);
    // During a save or a wait for the connection, their own notice stays; the read state is
    // recorded and shown later.
    if (!saving && !waitingForConnection)
        showReadState();
}

QString TableDesigner::unreadPartsText() const
{
    QStringList lines;
    // QMap iterates in key order, so the parts are listed alphabetically: "Checks, triggers and
    // comment" comes before "Columns".
    for (auto it = unreadParts.cbegin(); it != unreadParts.cend(); ++it)
        lines.append(it.key() + QStringLiteral(": ") + it.value());
    return QStringLiteral("Part of the table's structure could not be read from the server, so nothing can be "
                          "saved until it is read again.\n")
        + lines.join(QLatin1Char('\n'));
}

void TableDesigner::showReadState()
{
    if (unreadParts.isEmpty()) {
        showNotice(QString());
        return;
    }
    showNotice(unreadPartsText());
    readAgainButton->show();
}

void TableDesigner::readAgainWhenConnected()
{
    // Only one wait runs at a time; a second lost read while waiting changes nothing.
    if (waitingForConnection)
        return;
    if (!bridge) {
        showNotice(QStringLiteral("Not connected."));
        return;
    }
    waitingForConnection = true;
    // Nothing edited now could be saved: the design is read again first.
    tabs->setEnabled(false);
    showNotice(QStringLiteral("The connection to the server was lost. The table's structure is read again as soon "
                              "as the connection is back; until then nothing can be saved."));
    connectionWatch->start(bridge);
}

void TableDesigner::reportLostForeignKeys()
{
    // The list and its context are taken and emptied, so a later finishLoad cannot report them
    // again.
    const QList<ForeignKeyDefinition> keys = std::exchange(keysToCheck, {});
    const QString context = std::exchange(keysToCheckContext, QString());
    QHash<QString, ForeignKeyDefinition> present;
    const QList<ForeignKeyDefinition> loaded = foreignKeysTab->loadedForeignKeys();
    for (const ForeignKeyDefinition& key : loaded)
        present.insert(key.name, key);
    QStringList lacking;
    bool changed = false;
    for (const ForeignKeyDefinition& key : keys) {
        const auto found = present.constFind(key.name);
        // A key of the same name is compared field by field with its dropped definition; any
        // difference sets changed.
        if (found != present.constEnd()) {
            // The save's last statement adds the key again as changed: a key
            // as it was means the save made nothing.
            changed = changed || found->columns != key.columns || found->refSchema != key.refSchema
                || found->refTable != key.refTable || found->refColumns != key.refColumns
                || found->onDelete != key.onDelete || found->onUpdate != key.onUpdate;
            continue;
        }
        // A key the table lacks returns as an unsaved row, and the ALTER TABLE … ADD statement
        // that would restore it is listed.
        foreignKeysTab->addUnsavedForeignKey(key);
        lacking.append(alterTableHeader(database, table) + QStringLiteral("ADD ") + foreignKeyDefinitionSql(key)
                       + QLatin1Char(';'));
    }
    // When every key is present, the user only hears whether the save took effect: changed true
    // means at least one key differs from before.
    if (lacking.isEmpty()) {
        QMessageBox::information(this, QStringLiteral("Table Read Again"),
                                 context
                                     + (changed ? QStringLiteral("\n\nThe server made the save: the table holds the "
                                                                 "change, with its foreign keys.")
                                                : QStringLiteral("\n\nThe server made nothing of the save: the "
                                                                 "table is as it was, with its foreign keys.")));
        return;
    }
    QMessageBox::warning(
        this, QStringLiteral("Foreign Key Missing"),
        context + QStringLiteral("\n\nThe table now lacks %1 foreign key(s) that the save dropped by a statement "
                                 "of its own, which the server committed, and the statement that should have added "
                                 "them again was not made. Their old definitions are kept in the Foreign Keys tab "
                                 "as unsaved rows: Save puts them back.\n\n")
                      .arg(lacking.size())
            + lacking.join(QLatin1Char('\n')));
}

// ---- indexes ----

void TableDesigner::loadIndexes()
{
    // The tab is cleared before the read starts. The handler fills it from whatever the result
    // parses to, even after a failed read.
    indexesTab->clear();
    auto* watcher = new QFutureWatcher<QueryResult>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher] { onIndexesLoaded(watcher); });
    ++pendingLoads;
    // Without a bridge, a ready default result keeps the same counting and handler path as a real
    // read.
    if (!bridge) {
        watcher->setFuture(QtFuture::makeReadyFuture(QueryResult()));
        return;
    }
    watcher->setFuture(bridge->executeNativeQuery(showIndexStatement(database, table)));
}

void TableDesigner::onIndexesLoaded(QFutureWatcher<QueryResult>* watcher)
{
    const QueryResult result = watcher->result();
    watcher->deleteLater();
    noteRead(QStringLiteral("Indexes"), result.error);
    loading = true;
    indexesTab->showLoadedIndexes(parseShowIndex(result));
    loading = false;
    finishLoad();
}

// ---- foreign keys ----

void TableDesigner::loadForeignKeys()
{
    auto* watcher = new QFutureWatcher<QueryResult>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher] { onForeignKeysLoaded(watcher); });
    ++pendingLoads;
    if (!bridge) {
        watcher->setFuture(QtFuture::makeReadyFuture(QueryResult()));
        return;
    }
    watcher->setFuture(bridge->executeNativeQuery(foreignKeysStatement(database, table)));
}

void TableDesigner::onForeignKeysLoaded(QFutureWatcher<QueryResult>* watcher)
{
    const QueryResult result = watcher->result();
    watcher->deleteLater();
    noteRead(QStringLiteral("Foreign keys"), result.error);
    // On failure the tab keeps its rows, so the rows and their loaded copy stay matched.
    if (!result.error.isEmpty()) {
        // A read that failed changes nothing: the rows and what they are
        // compared with stay together. Foreign keys a save may have lost are
        // looked for once they can be read.
        if (!keysToCheck.isEmpty())
            readAgainWhenConnected();
        finishLoad();
        return;
    }
    loading = true;
    foreignKeysTab->showLoadedForeignKeys(parseForeignKeys(result));
    loading = false;
    finishLoad();
}

// ---- options ----

void TableDesigner::loadCollations()
{
    // Read on the bridge's queue like the design itself: a character set
    // picked later lists them without asking the server on this thread.
    if (!bridge)
        return;
    auto* watcher = new QFutureWatcher<QueryResult>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher] {
        const QueryResult result = watcher->result();
        watcher->deleteLater();
        loading = true;
        // The result is handed over even when it holds an error. The tab's knowsServerCollations
        // then decides whether the next reload asks again.
        optionsTab->showServerCollations(result);
        loading = false;
        finishLoad();
    });
    ++pendingLoads;
    watcher->setFuture(bridge->executeNativeQuery(collationsStatement()));
}

void TableDesigner::loadTableOptions()
{
    // Without a bridge the options load is skipped entirely, so optionsLoaded keeps its last
    // value.
    if (!bridge)
        return;
    auto* watcher = new QFutureWatcher<QueryResult>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher] { onTableOptionsLoaded(watcher); });
    ++pendingLoads;
    watcher->setFuture(bridge->executeNativeQuery(tableOptionsStatement(database, table)));
}

void TableDesigner::onTableOptionsLoaded(QFutureWatcher<QueryResult>* watcher)
{
    const QueryResult result = watcher->result();
    watcher->deleteLater();
    noteRead(QStringLiteral("Options"), result.error);
    TableOptions options;
    // Only a parse that found the table fills the tab and lets the options take part in Save.
    // Otherwise the tab keeps what it showed.
    optionsLoaded = parseTableOptions(result, &options);
    if (optionsLoaded) {
        loading = true;
        optionsTab->showLoadedOptions(options);
        loading = false;
    }
    finishLoad();
}
