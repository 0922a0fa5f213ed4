#pragma once

#include "grid/pagebuttons.h"
#include "grid/querypaging.h"

#include <QObject>
#include <QString>

#include <memory>

class DatabaseBridge;
class ServerOperation;
struct QueryResult;
class QComboBox;
class QLabel;

// The query tab's result pages: how the last run is sent (QueryPaging),
// the page shown and the one asked for, the page size, the total from the
// count that follows the first page, and the bottom bar's page buttons,
// page label and size combo. The count runs the user's statement again,
// only as a read the server proves (ServerOperation::UserStatements::
// ProvenRead); where it is refused, the label says that the total is not
// known, and its tip why. The tab sends what pageStatement() names
// when asked (pageRequested) and tells the pager what came back.
class QueryResultPager : public QObject
{
    Q_OBJECT

public:
    // The bottom bar's paging controls; the tab builds and styles them.
    struct Controls
    {
        PageButtons buttons;
        QLabel* pageLabel = nullptr;
        QComboBox* pageSizeCombo = nullptr;
    };

    explicit QueryResultPager(QObject* parent = nullptr);
    ~QueryResultPager() override;

    void setControls(const Controls& controls);

    const QueryPaging& paging() const { return m_paging; }
    int currentPage() const { return m_currentPage; }
    int pageSize() const { return m_pageSize; }
    // -1 while the count has not come in, or when it gave no total.
    qint64 totalRows() const { return m_totalRows; }
    // What loads the page in force.
    UserSql pageStatement() const { return m_paging.pageStatement(m_currentPage, m_pageSize); }

    // A new run sent as `paging`: its first page, no total yet.
    void startRun(const QueryPaging& paging);
    // Nothing to page (a new tab, a replaced text); `explainedOf` after an
    // explain: 0 for a text of one statement, else how many it held.
    void reset();
    void showExplain(int explainedOf);
    // A count still out is no longer wanted.
    void dropCount();

    // The page in force came back (`result`); the first page of a paged run
    // has its total counted right after, from the event loop, in `database`
    // on `bridge`, unless the server counted warnings for it: the count
    // would be the session's next statement, and SHOW WARNINGS would list
    // the count's instead. Later pages and the count run the statement
    // again only in the session state its first page ran in.
    void pageShown(DatabaseBridge* bridge, const QString& database, const QueryResult& result);
    // The session state the run's statement ran in (0 before it did).
    quint64 runState() const { return m_runState; }
    // The page in force could not be read: the shown page is in force again.
    void pageFailed();
    void updatePager();

signals:
    // The page in force changed: send pageStatement().
    void pageRequested();

private:
    void goToPage(int page);
    void onPageSizeChanged(const QString& text);
    void sendCount(DatabaseBridge* bridge, const QString& database);
    // Why a count gave no total, as the page label's tip says it.
    static QString countFailure(const QueryResult& result);
    void clearPages();

    Controls m_controls;
    // How the last run is sent; Whole before the first run and after an
    // explain, so the pager only acts on a paged SELECT.
    QueryPaging m_paging;
    qint64 m_totalRows = -1;
    // Why the count gave no total (the label then says it is not known);
    // empty while it is out or when it gave one.
    QString m_totalUnknown;
    int m_currentPage = 1;
    int m_pageSize = 100;
    // The page the grid shows; a failed page load returns to it.
    int m_shownPage = 1;
    // A count belongs to its run; a newer run or an explain drops it.
    int m_runSerial = 0;
    quint64 m_runState = 0;
    bool m_countSent = false;
    // The count out on the server, stopped when it is no longer wanted.
    std::shared_ptr<ServerOperation> m_count;
    bool m_explainShown = false;
    // The number of statements of an explained text that held several.
    int m_explainedOf = 0;
};
