#pragma once

#include "testserver.h"

#include <QSignalSpy>
#include <QString>
#include <QVariant>

#include <memory>

class DataTableViewer;
class DatabaseBridge;
class EditableSqlModel;
class QTableView;
class QToolButton;

namespace PelvorTest {

// A bridge connected to the test server without a current database, or
// null when the connect failed.
std::unique_ptr<DatabaseBridge> connectedGridBridge();

// A database whose name holds a backtick (the scratch helper only makes
// plain names): the given base name followed by "`x". Dropped when the
// object goes.
class BacktickDatabase
{
public:
    BacktickDatabase(AdminConnection& admin, const QString& base);
    ~BacktickDatabase();

    BacktickDatabase(const BacktickDatabase&) = delete;
    BacktickDatabase& operator=(const BacktickDatabase&) = delete;

    bool isValid() const { return m_valid; }
    QString name() const { return m_name; }
    // The name with its backticks doubled, for use between backticks.
    QString quoted() const;

private:
    AdminConnection& m_admin;
    QString m_name;
    bool m_valid = false;
};

// One data tab on a live connection, with handles on what a user sees; its
// export and import wizards open as the window opens them.
class LiveGrid
{
    std::unique_ptr<DatabaseBridge> m_ownBridge;
    DatabaseBridge* m_bridge = nullptr;

public:
    LiveGrid(DatabaseBridge* bridge, const QString& database, const QString& table);
    // With a connection of its own (see connectedGridBridge()).
    LiveGrid(const QString& database, const QString& table);
    ~LiveGrid();

    LiveGrid(const LiveGrid&) = delete;
    LiveGrid& operator=(const LiveGrid&) = delete;

    // Shows the tab and waits for its first page; false without a bridge.
    bool open();
    // Shows the tab as the active window (keys and shortcuts reach it),
    // without waiting for any load.
    bool showActive();
    DatabaseBridge* bridge() const { return m_bridge; }
    // Waits until no load is running (the overlay is hidden).
    bool settled(int timeoutMs = 20000);
    // A tool button by its tool tip or its text.
    QToolButton* button(const QString& name) const;
    // Clicks a button that loads a page and waits until that page is shown.
    bool clickAndLoad(const QString& name);
    // Refresh, waited for.
    bool reload() { return clickAndLoad(QStringLiteral("Refresh Data")); }

    QString lastQuery() const;
    QVariant cell(int row, int column) const;
    // Selects exactly these rows (every cell) and makes the first current.
    void selectRows(const QList<int>& rows);
    // Types a letter into the selected cells and ends the typing with
    // Return, as a user does; false when no editor opened or closed.
    bool typeIntoSelection(Qt::Key key);
    // Clicks the menu button of a column's header section (answer the menu
    // with a MenuPicker made before).
    void clickColumnMenuButton(int column);
    // Runs one of the tab's own operations (a private slot) by name, and
    // waits until a save, delete or truncate it started has ended.
    bool invoke(const char* slot);
    // Waits until no save, delete or truncate of the tab is out, nor one
    // waiting for the table's key (read just after the first page).
    bool writeEnded(int timeoutMs = 30000);

    DataTableViewer* viewer;
    QSignalSpy executed;
    QSignalSpy status;
    QTableView* view = nullptr;
    EditableSqlModel* model = nullptr;
    QWidget* overlay = nullptr;

private:
    void findParts();
};

} // namespace PelvorTest
