#pragma once

#include "schema/routineparameter.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QWizard>

class DatabaseBridge;

// Creates a stored procedure or function in one database: name and kind,
// then the parameters, then the generated statement to edit and create.
class FunctionWizard : public QWizard
{
    Q_OBJECT

public:
    enum PageId { RoutineTypePageId = 0, ParametersPageId = 1, CodePreviewPageId = 2 };

    FunctionWizard(const QString& database, DatabaseBridge* bridge, QWidget* parent = nullptr);

    // The CREATE statement of the wizard's fields and parameter rows, with a
    // placeholder body.
    static QString generateSql(QWizard* wizard);
    // The same from plain values: rows without a name or with a type the
    // wizard does not offer are left out, a function ignores the modes, only
    // VARCHAR and DECIMAL use the length, and only one that fits them
    // (RoutineParameter::lengthFits).
    static QString generateSql(const QString& name, bool isProcedure, const QList<RoutineParameter>& parameters);

public slots:
    void reloadTheme();
    // Cancel (its button, Escape, the title bar's): while Create runs, it
    // stops it, and the wizard closes once its end is told.
    void reject() override;

private:
    QString m_database;
    QPointer<DatabaseBridge> m_bridge;
};
