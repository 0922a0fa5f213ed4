#pragma once

#include <QList>
#include <QMap>
#include <QSignalSpy>
#include <QString>
#include <QStringList>

#include <memory>

#include "grid/querywidget.h"

class DatabaseBridge;
class ExportDialog;
class QAbstractItemModel;
class QToolButton;
class QTreeWidget;

namespace PelvorTest {

// A shown query tab on a bridge of its own to the test server (or on a
// shared one), opened in `database`, with what the bridge reports as sent
// on the user's session. `others` are further connections its connection
// combo offers, and `open` the databases the window reports as open (the
// tab's own database when empty). Its export wizard opens as the window
// opens it.
struct QueryTab
{
    explicit QueryTab(const QString& database, DatabaseBridge* shared = nullptr,
                      const QMap<QString, DatabaseBridge*>& others = {}, const QStringList& open = {});
    ~QueryTab();

    QueryTab(const QueryTab&) = delete;
    QueryTab& operator=(const QueryTab&) = delete;

    DatabaseBridge* bridge = nullptr;
    std::unique_ptr<QueryWidget> widget;
    std::unique_ptr<QSignalSpy> sent;

    template<typename T>
    T* child(const char* name) const;
    QToolButton* button(const char* name) const;
    QString label() const;
    QAbstractItemModel* rows() const;
    QString cell(int row, int column) const;
    QTreeWidget* log() const;
    // The message of the log's row `row`, or of its last row when -1.
    QString logMessage(int row = -1) const;
    QList<ExportDialog*> wizards() const;

    // Waits until the database list is in and shows the tab's database
    // (choosing it sends nothing: the next run selects it).
    bool ready() const;
    // Ready, with `before` run first when it is not empty.
    bool readyAfter(const QString& before);
    // Presses a button and waits until its statement is back.
    bool press(const char* name);
    bool run(const QString& text);
    // Picks an entry of the connection or database combo as a user does
    // (its activated signal).
    bool choose(const char* comboName, const QString& text);
    QStringList texts() const;

private:
    bool owned = false;
};

template<typename T>
T* QueryTab::child(const char* name) const
{
    return widget->findChild<T*>(QLatin1String(name));
}

} // namespace PelvorTest
