#pragma once

#include "schema/tableoptions.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>

struct QueryResult;
class QComboBox;
class QLineEdit;

// The Options tab of the table designer: a form with the engine, the
// default character set and collation, and the next AUTO_INCREMENT value.
// The collations of a character set come from the server, read once with
// the design (showServerCollations); until then a short list stands in.
class DesignerOptionsTab : public QWidget
{
    Q_OBJECT

public:
    // `isLoading` tells whether the designer is filling its tabs: the
    // changes a fill makes are not the user's.
    explicit DesignerOptionsTab(std::function<bool()> isLoading, QWidget* parent = nullptr);

    // Shows the options as loaded and keeps them.
    void showLoadedOptions(const TableOptions& options);
    TableOptions loadedOptions() const { return originalOptions; }
    // The working copy: the form as it stands, trimmed.
    TableOptions options() const;

    // The server's collations (see collationsStatement); the list shown is
    // filled again from them, its choice kept. A failed read keeps the
    // stand-in list.
    void showServerCollations(const QueryResult& result);
    bool knowsServerCollations() const { return !serverCollations.isEmpty(); }

    void reloadTheme();

signals:
    // The user changed a value of the form.
    void edited();

private:
    void fillCharsets(const QString& wanted);
    void fillCollations(const QString& charset, const QString& wanted);
    static void setComboValue(QComboBox* combo, const QString& value);
    void onCharsetChanged(int index);

    std::function<bool()> isLoading;
    TableOptions originalOptions;
    // Character set (lower case) -> its collations, in name order.
    QHash<QString, QStringList> serverCollations;
    QWidget* form = nullptr;
    QComboBox* engineCombo = nullptr;
    QComboBox* charsetCombo = nullptr;
    QComboBox* collationCombo = nullptr;
    QLineEdit* autoIncrementEdit = nullptr;
};
