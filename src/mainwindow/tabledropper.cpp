#include "mainwindow/tabledropper.h"

#include "widgets/schemaoutcome.h"

#include "core/databasebridge.h"
#include "core/futurecontinuation.h"
#include "core/schemastatement.h"
#include "sqltext/sqlquoting.h"

#include <QMessageBox>
#include <QProgressDialog>

#include <memory>

TableDropper::TableDropper(QWidget* parent, DatabaseBridge* bridge, const QString& database,
                           std::function<void()> readAgain)
    : m_parent(parent)
    , m_bridge(bridge)
    , m_database(database)
    , m_readAgain(std::move(readAgain))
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

QFuture<WriteUnitResult> TableDropper::startDrop(const QString& table, DropTablesDialog::ForeignKeyChecks checks) const
{
    // The drop commits by itself, on the program's session.
    return startSchemaStatements(m_bridge, {{dropStatement(m_database, table, checks), {}, -1}});
}

void TableDropper::dropTable(const QString& table, std::function<void()> dropped)
{
    DropTablesDialog::ForeignKeyChecks checks = DropTablesDialog::ForeignKeyChecks::Default;
    if (!confirm({table}, &checks) || !m_parent)
        return;
    whenFinished(m_parent, startDrop(table, checks),
                 [parent = m_parent, table, readAgain = m_readAgain,
                  dropped = std::move(dropped)](const WriteUnitResult& result) {
                     if (!reportSchemaOutcome(parent, result, QStringLiteral("Failed to drop table: "),
                                              QStringLiteral("The drop of table '%1'").arg(table), readAgain))
                         return;
                     if (dropped)
                         dropped();
                 });
}

struct TableDropper::Drops
{
    QStringList tables;
    DropTablesDialog::ForeignKeyChecks checks = DropTablesDialog::ForeignKeyChecks::Default;
    qsizetype next = 0;
    bool failed = false;
    QStringList unknown; // answers lost: dropped or not
    QString lastError;
    QPointer<QProgressDialog> progress;
    std::function<void()> ended;
};

void TableDropper::dropTables(const QStringList& tables, std::function<void()> ended)
{
    if (tables.isEmpty())
        return;
    if (tables.size() == 1)
        return dropTable(tables.first(), std::move(ended));

    auto drops = std::make_shared<Drops>();
    if (!confirm(tables, &drops->checks) || !m_parent)
        return;
    drops->tables = tables;
    drops->ended = std::move(ended);
    drops->progress = new QProgressDialog(QStringLiteral("Deleting tables..."), QStringLiteral("Abort"), 0,
                                          int(tables.size()), m_parent);
    drops->progress->setWindowModality(Qt::WindowModal);
    dropNext(drops);
}

void TableDropper::dropNext(const std::shared_ptr<Drops>& drops) const
{
    QProgressDialog* progress = drops->progress;
    if (progress && !progress->wasCanceled() && drops->next < drops->tables.size()) {
        const QString table = drops->tables.at(drops->next);
        progress->setLabelText(QStringLiteral("Deleting ") + table + QStringLiteral("..."));
        progress->setValue(int(drops->next));
        whenFinished(m_parent, startDrop(table, drops->checks), [dropper = *this, drops](const WriteUnitResult& result) {
            if (result.status == WriteUnitResult::Status::OutcomeUnknown) {
                drops->unknown.append(drops->tables.at(drops->next));
            } else if (!result.ok()) {
                drops->failed = true;
                drops->lastError = writeUnitErrorText(result);
            }
            ++drops->next;
            dropper.dropNext(drops);
        });
        return;
    }
    if (progress) {
        progress->setValue(int(drops->tables.size()));
        progress->deleteLater();
    }
    if (drops->failed) {
        QMessageBox::warning(m_parent, QStringLiteral("Warning"),
                             QStringLiteral("Some tables could not be deleted. Last error: ") + drops->lastError,
                             QMessageBox::Ok);
    }
    // `ended` reads the tables again in any case.
    if (!drops->unknown.isEmpty()) {
        QMessageBox::warning(m_parent, QStringLiteral("Statement Outcome Unknown"),
                             changeMayHaveBeenMadeText(QStringLiteral("The drop of %1 '%2'")
                                                           .arg(drops->unknown.size() == 1 ? QStringLiteral("table")
                                                                                           : QStringLiteral("tables"),
                                                                drops->unknown.join(QStringLiteral("', '")))));
    }
    if (drops->ended)
        drops->ended();
}
