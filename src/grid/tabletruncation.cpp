#include "grid/tabletruncation.h"

#include "core/databasebridge.h"
#include "core/writeunit.h"
#include "sql/sqlquoting.h"

#include <QMessageBox>
#include <QPointer>
#include <QWidget>

namespace TableTruncation {

bool run(QWidget* parent, DatabaseBridge* bridge, const QString& database, const QString& table)
{
    const QPointer<QWidget> owner(parent);
    const QPointer<DatabaseBridge> connection(bridge);
    const QMessageBox::StandardButton answer = QMessageBox::warning(
        parent, QStringLiteral("Truncate Table"),
        QStringLiteral("Are you sure you want to TRUNCATE table '%1'?\n\nAll data will be permanently deleted!").arg(table),
        QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    if ((parent && !owner) || answer != QMessageBox::Yes)
        return false;

    QString error = QStringLiteral("Not connected");
    if (connection) {
        const QString statement = QStringLiteral("TRUNCATE TABLE ") + qualifiedName(database, table);
        const WriteUnitResult result = connection->runWriteUnitSync({{statement, {}, -1}}, WriteUnitMode::Single);
        if (result.ok())
            return true;
        error = result.error;
    }
    if (parent && !owner)
        return false;
    QMessageBox::critical(owner, QStringLiteral("Error"), QStringLiteral("Failed to truncate table: ") + error);
    return false;
}

} // namespace TableTruncation
