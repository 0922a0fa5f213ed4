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

namespace {

// The server's error for a lock it waited for in vain.
constexpr unsigned int kLockWaitTimeout = 1205;

} // namespace

// The designer's save: the ALTER TABLE of what changed, and its outcome.

AlterTableScript TableDesigner::buildSaveScript() const
{
    const ColumnAlterPlan columns = planColumnChanges(fieldsTab->loadedColumns(), fieldsTab->columns());
    const IndexChanges indexes =
        planIndexChanges(indexesTab->loadedIndexes(), indexesTab->indexes(), columns.droppedColumns, columns.renames);
    const ForeignKeyChanges foreignKeys =
        planForeignKeyChanges(foreignKeysTab->loadedForeignKeys(), foreignKeysTab->foreignKeys(),
                              columns.droppedColumns, columns.renames);
    const OptionChanges options =
        optionsLoaded ? planTableOptionChanges(optionsTab->loadedOptions(), optionsTab->options()) : OptionChanges();

    AlterTableScript script;
    for (const QString& problem : {columns.problem, indexes.problem, foreignKeys.problem, options.problem}) {
        if (!problem.isEmpty()) {
            script.problem = problem;
            return script;
        }
    }
    // Only InnoDB keeps foreign keys: on another engine the server takes
    // ADD CONSTRAINT without a word and keeps nothing, and a constraint
    // dropped on its own beforehand would be lost under "Saved successfully.".
    const QString engine = optionsLoaded ? optionsTab->options().engine : QString();
    if (!foreignKeys.addClauses.isEmpty() && !engine.isEmpty()
        && engine.compare(QLatin1String("InnoDB"), Qt::CaseInsensitive) != 0) {
        script.problem = QStringLiteral("Foreign keys need the InnoDB engine; on %1 the server would not keep them. "
                                        "Choose InnoDB under Engine, or leave the foreign keys as they are.")
                             .arg(engine);
        return script;
    }

    // Drops first (the key of a dropped column, constraints, indexes, then
    // the columns), then the columns in grid order, then the key, the new
    // and changed indexes and constraints, and the options.
    QStringList clauses;
    if (columns.dropPrimaryKeyFirst)
        clauses.append(QStringLiteral("DROP PRIMARY KEY"));
    clauses += foreignKeys.dropClauses;
    clauses += indexes.dropClauses;
    clauses += columns.dropColumnClauses;
    clauses += columns.columnClauses;
    clauses += columns.keyClauses;
    clauses += indexes.addClauses;
    clauses += foreignKeys.addClauses;
    clauses += options.clauses;
    if (clauses.isEmpty())
        return script;

    const QString header = alterTableHeader(database, table);
    for (const QString& name : foreignKeys.separateDrops) {
        script.preparation.append(header + QStringLiteral("DROP FOREIGN KEY `") + escapeIdentifier(name)
                                  + QLatin1Char('`'));
        script.preparedKeys.append(name);
    }
    for (const QString& clause : foreignKeys.restoreClauses)
        script.recovery.append(header + clause);
    script.statement = header + clauses.join(QStringLiteral(", "));
    return script;
}

void TableDesigner::saveChanges()
{
    if (saving)
        return;
    if (waitingForConnection) {
        QMessageBox::warning(this, QStringLiteral("Save Failed"),
                             QStringLiteral("The connection to the server is not back yet. The table's structure "
                                            "is read again as soon as it is; save after that."));
        return;
    }
    if (!unreadParts.isEmpty()) {
        // A part read in vain would be restated as empty, or compared with
        // nothing: what the table holds would be lost.
        QMessageBox::warning(this, QStringLiteral("Save Failed"),
                             unreadPartsText() + QStringLiteral("\n\nUse Read Again, then make the changes again."));
        return;
    }
    const AlterTableScript script = buildSaveScript();
    if (!script.problem.isEmpty()) {
        QMessageBox::warning(this, QStringLiteral("Save Failed"), script.problem);
        return;
    }
    if (script.statement.isEmpty()) {
        setModified(false);
        QMessageBox::information(this, QStringLiteral("No Changes"), QStringLiteral("No changes detected."));
        return;
    }
    DatabaseBridge::UseGuard use = bridge ? bridge->acquireUse() : DatabaseBridge::UseGuard();
    if (!use) {
        QMessageBox::critical(this, QStringLiteral("Save Failed"), QStringLiteral("Not connected"));
        return;
    }

    // The foreign keys the save drops on their own, as loaded: what the
    // table may lack should the connection be lost between the statements.
    QList<ForeignKeyDefinition> droppedKeys;
    const QList<ForeignKeyDefinition> loadedKeys = foreignKeysTab->loadedForeignKeys();
    for (const QString& name : script.preparedKeys) {
        for (const ForeignKeyDefinition& key : loadedKeys) {
            if (key.name == name)
                droppedKeys.append(key);
        }
    }

    // The statements run on the program's session on the pool: the window
    // goes on while they wait for it, or for a lock another session holds on
    // the table (a query tab's open transaction that read it, say).
    AlterTableRunResult notSent;
    notSent.unit.error = QStringLiteral("Not connected");
    const QFuture<AlterTableRunResult> future = saveWrite->run(
        bridge,
        [script](ServerSession* session, bool refuseWait, const StatementStop& stop, QPromise<AlterTableRunResult>&) {
            return runAlterTableScript(session, script, stop, refuseWait);
        },
        notSent);
    use.reset();
    setSaving(true);
    auto* watcher = new QFutureWatcher<AlterTableRunResult>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, script, droppedKeys] {
        const AlterTableRunResult run = watcher->result();
        watcher->deleteLater();
        finishSave(script, droppedKeys, run);
    });
    watcher->setFuture(future);
}

