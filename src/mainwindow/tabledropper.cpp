#include "mainwindow/tabledropper.h"

#include "core/databasebridge.h"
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
    return QStringLiteral("DROP TABLE `%1`.`%2`").arg(escapeIdentifier(database), escapeIdentifier(table));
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
    return m_bridge->executeScalar(QStringLiteral("SELECT @@SESSION.FOREIGN_KEY_CHECKS"));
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

bool TableDropper::run(const QString& sql, QString* error)
{
    if (sql.isEmpty())
        return true;
    if (!m_bridge) {
        if (error)
            *error = QStringLiteral("Not connected");
        return false;
    }
    const bool ok = m_bridge->executeUpdate(sql).result();
    if (!ok && error)
        *error = m_bridge ? m_bridge->lastError() : QStringLiteral("Not connected");
    return ok;
}

bool TableDropper::dropTable(const QString& table)
{
    DropTablesDialog::ForeignKeyChecks checks = DropTablesDialog::ForeignKeyChecks::Default;
    if (!confirm({table}, &checks))
        return false;

    const QVariant before = sessionChecks(checks);
    run(statementBefore(checks), nullptr);
    QString error;
    const bool dropped = run(dropStatement(m_database, table), &error);
    run(statementAfter(checks, before), nullptr);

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
    run(statementBefore(checks), nullptr);

    QProgressDialog progress(QStringLiteral("Deleting tables..."), QStringLiteral("Abort"), 0, int(tables.size()),
                             m_parent);
    progress.setWindowModality(Qt::WindowModal);

    bool failed = false;
    QString lastError;
    for (int i = 0; i < tables.size() && !progress.wasCanceled(); ++i) {
        progress.setLabelText(QStringLiteral("Deleting ") + tables.at(i) + QStringLiteral("..."));
        progress.setValue(i);
        QString error;
        if (!run(dropStatement(m_database, tables.at(i)), &error)) {
            failed = true;
            lastError = error;
        }
    }
    progress.setValue(int(tables.size()));

    run(statementAfter(checks, before), nullptr);

    if (failed) {
        QMessageBox::warning(m_parent, QStringLiteral("Warning"),
                             QStringLiteral("Some tables could not be deleted. Last error: ") + lastError,
                             QMessageBox::Ok);
    }
    return true;
}
