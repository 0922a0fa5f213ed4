#include "mainwindow/tabledropper.h"

#include "core/databasebridge.h"
#include "core/futurewait.h"
#include "core/schemastatement.h"
#include "sql/sqlquoting.h"

#include <QMessageBox>
#include <QProgressDialog>

TableDropper::TableDropper(QWidget* parent, DatabaseBridge* bridge, const QString& database)
    : m_parent(parent)
    , m_bridge(bridge)
    , m_database(database)
{
}

QString TableDropper::dropStatement(const QString& database, const QString& table)
{
    return QStringLiteral("DROP TABLE ") + qualifiedName(database, table);
}

QString TableDropper::statementBefore(DropTablesDialog::ForeignKeyChecks checks)
{
    switch (checks) {
    case DropTablesDialog::ForeignKeyChecks::On:
        return QStringLiteral("SET FOREIGN_KEY_CHECKS = 1");
    case DropTablesDialog::ForeignKeyChecks::Off:
        return QStringLiteral("SET FOREIGN_KEY_CHECKS = 0");
    case DropTablesDialog::ForeignKeyChecks::Default:
        break;
    }
    return QString();
}

QString TableDropper::statementAfter(DropTablesDialog::ForeignKeyChecks checks, const QVariant& sessionChecks)
{
    if (checks == DropTablesDialog::ForeignKeyChecks::Default)
        return QString();
    // The session's own value, read before the drop; the server's default
    // (on) when it could not be read.
    const bool on = !sessionChecks.isValid() || sessionChecks.toInt() != 0;
    return on ? QStringLiteral("SET FOREIGN_KEY_CHECKS = 1") : QStringLiteral("SET FOREIGN_KEY_CHECKS = 0");
}

QVariant TableDropper::sessionChecks(DropTablesDialog::ForeignKeyChecks checks) const
{
    if (checks == DropTablesDialog::ForeignKeyChecks::Default || !m_bridge)
        return QVariant();
    const QueryResult result =
        awaitWithEvents(m_bridge->executeNativeQuery(QStringLiteral("SELECT @@SESSION.FOREIGN_KEY_CHECKS")));
    if (!result.error.isEmpty() || result.rows.isEmpty())
        return QVariant();
    return result.rows.first().value(0);
}

bool TableDropper::confirm(const QStringList& tables, DropTablesDialog::ForeignKeyChecks* checks)
{
    DropTablesDialog dialog(tables, m_parent);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    *checks = dialog.foreignKeyChecks();
    // The dialog ran an event loop: the connection may have been closed.
    return !m_bridge.isNull();
}

bool TableDropper::drop(const QString& before, const QString& table, QString* error, bool* beforeSent)
{
    // The drop commits by itself: refused while another user of the
    // connection has a transaction open, and then so is the setting before
    // it, which goes in the same unit.
    QList<WriteStatement> statements;
    if (!before.isEmpty())
        statements.append({before, {}, -1});
    statements.append({dropStatement(m_database, table), {}, -1});
    const WriteUnitResult result = runSchemaStatements(m_bridge, statements);
    if (beforeSent)
        *beforeSent = !before.isEmpty() && !result.affectedRows.isEmpty();
    if (!result.ok() && error)
        *error = writeUnitErrorText(result);
    return result.ok();
}

void TableDropper::restoreChecks(const QString& after)
{
    // A session setting only: it commits nothing.
    if (!after.isEmpty() && m_bridge)
        awaitWithEvents(m_bridge->executeUpdate(after));
}

bool TableDropper::dropTable(const QString& table)
{
    DropTablesDialog::ForeignKeyChecks checks = DropTablesDialog::ForeignKeyChecks::Default;
    if (!confirm({table}, &checks))
        return false;

    const QVariant before = sessionChecks(checks);
    QString error;
    bool beforeSent = false;
    const bool dropped = drop(statementBefore(checks), table, &error, &beforeSent);
    if (beforeSent)
        restoreChecks(statementAfter(checks, before));

    if (!dropped) {
        QMessageBox::critical(m_parent, QStringLiteral("Error"), QStringLiteral("Failed to drop table: ") + error,
                              QMessageBox::Ok);
    }
    return dropped;
}

bool TableDropper::dropTables(const QStringList& tables)
{
    if (tables.isEmpty())
        return false;
    if (tables.size() == 1)
        return dropTable(tables.first());

    DropTablesDialog::ForeignKeyChecks checks = DropTablesDialog::ForeignKeyChecks::Default;
    if (!confirm(tables, &checks))
        return false;

    const QVariant before = sessionChecks(checks);
    QString pendingBefore = statementBefore(checks);
    bool beforeSent = false;

    QProgressDialog progress(QStringLiteral("Deleting tables..."), QStringLiteral("Abort"), 0, int(tables.size()),
                             m_parent);
    progress.setWindowModality(Qt::WindowModal);

    bool failed = false;
    QString lastError;
    for (int i = 0; i < tables.size() && !progress.wasCanceled(); ++i) {
        progress.setLabelText(QStringLiteral("Deleting ") + tables.at(i) + QStringLiteral("..."));
        progress.setValue(i);
        QString error;
        bool sentNow = false;
        if (!drop(pendingBefore, tables.at(i), &error, &sentNow)) {
            failed = true;
            lastError = error;
        }
        if (sentNow) {
            beforeSent = true;
            pendingBefore.clear();
        }
    }
    progress.setValue(int(tables.size()));

    if (beforeSent)
        restoreChecks(statementAfter(checks, before));

    if (failed) {
        QMessageBox::warning(m_parent, QStringLiteral("Warning"),
                             QStringLiteral("Some tables could not be deleted. Last error: ") + lastError,
                             QMessageBox::Ok);
    }
    return true;
}
