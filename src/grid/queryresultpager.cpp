#include "grid/queryresultpager.h"

#include "core/databasebridge.h"
#include "core/provenrerun.h"
#include "core/queryresult.h"
#include "core/serveroperation.h"

#include <QComboBox>
#include <QFutureWatcher>
#include <QLabel>
#include <QPointer>
#include <QToolButton>

#include <algorithm>

QueryResultPager::QueryResultPager(QObject* parent)
    : QObject(parent)
{
}

QueryResultPager::~QueryResultPager()
{
    // A closed tab's count goes no further.
    if (m_count)
        m_count->stop();
}

void QueryResultPager::setControls(const Controls& controls)
{
    m_controls = controls;
    connect(m_controls.buttons.first, &QToolButton::clicked, this, [this] {
        if (m_currentPage > 1)
            goToPage(1);
    });
    connect(m_controls.buttons.previous, &QToolButton::clicked, this, [this] {
        if (m_currentPage > 1)
            goToPage(m_currentPage - 1);
    });
    connect(m_controls.buttons.next, &QToolButton::clicked, this, [this] { goToPage(m_currentPage + 1); });
    connect(m_controls.buttons.last, &QToolButton::clicked, this, [this] {
        if (m_totalRows < 0)
            return;
        const int pages = int(std::max<qint64>(1, (m_totalRows + m_pageSize - 1) / m_pageSize));
        if (pages != m_currentPage)
            goToPage(pages);
    });
    connect(m_controls.pageSizeCombo, &QComboBox::currentTextChanged, this, &QueryResultPager::onPageSizeChanged);
}

void QueryResultPager::clearPages()
{
    m_currentPage = 1;
    m_shownPage = 1;
    m_totalRows = -1;
    m_totalUnknown.clear();
}

void QueryResultPager::startRun(const QueryPaging& paging)
{
    // The last run's count, still out, would hold the session the new run
    // goes to: it is ended on the server.
    dropCount();
    m_paging = paging;
    m_explainShown = false;
    clearPages();
    m_runState = 0;
    m_countSent = false;
}

void QueryResultPager::reset()
{
    dropCount();
    m_paging = QueryPaging();
    m_explainShown = false;
    clearPages();
}

void QueryResultPager::showExplain(int explainedOf)
{
    clearPages();
    m_paging = QueryPaging();
    m_explainShown = true;
    m_explainedOf = explainedOf;
    updatePager();
}

void QueryResultPager::dropCount()
{
    ++m_runSerial;
    // A count still out is ended on the server: it holds the user's session.
    if (m_count) {
        m_count->stop();
        m_count.reset();
    }
}

void QueryResultPager::pageShown(DatabaseBridge* bridge, const QString& database, const QueryResult& result)
{
    const bool firstPage = m_runState == 0;
    if (firstPage)
        m_runState = result.sessionState;
    m_shownPage = m_currentPage;
    if (firstPage && m_paging.isPaged() && !m_countSent && result.warningCount > 0) {
        // Its warnings stay what SHOW WARNINGS lists next.
        m_countSent = true;
        m_totalUnknown = QStringLiteral("The rows are not counted, so that SHOW WARNINGS still lists the %1 of the "
                                        "statement: the count would be the session's next statement.")
                             .arg(result.warningCount == 1 ? QStringLiteral("warning")
                                                           : QStringLiteral("%1 warnings").arg(result.warningCount));
    }
    updatePager();
    // The total follows the first page, so the page never waits behind it:
    // it is sent from the event loop once the page's handling is over (and
    // before the repaint that shows the page, which Qt posts at a lower
    // priority). A newer run or an explain meanwhile drops it.
    if (!m_paging.isPaged() || m_countSent)
        return;
    m_countSent = true;
    QMetaObject::invokeMethod(
        this,
        [this, target = QPointer<DatabaseBridge>(bridge), database, run = m_runSerial] {
            if (run == m_runSerial)
                sendCount(target, database);
        },
        Qt::QueuedConnection);
}

void QueryResultPager::pageFailed()
{
    // The grid still shows the page it showed: so does the pager.
    m_currentPage = m_shownPage;
    updatePager();
}

