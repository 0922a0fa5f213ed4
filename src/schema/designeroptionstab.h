#pragma once

#include "schema/tableoptions.h"

#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>

class DatabaseBridge;
class QComboBox;
class QLineEdit;

// The Options tab of the table designer: a form with the engine, the
// default character set and collation, and the next AUTO_INCREMENT value.
// The collations of a character set come from the server.
class DesignerOptionsTab : public QWidget
{
    Q_OBJECT

public:
    // `isLoading` tells whether the designer is filling its tabs: the
    // changes a fill makes are not the user's.
    DesignerOptionsTab(DatabaseBridge* bridge, std::function<bool()> isLoading, QWidget* parent = nullptr);

    // Shows the options as loaded and keeps them.
    void showLoadedOptions(const TableOptions& options);
    TableOptions loadedOptions() const { return originalOptions; }
    // The working copy: the form as it stands, trimmed.
    TableOptions options() const;

    void reloadTheme();

signals:
    // The user changed a value of the form.
    void edited();

private:
    void fillCharsets(const QString& wanted);
    void fillCollations(const QString& charset, const QString& wanted);
    QStringList queryCollations(const QString& charset);
    static void setComboValue(QComboBox* combo, const QString& value);
    void onCharsetChanged(int index);

    QPointer<DatabaseBridge> bridge;
    std::function<bool()> isLoading;
    TableOptions originalOptions;
    QWidget* form = nullptr;
    QComboBox* engineCombo = nullptr;
    QComboBox* charsetCombo = nullptr;
    QComboBox* collationCombo = nullptr;
    QLineEdit* autoIncrementEdit = nullptr;
};
