#pragma once

#include "grid/pagebuttons.h"
#include "sql/tablepagequery.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

class DatabaseBridge;
class QComboBox;
class QLineEdit;
class TableRowCounter;

// Which page of a table the data tab shows and how it moves: the page
// number, the page size, the sort, the exact row count (asked for beside
// the pages, again on Refresh), the page field and the paging buttons of
// the bottom bar. It owns the page statement; the tab loads the page it
// asks for (pageRequested) and tells it what came back.
class DataTablePager : public QObject
{
    Q_OBJECT

public:
    // The bottom bar's paging controls; the tab builds and styles them.
    struct Controls
    {
        PageButtons buttons;
        QLineEdit* pageEdit = nullptr;
        QComboBox* pageSizeCombo = nullptr;
    };

    DataTablePager(DatabaseBridge* bridge, const QString& database, const QString& table, QObject* parent = nullptr);
    // A count still running on the server is ended with the pager.
    ~DataTablePager() override;

    void setControls(const Controls& controls);
    // Asked before another page replaces the shown one (the tab's unsaved
    // edits); it calls its argument with false to keep the page, with true
    // once the page may go (after a save, say).
    using LeaveCheck = std::function<void(std::function<void(bool mayLeave)>)>;
    void setLeaveCheck(LeaveCheck check);

    const TablePageQuery& pageQuery() const { return query; }
    // The statement of the page in force; `exactValues` follow "*".
    QString pageStatement(const QStringList& exactValues = {}) const { return query.statement(exactValues); }
    int currentPage() const { return query.page; }
    int pageSize() const { return query.pageSize; }
    QString sortColumn() const { return query.sortColumn; }
    int sortOrder() const { return query.sortOrder; }
    bool sortEnabled() const { return query.sortEnabled; }
    // -1 while the count has not come in.
    qint64 totalRows() const { return total; }
    void setTotalRows(qint64 rows);

    // Sorted by `column` (order 0 ascending, else descending), or unsorted
    // when `column` is empty; back to the first page.
    void sortBy(const QString& column, int order);

    // The page in force came back with `rows` rows and is shown.
    void pageShown(int rows);
    // A page that could not be read: the shown page is in force again.
    void pageFailed();
    // The page field shows the page in force.
    void showCurrentPage();
    // Whether the shown page is the table's last one.
    bool onLastPage() const;
    void updatePageControls();

    // Counts the rows again (replacing a count still running).
    void startRowCount();

public slots:
    void firstPage();
    void previousPage();
    void nextPage();
    void lastPage();
    // Return in the page field: the typed page.
    void pageEdited();
    void pageSizeChanged(const QString& text);
    // Refresh: counts the rows again and reloads the page.
    void refresh();

signals:
    // The page in force changed (or is to be read again): load it.
    void pageRequested();

private:
    bool totalKnown() const { return total >= 0; }
    qint64 totalPages() const;
    // The highest page a user can go to: the last one once the count is
    // in, else the page after the shown one unless that was short.
    int lastKnownPage() const;
    // `leave` runs once the page may go; `kept` when it stays.
    void leavePage(std::function<void()> leave, std::function<void()> kept = {});
    void goTo(int page);

    QPointer<DatabaseBridge> bridge;
    TablePageQuery query;
    qint64 total = -1;
    // The page whose rows the grid shows, and how many rows it came back with.
    int shownPage = 1;
    int shownPageRows = 0;
    Controls controls;
    LeaveCheck leaveCheck;
    TableRowCounter* rowCounter = nullptr;
};
