/*
 * Keeps the data tab's page state and drives its paging controls. Button, field and combo signals
 * pass through an optional leave check; goTo then sets the page in the query and emits
 * pageRequested. The tab answers with pageShown or pageFailed, which record the shown page or
 * restore it. The total starts at -1 and is filled later by a TableRowCounter the pager owns.
 * Until the total arrives, the last page is judged by whether the shown page came back short.
 */
#include "grid/datatablepager.h"

#include "core/databasebridge.h"
#include "grid/tablerowcounter.h"
#include "grid/typedpage.h"

#include <QComboBox>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QToolButton>

#include <algorithm>
#include <limits>

DataTablePager::DataTablePager(DatabaseBridge* bridge, const QString& database, const QString& table, QObject* parent)
    : QObject(parent)
    , bridge(bridge)
{
    query.database = database;
    query.table = table;
    rowCounter = new TableRowCounter(this);
    // Each finished count replaces the total and updates the buttons at once.
    connect(rowCounter, &TableRowCounter::countReady, this, [this](qint64 count) {
        total = count;
        updatePageControls();
    });
}

DataTablePager::~DataTablePager()
{
    rowCounter->stop();
}

void DataTablePager::setControls(const Controls& parts)
{
    // pageEdit and pageSizeCombo are used later without null checks, so this must run before any
    // page is shown or fails.
    controls = parts;
    connect(controls.pageSizeCombo, &QComboBox::currentTextChanged, this, &DataTablePager::pageSizeChanged);
    connect(controls.pageEdit, &QLineEdit::returnPressed, this, &DataTablePager::pageEdited);
    connect(controls.buttons.first, &QToolButton::clicked, this, &DataTablePager::firstPage);
    connect(controls.buttons.previous, &QToolButton::clicked, this, &DataTablePager::previousPage);
    connect(controls.buttons.next, &QToolButton::clicked, this, &DataTablePager::nextPage);
    connect(controls.buttons.last, &QToolButton::clicked, this, &DataTablePager::lastPage);
}

void DataTablePager::setLeaveCheck(LeaveCheck check)
{
    leaveCheck = std::move(check);
}

void DataTablePager::setTotalRows(qint64 rows)
{
    total = rows;
}

void DataTablePager::sortBy(const QString& column, int order)
{
    // An empty column only clears the flag; the previous column and order stay stored but unused.
    // No page is requested here, so the caller loads it.
    query.sortEnabled = !column.isEmpty();
    if (query.sortEnabled) {
        query.sortColumn = column;
        query.sortOrder = order;
    }
    query.page = 1;
}

void DataTablePager::pageShown(int rows)
{
    shownPage = query.page;
    shownPageRows = rows;
    updatePageControls();
}

void DataTablePager::pageFailed()
{
    // The grid keeps what it shows: its rows, its edits and its page.
    query.page = shownPage;
    // The field and buttons follow: after a failed move from page 3 to page 5, they show page 3
    // again.
    showCurrentPage();
    updatePageControls();
}

void DataTablePager::showCurrentPage()
{
    controls.pageEdit->setText(QString::number(query.page));
}

qint64 DataTablePager::totalPages() const
{
    if (total < 1)
        return 1;
    // Rounds up: 101 rows at 50 a page gives (101 + 49) / 50 = 3. No rows, or a count not yet in
    // (-1), counts as one page.
    return (total + query.pageSize - 1) / query.pageSize;
}

bool DataTablePager::onLastPage() const
{
    // Until the count is in, only a page that came back short is the last.
    if (!totalKnown())
        return shownPageRows < query.pageSize;
    // With the count in, an empty table or a shown page at or past the page count is the last one.
    return total == 0 || shownPage >= totalPages();
}

void DataTablePager::updatePageControls()
{
    // Nothing changes until all four buttons exist.
    if (!controls.buttons.first || !controls.buttons.previous || !controls.buttons.next
        || !controls.buttons.last)
        return;
    const int page = query.page;
    controls.buttons.first->setEnabled(page > 1);
    controls.buttons.previous->setEnabled(page > 1);
    // Without a count, Last stays off because its target is unknown. Next follows whether the
    // shown page was short: 50 rows of 50 leaves it on, 37 of 50 turns it off.
    if (totalKnown()) {
        controls.buttons.next->setEnabled(page < totalPages());
        controls.buttons.last->setEnabled(page < totalPages());
    } else {
        controls.buttons.next->setEnabled(!onLastPage());
        controls.buttons.last->setEnabled(false);
    }
}

int DataTablePager::lastKnownPage() const
{
    if (totalKnown())
        return int(std::min<qint64>(totalPages(), std::numeric_limits<int>::max()));
    return onLastPage() ? shownPage : shownPage + 1;
}

void DataTablePager::startRowCount()
{
    if (!bridge)
        return;
    rowCounter->start(bridge, query.database, query.table);
}

void DataTablePager::leavePage(std::function<void()> leave, std::function<void()> kept)
{
    // Without a check, the move happens at once.
    if (!leaveCheck)
        return leave();
    const QPointer<DataTablePager> self(this);
    leaveCheck([self, leave = std::move(leave), kept = std::move(kept)](bool mayLeave) {
        // The check may answer later, after a dialog or a save; the guard drops the answer if the
        // pager is gone by then.
        if (!self)
            return;
        if (mayLeave)
            leave();
        else if (kept)
            kept();
    });
}

void DataTablePager::goTo(int page)
{
    query.page = page;
    emit pageRequested();
}

void DataTablePager::firstPage()
{
    if (query.page <= 1)
        return;
    leavePage([this] { goTo(1); });
}

void DataTablePager::previousPage()
{
    if (query.page <= 1)
        return;
    leavePage([this] {
        // query.page is read when the check answers, not when the button was pressed, so the bound
        // is tested again.
        if (query.page > 1)
            goTo(query.page - 1);
    });
}

void DataTablePager::nextPage()
{
    if (totalKnown() ? query.page >= totalPages() : onLastPage())
        return;
    leavePage([this] { goTo(query.page + 1); });
}

void DataTablePager::lastPage()
{
    // Moving to the last page needs the count; without it the button is also off.
    if (!totalKnown() || query.page >= totalPages())
        return;
    leavePage([this] { goTo(lastKnownPage()); });
}

void DataTablePager::pageEdited()
{
    // typedPage bounds the typed text by lastKnownPage. A result of 0, or the page already in
    // force, moves nothing.
    const int page = typedPage(controls.pageEdit->text(), lastKnownPage());
    // The field shows the page in force again.
    const auto keep = [this] { showCurrentPage(); };
    if (page == 0 || page == query.page)
        return keep();
    leavePage([this, page] { goTo(page); }, keep);
}

void DataTablePager::pageSizeChanged(const QString& text)
{
    bool ok = false;
    const int value = text.toInt(&ok);
    // Non-numeric text, a size below 1 or the size in force is ignored, so a size set here is
    // always at least 1.
    if (!ok || value < 1 || value == query.pageSize)
        return;
    leavePage(
        [this, value] {
            // A new size starts again at page 1, because old page numbers no longer cover the same
            // rows.
            query.pageSize = value;
            goTo(1);
        },
        [this] {
            // The combo shows the size in force again.
            const QSignalBlocker quiet(controls.pageSizeCombo);
            // The blocker keeps setCurrentText from re-entering pageSizeChanged.
            controls.pageSizeCombo->setCurrentText(QString::number(query.pageSize));
        });
}

void DataTablePager::refresh()
{
    leavePage([this] {
        // Rows may have come or gone since the last count.
        startRowCount();
        // The old total stays in use until the new count arrives.
        emit pageRequested();
    });
}