void QueryResultPager::sendCount(DatabaseBridge* bridge, const QString& database)
{
    m_countSent = true;
    if (!bridge)
        return;
    const int run = m_runSerial;
    // The count runs the user's statement again, on the user's session where
    // it ran: only where the server proves that it only reads.
    m_count = std::make_shared<ServerOperation>();
    const QFuture<QueryResult> counted = m_count->runUserStatement(
        bridge, database, m_paging.countStatement(), ServerOperation::UserStatements::ProvenRead, m_runState);
    auto* watcher = new QFutureWatcher<QueryResult>(this);
    connect(watcher, &QFutureWatcher<QueryResult>::finished, this, [this, watcher, run, count = m_count] {
        watcher->deleteLater();
        if (m_count == count)
            m_count.reset();
        const QueryResult result = watcher->result();
        if (run != m_runSerial)
            return;
        if (!result.error.isEmpty() || result.rows.isEmpty() || result.rows.first().isEmpty())
            m_totalUnknown = countFailure(result);
        else
            m_totalRows = result.rows.first().first().toLongLong();
        updatePager();
    });
    watcher->setFuture(counted);
}

QString QueryResultPager::countFailure(const QueryResult& result)
{
    if (result.readRefusal != ReadRefusal::None)
        return QStringLiteral("The rows are not counted: the count runs the statement again, and it is not run "
                              "again: %1.")
            .arg(ProvenReRun::reasonPhrase(result.readRefusal, result.error));
    if (result.error.isEmpty())
        return QStringLiteral("The rows could not be counted.");
    return QStringLiteral("The rows could not be counted: ") + result.error;
}

void QueryResultPager::goToPage(int page)
{
    if (!m_paging.isPaged())
        return;
    m_currentPage = page;
    emit pageRequested();
}

void QueryResultPager::onPageSizeChanged(const QString& text)
{
    m_pageSize = text.toInt();
    // Only a paged SELECT is loaded again; otherwise the size waits for it.
    if (!m_paging.isPaged())
        return;
    m_currentPage = 1;
    emit pageRequested();
}

void QueryResultPager::updatePager()
{
    const Controls& c = m_controls;
    if (!m_paging.isPaged()) {
        // Nothing to page: before a run, after an explain, and for anything
        // but a plain SELECT. The page size is then for the next run, unless
        // the statement shown keeps a limit of its own.
        for (QToolButton* button : {c.buttons.first, c.buttons.previous, c.buttons.next, c.buttons.last})
            button->setEnabled(false);
        c.pageSizeCombo->setEnabled(m_paging.mode() != QueryPaging::Mode::CustomLimit);
        c.pageLabel->setToolTip(QString());
        if (m_explainShown && m_explainedOf > 1)
            c.pageLabel->setText(QStringLiteral("Explain Result (statement 1 of %1)").arg(m_explainedOf));
        else if (m_explainShown)
            c.pageLabel->setText(QStringLiteral("Explain Result"));
        else if (m_paging.mode() == QueryPaging::Mode::CustomLimit)
            c.pageLabel->setText(QStringLiteral("Custom Limit"));
        else
            c.pageLabel->setText(QStringLiteral("Page %1").arg(m_currentPage));
        return;
    }
    c.buttons.first->setEnabled(m_currentPage > 1);
    c.buttons.previous->setEnabled(m_currentPage > 1);
    c.pageLabel->setToolTip(m_totalUnknown);
    if (m_totalRows < 0 && !m_totalUnknown.isEmpty()) {
        // The count came back without a total: the pager says so.
        c.pageLabel->setText(QStringLiteral("Page %1 (total not known)").arg(m_currentPage));
        c.buttons.next->setEnabled(true);
        c.buttons.last->setEnabled(false);
    } else if (m_totalRows < 0) {
        c.pageLabel->setText(QStringLiteral("Page %1").arg(m_currentPage));
        c.buttons.next->setEnabled(true);
        c.buttons.last->setEnabled(false);
    } else {
        const qint64 pages = std::max<qint64>(1, (m_totalRows + m_pageSize - 1) / m_pageSize);
        c.pageLabel->setText(
            QStringLiteral("Page %1 / %2 (Total: %3 rows)").arg(m_currentPage).arg(pages).arg(m_totalRows));
        c.buttons.next->setEnabled(m_currentPage < pages);
        c.buttons.last->setEnabled(m_currentPage < pages);
    }
    c.pageSizeCombo->setEnabled(true);
}