void TableDesigner::showSaveProgress()
{
    if (!saving)
        return;
    QString text = QStringLiteral("Saving the table's structure...");
    if (saveWrite->stopRequested())
        text = QStringLiteral("Stopping the save...");
    else if (!saveWrite->waitText().isEmpty())
        text += QLatin1Char(' ') + saveWrite->waitText();
    showNotice(text);
    stopSaveButton->setVisible(saveSlow);
    stopSaveButton->setEnabled(!saveWrite->stopRequested());
}

void TableDesigner::setSaving(bool value)
{
    saving = value;
    saveSlow = false;
    saveButton->setEnabled(!value);
    tabs->setEnabled(!value && !waitingForConnection);
    stopSaveButton->hide();
    if (value)
        showSaveProgress();
    else if (!waitingForConnection)
        showReadState();
}

void TableDesigner::finishSave(const AlterTableScript& script, const QList<ForeignKeyDefinition>& droppedKeys,
                               const AlterTableRunResult& run)
{
    setSaving(false);
    const WriteUnitResult& result = run.unit;
    const int steps = int(script.preparation.size()) + 1;

    if (result.status == WriteUnitResult::Status::OutcomeUnknown) {
        // The server may have made the change: sending it again could make
        // it twice. What the table holds now is read again instead, once the
        // connection is back.
        QString text = QStringLiteral("The connection was lost after the change was sent, so it is not known "
                                      "whether the server made it.");
        if (steps > 1) {
            text += result.failedIndex >= int(script.preparation.size())
                ? QStringLiteral("\n\nThe save needed %1 statements. The server committed the %2 that drop foreign "
                                 "keys to be added again; the answer to the last one, which makes the change and "
                                 "adds them again, was lost.")
                      .arg(steps)
                      .arg(run.prepared)
                : QStringLiteral("\n\nThe save needed %1 statements. The answer to statement %2 (which drops a "
                                 "foreign key to be added again) was lost; the ones after it were not sent.")
                      .arg(steps)
                      .arg(result.failedIndex + 1);
        }
        text += QStringLiteral("\n\nThe table's structure is read again from the server once the connection is "
                               "back; check it before saving again.");
        keysToCheck = droppedKeys;
        keysToCheckContext = QStringLiteral("The table's structure was read again after the lost connection.");
        QMessageBox::warning(this, QStringLiteral("Save Outcome Unknown"), text);
        emit saveFinished(false);
        readAgainWhenConnected();
        return;
    }
    if (!result.ok()) {
        const bool stopped = saveWrite->endedByStop(result);
        QString text = stopped ? QStringLiteral("The save was stopped before the server made the change: the table's "
                                                "structure was not changed.")
                               : writeUnitErrorText(result);
        if (result.errorCode == kLockWaitTimeout)
            text += QStringLiteral("\n\nAnother session held a lock on the table for longer than the server waits "
                                   "(for example an open transaction or LOCK TABLES in a query tab). The table's "
                                   "structure was not changed.");
        if (run.prepared > 0) {
            text += run.recoveryFailures.isEmpty()
                ? QStringLiteral("\n\nThe foreign keys dropped before the change were added back as they were.")
                : QStringLiteral("\n\nThe foreign keys dropped before the change could not all be added back: ")
                    + run.recoveryFailures.join(QStringLiteral("; "));
        }
        if (stopped)
            QMessageBox::information(this, QStringLiteral("Save Stopped"), text);
        else
            QMessageBox::critical(this, QStringLiteral("Save Failed"), text);
        emit saveFinished(false);
        if (!run.unrecovered.isEmpty()) {
            // The table lacks keys its design still shows: read it again,
            // and give the lost keys back to the user as rows to save.
            for (int index : run.unrecovered) {
                const QString name = script.preparedKeys.value(index);
                for (const ForeignKeyDefinition& key : droppedKeys) {
                    if (key.name == name)
                        keysToCheck.append(key);
                }
            }
            keysToCheckContext = QStringLiteral("The table's structure was read again after the failed save.");
            reloadStructure();
        }
        return;
    }

    if (result.warningCount > 0) {
        // Made, but not as asked: a non-strict session clips values instead
        // of refusing them. The user hears what the server said.
        QMessageBox::warning(this, QStringLiteral("Saved with Warnings"),
                             writeWarningsText(QStringLiteral("The table was changed"), result.warningCount,
                                               result.warnings));
    } else {
        QMessageBox::information(this, QStringLiteral("Success"), QStringLiteral("Saved successfully."));
    }
    setModified(false);
    emit schemaUpdated(table);
    emit saveFinished(true);
    reloadStructure();
}
