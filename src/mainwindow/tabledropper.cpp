#include "mainwindow/tabledropper.h"

#include "core/databasebridge.h"
#include "core/futurewait.h"
#include "core/schemastatement.h"
#include "sqltext/sqlquoting.h"

#include <QMessageBox>
#include <QProgressDialog>

TableDropper::TableDropper(QWidget* parent, DatabaseBridge* bridge, const QString& database)
    : m_parent(parent)
    , m_bridge(bridge)
    , m_database(database)
{
}

QString TableDropper::dropStatement(const QString& database, const QString& table,
                                    DropTablesDialog::ForeignKeyChecks checks)
{
    const QString drop = QStringLiteral("DROP TABLE ") + qualifiedName(database, table);
    switch (checks) {
    case DropTablesDialog::ForeignKeyChecks::On:
        return QStringLiteral("SET STATEMENT foreign_key_checks = 1 FOR ") + drop;
    case DropTablesDialog::ForeignKeyChecks::Off:
        return QStringLiteral("SET STATEMENT foreign_key_checks = 0 FOR ") + drop;
    case DropTablesDialog::ForeignKeyChecks::Default:
        break;
    }
    return drop;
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

bool TableDropper::drop(const QString& table, DropTablesDialog::ForeignKeyChecks checks, QString* error)
{
    // The drop commits by itself, on the program's session.
    const WriteUnitResult result = runSchemaStatements(m_bridge, {{dropStatement(m_database, table, checks), {}, -1}});
    if (!result.ok() && error)
        *error = writeUnitErrorText(result);
    return result.ok();
}

bool TableDropper::dropTable(const QString& table)
{
    DropTablesDialog::ForeignKeyChecks checks = DropTablesDialog::ForeignKeyChecks::Default;
    if (!confirm({table}, &checks))
        return false;

    QString error;
    const bool dropped = drop(table, checks, &error);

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


    QProgressDialog progress(QStringLiteral("Deleting tables..."), QStringLiteral("Abort"), 0, int(tables.size()),
                             m_parent);
    progress.setWindowModality(Qt::WindowModal);

    bool failed = false;
    QString lastError;
    for (int i = 0; i < tables.size() && !progress.wasCanceled(); ++i) {
        progress.setLabelText(QStringLiteral("Deleting ") + tables.at(i) + QStringLiteral("..."));
        progress.setValue(i);
        QString error;
        if (!drop(tables.at(i), checks, &error)) {
            failed = true;
            lastError = error;
        }
    }
    progress.setValue(int(tables.size()));

    if (failed) {
        QMessageBox::warning(m_parent, QStringLiteral("Warning"),
                             QStringLiteral("Some tables could not be deleted. Last error: ") + lastError,
                             QMessageBox::Ok);
    }
    return true;
}
