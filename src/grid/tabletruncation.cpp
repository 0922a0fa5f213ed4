#include "grid/tabletruncation.h"

#include "core/databasebridge.h"
#include "core/serversession.h"
#include "sqltext/sqlquoting.h"

#include <QEventLoop>
#include <QFutureWatcher>
#include <QMessageBox>
#include <QPointer>
#include <QWidget>

namespace TableTruncation {

bool confirm(QWidget* parent, const QString& table)
{
    const QPointer<QWidget> owner(parent);
    const QMessageBox::StandardButton answer = QMessageBox::warning(
        parent, QStringLiteral("Truncate Table"),
        QStringLiteral("Are you sure you want to TRUNCATE table '%1'?\n\nAll data will be permanently deleted!").arg(table),
        QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    return !(parent && !owner) && answer == QMessageBox::Yes;
}

namespace {

QList<WriteStatement> truncateStatements(const QString& database, const QString& table)
{
    return {{QStringLiteral("TRUNCATE TABLE ") + qualifiedName(database, table), {}, -1}};
}

} // namespace

QFuture<WriteUnitResult> start(DatabaseBridge* bridge, const QString& database, const QString& table)
{
    if (!bridge)
        return QtFuture::makeReadyFuture(WriteUnitResult());
    return bridge->runWriteUnit(truncateStatements(database, table), WriteUnitMode::Single);
}

WriteUnitResult send(ServerSession* session, const QString& database, const QString& table)
{
    if (!session)
        return WriteUnitResult();
    return session->runWriteUnitSync(truncateStatements(database, table), WriteUnitMode::Single);
}

bool report(QWidget* parent, const WriteUnitResult& result)
{
    if (result.ok())
        return true;
    const QString error = result.error.isEmpty() ? QStringLiteral("Not connected") : result.error;
    QMessageBox::critical(parent, QStringLiteral("Error"), QStringLiteral("Failed to truncate table: ") + error);
    return false;
}

bool run(QWidget* parent, DatabaseBridge* bridge, const QString& database, const QString& table)
{
    const QPointer<QWidget> owner(parent);
    if (!confirm(parent, table))
        return false;
    QFutureWatcher<WriteUnitResult> watcher;
    QEventLoop loop;
    QObject::connect(&watcher, &QFutureWatcherBase::finished, &loop, &QEventLoop::quit);
    watcher.setFuture(start(bridge, database, table));
    if (!watcher.isFinished())
        loop.exec();
    if (parent && !owner)
        return false;
    return report(owner, watcher.result());
}

} // namespace TableTruncation
