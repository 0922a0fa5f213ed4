#include "mainwindow/tablerenamer.h"

#include "core/databasebridge.h"
#include "core/schemastatement.h"
#include "sqltext/sqlquoting.h"

#include <QInputDialog>
#include <QMessageBox>
#include <QPointer>

QString TableRenamer::askAndRename(QWidget* parent, DatabaseBridge* bridge, const QString& database,
                                   const QString& table)
{
    const QPointer<DatabaseBridge> guarded(bridge);
    bool ok = false;
    const QString name = QInputDialog::getText(parent, QStringLiteral("Rename Table"),
                                               QStringLiteral("Enter new table name:"), QLineEdit::Normal, table, &ok);
    if (!ok || name.isEmpty() || name == table || !guarded)
        return QString();

    const QPointer<QWidget> owner(parent);
    const QString sql = QStringLiteral("RENAME TABLE %1 TO %2")
                            .arg(qualifiedName(database, table), qualifiedName(database, name));
    QString error;
    if (!runSchemaStatement(guarded, sql, &error)) {
        if (parent && !owner)
            return QString();
        QMessageBox::critical(owner, QStringLiteral("Error"), QStringLiteral("Failed to rename table: ") + error,
                              QMessageBox::Ok);
        return QString();
    }
    return name;
}

void TableRenamer::reportRenamed(QWidget* parent, const QString& oldName, const QString& newName)
{
    QMessageBox::information(parent, QStringLiteral("Success"),
                             QStringLiteral("Table renamed from '%1' to '%2'").arg(oldName, newName), QMessageBox::Ok);
}
