#include "grid/querywidget.h"

#include "core/countedtext.h"
#include "core/databasebridge.h"
#include "core/provenrerun.h"
#include "grid/columnvaluewidth.h"
#include "grid/queryresultmodel.h"
#include "grid/queryresultpager.h"
#include "grid/querystatements.h"
#include "grid/querywidgetstyle.h"
#include "grid/sqlcodeeditor.h"
#include "core/serveroperation.h"
#include "sqltext/sqlquoting.h"
#include "widgets/themecolors.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDateTime>
#include <QFutureWatcher>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QTabWidget>
#include <QTableView>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>

#include <algorithm>

// The query tab's run: its statements one by one, their pages, results,
// messages and the explain.

namespace {

// The rows of a result page whose texts size its columns.
constexpr int resultSampleRows = 200;

// The user's COMMIT whose answer was lost with the connection.
QString lostCommitTitle()
{
    return QStringLiteral("Commit Outcome Unknown");
}

QString lostCommitText()
{
    return QStringLiteral("The connection was lost after COMMIT was sent, so it is not known whether the server "
                          "committed the transaction. Nothing was sent again. To find out, read the rows the "
                          "transaction wrote (a SELECT of them) once the connection is back: they are there only "
                          "if it was committed. Run the transaction again only if they are not.");
}

// Any other statement of the user's whose answer was lost: it may have run.
QString lostStatementTitle()
{
    return QStringLiteral("Statement Outcome Unknown");
}

QString lostStatementText()
{
    return QStringLiteral("The connection was lost after the statement was sent, so it is not known whether the "
                          "server ran it. Nothing was sent again. To find out, read the rows it would change (a "
                          "SELECT of them) once the connection is back. Run it again only if it did not run.");
}

} // namespace

QString QueryWidget::statementText() const
{
    const QTextCursor cursor = editor->textCursor();
    if (!cursor.hasSelection())
        return editor->toPlainText().trimmed();
    QString text = cursor.selectedText();
    text.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    text.replace(QChar::LineSeparator, QLatin1Char('\n'));
    return text.trimmed();
}

void QueryWidget::runQuery()
{
    const QString text = statementText();
    if (text.isEmpty())
        return;
    // Cut as the session reads quotes now; a statement of the run that
    // changes that has the rest read again (rereadRestOfRun).
    startRunTarget();
    runEscapes = runBridge ? runBridge->userSession()->backslashEscapes() : true;
    runText = text;
    runIndex = 0;
    heldRows.reset();
    const QList<QueryStatements::Statement> statements = QueryStatements::read(text, runEscapes);
    // The statement goes out before the tab resets what it shows: its
    // answer is read on this thread only after this returns.
    if (statements.size() > 1) {
        // Several statements go one at a time, so that each has its outcome
        // and nothing runs after a failure. An export of the run reads the
        // text as run.
        pager->startRun(QueryPaging());
        runStatements = statements;
        lastQuery = UserSql();
        lastQueryState = 0;
        runShowsRows = false;
        sendNextStatement();
        startRunning(true);
    } else {
        runStatements.clear();
        const QString statement = statements.isEmpty() ? text : statements.first().text;
        const QueryPaging paging(UserSql(statement), runEscapes);
        // The statement without any paging clause: what an export of the
        // run reads, every row of it.
        lastQuery = paging.statement();
        // Whatever the text hides (a stored function behind a view or named
        // like a keyword), the first page is its one run; a later page or
        // the count runs it again only as a read the server proves.
        startSingleRun(paging);
    }
    processedValue->setText(QStringLiteral("0"));
    successValue->setText(QStringLiteral("0"));
    errorValue->setText(QStringLiteral("0"));
    startTimeValue->setText(clockText());
    endTimeValue->setText(QStringLiteral("-"));
    elapsedValue->setText(QStringLiteral("-"));
    messageTree->clear();
    summaryTree->clear();
    // The area is painted with the answer rather than before it: this
    // thread reads the answer, after whatever it paints first.
    if (resultTabs->isHidden())
        resultAreaOpening->start();
    updatePager();
}

void QueryWidget::startSingleRun(const QueryPaging& paging)
{
    pager->startRun(paging);
    loadPage(ServerOperation::UserStatements::Any);
}

void QueryWidget::startRunTarget()
{
    runBridge = bridge;
    runDatabase = currentDatabase;
}

void QueryWidget::clearResults()
{
    // What is still out belongs to the text that was replaced.
    ++statementSerial;
    pager->reset();
    runningStatement.reset();
    stopRunning();
    timeLabel->clear();
    elapsedTimer.invalidate();
    runStatements.clear();
    lastQuery = UserSql();
    heldRows.reset();
    showRows(QueryResult());
    processedValue->setText(QStringLiteral("0"));
    successValue->setText(QStringLiteral("0"));
    errorValue->setText(QStringLiteral("0"));
    startTimeValue->setText(QStringLiteral("-"));
    endTimeValue->setText(QStringLiteral("-"));
    elapsedValue->setText(QStringLiteral("-"));
    messageTree->clear();
    summaryTree->clear();
    resultTabs->setCurrentWidget(resultsView);
    resultAreaOpening->stop();
    resultTabs->hide();
    updatePager();
}

template<typename Handler>
void QueryWidget::send(DatabaseBridge* target, const QString& database, const UserSql& sql, int serial,
                       Handler handler, ServerOperation::UserStatements statements, quint64 ranInState)
{
    // A statement queued behind another on the session does not look as if
    // it runs; its time counts from when it goes out.
    auto turn = [tab = QPointer<QueryWidget>(this), serial](bool waiting) {
        QMetaObject::invokeMethod(
            qApp, [tab, serial, waiting] {
                if (tab)
                    tab->statementTurn(serial, waiting);
            },
            Qt::QueuedConnection);
    };
    auto statement = std::make_shared<ServerOperation>();
    const QFuture<QueryResult> ran = statement->runUserStatement(target, database, sql, statements, ranInState, turn);
    runningStatement = statement;
    statementTimer.start();
    const bool heldBefore = target && sessionHoldsLocks(target);
    auto* watcher = new QFutureWatcher<QueryResult>(this);
    connect(watcher, &QFutureWatcher<QueryResult>::finished, this,
            [this, watcher, serial, statement, handler, database, heldBefore,
             target = QPointer<DatabaseBridge>(target)] {
                watcher->deleteLater();
                if (target)
                    noteLockHolder(target, heldBefore);
                if (serial != statementSerial)
                    return;
                runningStatement.reset();
                const QueryResult result = watcher->result();
                if (target == runBridge)
                    followSessionDatabase(result, database);
                handler(result, statement->stopRequested());
            });
    watcher->setFuture(ran);
}

bool QueryWidget::sessionHoldsLocks(DatabaseBridge* target)
{
    const UserSession* session = target->userSession();
    return session->holdsTableLocks() || session->isInTransaction();
}

void QueryWidget::noteLockHolder(DatabaseBridge* target, bool heldBefore) const
{
    // The tab whose statement took the session's locks or opened its
    // transaction is the one a wait they cause names.
    UserSession* session = target->userSession();
    if (!sessionHoldsLocks(target))
        session->setHolderName(QString());
    else if (!heldBefore || session->holderName().isEmpty())
        session->setHolderName(shownName());
}

QString QueryWidget::shownName() const
{
    // The title of the tab that shows this one, without its mark of unsaved
    // changes.
    for (const QWidget* page = this; page && page->parentWidget(); page = page->parentWidget()) {
        const auto* tabs = qobject_cast<const QTabWidget*>(page->parentWidget()->parentWidget());
        if (!tabs)
            continue;
        const int index = tabs->indexOf(const_cast<QWidget*>(page));
        if (index < 0)
            continue;
        QString title = tabs->tabText(index);
        if (title.startsWith(QLatin1Char('*')))
            title = title.mid(1).trimmed();
        return title;
    }
    return QString();
}

void QueryWidget::followSessionDatabase(const QueryResult& result, const QString& sentIn)
{
    if (!result.sessionDatabase || *result.sessionDatabase == sentIn || sentIn != runDatabase)
        return;
    // The run goes on where its statement left the session (no USE of the
    // tab's own follows).
    runDatabase = *result.sessionDatabase;
    // So does the combo, unless the user chose another connection or
    // database since the statement went out: that choice is for the next
    // run.
    if (runBridge != bridge || currentDatabase != sentIn)
        return;
    // The session is where the statement left it (no USE of the tab's own
    // follows): the combo shows it, the completion lists its tables.
    currentDatabase = *result.sessionDatabase;
    int index = databaseCombo->findText(currentDatabase, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (index < 0 && !currentDatabase.isEmpty()) {
        // Made after the list was read.
        databaseCombo->addItem(QIcon(QStringLiteral(":/icons/database.svg")), currentDatabase);
        index = databaseCombo->count() - 1;
    }
    databaseCombo->setCurrentIndex(index);
    loadTableNames(currentDatabase);
}

void QueryWidget::stopStatement()
{
    if (!runningStatement)
        return;
    // What the stop cannot do (a COMMIT runs on, no connection carries the
    // KILL) is told in the log at once.
    runningStatement->setUnreachedNotice([tab = QPointer<QueryWidget>(this)](const QString& text) {
        QMetaObject::invokeMethod(
            qApp, [tab, text] {
                if (tab)
                    tab->appendLog(QString(), text, true, QString());
            },
            Qt::QueuedConnection);
    });
    runningStatement->stop();
    stopButton->setEnabled(false);
}

void QueryWidget::loadPage(ServerOperation::UserStatements statements)
{
    // Out first: the tab's own updates run while the server answers.
    const UserSql sql = pager->pageStatement();
    const bool laterPage = statements == ServerOperation::UserStatements::ProvenRead;
    send(
        runBridge, runDatabase, sql, ++statementSerial,
        [this, sql, laterPage](const QueryResult& result, bool stopped) {
            handlePageResult(result, sql, stopped, laterPage);
        },
        statements, laterPage ? pager->runState() : 0);
    startRunning(true);
}

void QueryWidget::loadLaterPage()
{
    loadPage(ServerOperation::UserStatements::ProvenRead);
}

void QueryWidget::sendNextStatement()
{
    const UserSql sql(runStatements.at(runIndex).text);
    send(runBridge, runDatabase, sql, ++statementSerial,
         [this, sql](const QueryResult& result, bool stopped) { handleStatementResult(result, sql, stopped); });
}

void QueryWidget::startRunning(bool pageStatement)
{
    runningPageStatement = pageStatement;
    stopButton->setEnabled(true);
    // Red for a run, the idle look for an explain.
    setStopButtonRunning(pageStatement);
    elapsedTimer.start();
    executionTimer->start(50);
}

void QueryWidget::statementTurn(int serial, bool waiting)
{
    if (serial != statementSerial || !runningStatement)
        return;
    if (waiting) {
        // Stop stays: it drops the statement before it is sent.
        executionTimer->stop();
        setStopButtonRunning(false);
        timeLabel->setText(queuedText());
        return;
    }
    statementTimer.start();
    // The run's clock and start time count from its first statement's going
    // out.
    if (processedValue->text() == QLatin1String("0")) {
        startTimeValue->setText(clockText());
        elapsedTimer.start();
    }
    if (!stopButton->isEnabled())
        return;
    setStopButtonRunning(runningPageStatement);
    updateExecutionTime();
    executionTimer->start(50);
}

void QueryWidget::setStopButtonRunning(bool running)
{
    // A new sheet costs a restyle of the button: it changes only with the
    // look.
    if (running == stopButtonRunningSheet)
        return;
    stopButtonRunningSheet = running;
    stopButton->setStyleSheet(running ? queryStopButtonRunningStyleSheet() : queryStopButtonIdleStyleSheet());
}

QString QueryWidget::queuedText()
{
    return QStringLiteral("Queued: another statement runs on this connection's session...");
}

void QueryWidget::stopRunning()
{
    // Disabled, either sheet gives the idle look.
    stopButton->setEnabled(false);
    executionTimer->stop();
    updateExecutionTime();
}

QString QueryWidget::clockText()
{
    return QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
}

QString QueryWidget::fetchedMessage(qsizetype rows)
{
    return QStringLiteral("Fetched %1").arg(countedText(rows, QStringLiteral("row"), QStringLiteral("rows")));
}

QString QueryWidget::countStatementDone()
{
    const QString elapsed = QString::number(statementTimer.elapsed() / 1000.0, 'f', 3) + QLatin1Char('s');
    endTimeValue->setText(clockText());
    elapsedValue->setText(QString::number(elapsedTimer.elapsed() / 1000.0, 'f', 3) + QLatin1Char('s'));
    processedValue->setText(QString::number(processedValue->text().toInt() + 1));
    return elapsed;
}

QString QueryWidget::stoppedMessage() const
{
    // The server ends a stopped statement by undoing it; in an open
    // transaction only the statement goes, the transaction stays.
    if (runBridge && runBridge->userSession()->isInTransaction())
        return QStringLiteral("Stopped. The server rolled back the statement; the transaction is still open.");
    return QStringLiteral("Stopped.");
}

void QueryWidget::handlePageResult(const QueryResult& result, const UserSql& sql, bool stopped, bool laterPage)
{
    stopRunning();
    const QString elapsed = countStatementDone();

    if (!result.error.isEmpty()) {
        openResultArea();
        errorValue->setText(QString::number(errorValue->text().toInt() + 1));
        const QString refused = laterPage && !stopped ? refusedPageMessage(result, pager->currentPage()) : QString();
        appendLog(sql.text(), refused.isEmpty() ? failureMessage(result, sql, stopped) : refused, true, elapsed);
        resultTabs->setCurrentWidget(messageTree);
        pager->pageFailed();
        if (stopped)
            return;
        if (!refused.isEmpty())
            QMessageBox::warning(this, QStringLiteral("Page Not Read"), refused);
        else
            showFailure(result, sql);
        return;
    }

    successValue->setText(QString::number(successValue->text().toInt() + 1));
    // The run's one statement: an export where it is not read again takes
    // these rows, when they are all of them.
    if (!laterPage) {
        holdRows(result);
        lastQueryState = result.sessionState;
    }
    // The page goes in before a hidden area shows: it shows once, as it is.
    showRows(result);
    openResultArea();
    if (!result.columns.isEmpty()) {
        appendLog(sql.text(), fetchedMessage(result.rows.size()), false, elapsed);
        resultTabs->setCurrentWidget(resultsView);
    } else {
        appendLog(sql.text(), QStringLiteral("Affected rows: %1").arg(result.affectedRows), false, elapsed);
        resultTabs->setCurrentWidget(messageTree);
    }
    pager->pageShown(runBridge, runDatabase, result);
}

void QueryWidget::handleStatementResult(const QueryResult& result, const UserSql& sql, bool stopped)
{
    const QString elapsed = countStatementDone();
    if (result.error.isEmpty() && result.backslashEscapes != runEscapes)
        rereadRestOfRun(result.backslashEscapes);
    const int number = runIndex + 1;
    const int total = int(runStatements.size());
    if (!result.error.isEmpty()) {
        openResultArea();
        stopRunning();
        errorValue->setText(QString::number(errorValue->text().toInt() + 1));
        appendLog(sql.text(), failureMessage(result, sql, stopped), true, elapsed);
        const QString notRun = notRunMessage(number + 1, total);
        if (number < total)
            appendLog(QString(), notRun, true, QString());
        resultTabs->setCurrentWidget(messageTree);
        if (!stopped) {
            // A lost answer is no failure: the statement may have run.
            const QString before = (result.answerLost ? QStringLiteral("Statement %1 of %2: ")
                                                      : QStringLiteral("Statement %1 of %2 failed: "))
                                       .arg(number)
                                       .arg(total)
                                   + QueryStatements::firstLine(sql.text()) + QStringLiteral("\n\n");
            showFailure(result, sql, before, number < total ? QStringLiteral("\n\n") + notRun : QString());
        }
        return;
    }

    successValue->setText(QString::number(successValue->text().toInt() + 1));
    if (!result.columns.isEmpty())
        appendLog(sql.text(), fetchedMessage(result.rows.size()), false, elapsed);
    else
        appendLog(sql.text(), QStringLiteral("Affected rows: %1").arg(result.affectedRows), false, elapsed);
    // The grid shows the run's first result set: the first statement's
    // result, or the first that has rows to show after statements that
    // have none. That statement is what an export of the run reads (in the
    // state it ran in), or its rows when it is not read again. As a page,
    // it goes in before a hidden area shows.
    const bool shown = runIndex == 0 || (!runShowsRows && !result.columns.isEmpty());
    if (shown) {
        holdRows(result);
        showRows(result);
        runShowsRows = !result.columns.isEmpty();
        lastQuery = runShowsRows ? sql : UserSql();
        lastQueryState = result.sessionState;
    }
    openResultArea();
    if (shown)
        resultTabs->setCurrentWidget(result.columns.isEmpty() ? static_cast<QWidget*>(messageTree) : resultsView);
    if (++runIndex < total && !stopped) {
        sendNextStatement();
        return;
    }
    stopRunning();
    // Stopped after this statement had ended: the next ones are not sent.
    if (runIndex < total) {
        appendLog(QString(), QStringLiteral("Stopped. ") + notRunMessage(runIndex + 1, total), true, QString());
        resultTabs->setCurrentWidget(messageTree);
    }
}

void QueryWidget::rereadRestOfRun(bool backslashEscapes)
{
    runEscapes = backslashEscapes;
    const QueryStatements::Statement done = runStatements.at(runIndex);
    runStatements = runStatements.mid(0, runIndex + 1)
                    + QueryStatements::read(runText, backslashEscapes, done.next, done.delimiter);
}

QString QueryWidget::failureMessage(const QueryResult& result, const UserSql& sql, bool stopped) const
{
    if (stopped) {
        // A stop that gave up an answer the network held back gave up its
        // session with it: what went with the session is told, as for any
        // lost session.
        if (result.answerLost && !result.error.isEmpty())
            return QStringLiteral("Stopped. The server ended the statement, but its answer did not come: the session "
                                  "was given up. ")
                   + result.error;
        return stoppedMessage();
    }
    if (result.answerLost && QueryStatements::isCommit(sql.text()))
        return QStringLiteral("Not known whether the transaction was committed: the connection was lost after "
                              "COMMIT was sent.");
    if (result.answerLost)
        return QStringLiteral("Not known whether the statement ran: the connection was lost after it was sent. "
                              "Nothing was sent again. ")
               + result.error;
    return result.error;
}

void QueryWidget::showFailure(const QueryResult& result, const UserSql& sql, const QString& before,
                              const QString& after)
{
    if (result.answerLost && QueryStatements::isCommit(sql.text()))
        QMessageBox::warning(this, lostCommitTitle(), before + lostCommitText() + after);
    else if (result.answerLost)
        QMessageBox::warning(this, lostStatementTitle(),
                             before + lostStatementText() + QStringLiteral("\n\n") + result.error + after);
    else
        QMessageBox::critical(this, QStringLiteral("Query Error"), before + result.error + after);
}

QString QueryWidget::refusedPageMessage(const QueryResult& result, int page)
{
    if (result.readRefusal == ReadRefusal::None)
        return QString();
    const QString why = ProvenReRun::reasonPhrase(result.readRefusal, result.error);
    if (result.readRefusal == ReadRefusal::InTransaction)
        return QStringLiteral("Page %1 was not read: inside the open transaction the server cannot prove that the "
                              "statement only reads, so it is not run again. Commit or roll back the transaction, "
                              "or add LIMIT and OFFSET to the statement and run it, to read these rows.")
            .arg(page);
    return QStringLiteral("Page %1 was not read: a page runs the statement again, and it is not run again: %2. It "
                          "ran once, by Run. To read other rows, add LIMIT and OFFSET to the statement and run it.")
        .arg(page)
        .arg(why);
}

QString QueryWidget::notRunMessage(int first, int last)
{
    if (first == last)
        return QStringLiteral("Statement %1 was not run.").arg(first);
    return QStringLiteral("Statements %1 to %2 were not run.").arg(first).arg(last);
}

void QueryWidget::appendLog(QStringView sql, const QString& message, bool failed, const QString& elapsed)
{
    const QColor colour(QLatin1String(failed ? dangerLight : successLight));
    const QString fetchTime = elapsed.isEmpty() ? QString() : QStringLiteral("0.000s");
    const QString shown = sql.toString();
    for (QTreeWidget* tree : {messageTree, summaryTree}) {
        auto* item = new QTreeWidgetItem(tree, {shown, message, elapsed, fetchTime});
        item->setForeground(1, colour);
    }
}

void QueryWidget::holdRows(const QueryResult& result)
{
    heldRows.reset();
    if (result.columns.isEmpty())
        return;
    // A paged statement's first page holds all of its rows when it is not
    // full; any other run's result is all of its first result set.
    const QueryPaging& paging = pager->paging();
    if (paging.isPaged() && result.rows.size() >= pager->pageSize())
        return;
    heldRows = std::make_shared<const QueryResult>(result);
}

void QueryWidget::showRows(const QueryResult& result)
{
    // One page at a time: the previous page, its selection, current cell
    // and column widths go. The view keeps its one model, reset with each
    // page: a new model per page would cost the view and both its headers
    // their whole set of connections.
    auto* shown = qobject_cast<QueryResultModel*>(resultsView->model());
    if (!shown)
        resultsView->setModel(new QueryResultModel(result.columns, result.rows, this));
    else
        shown->setPage(result.columns, result.rows);
    // Its length decides the scroll bar now.
    releaseResultsBar();
    // Each page's columns as wide as their names and the values shown.
    ColumnValueWidth::fitToValues(resultsView, result.rows, resultSampleRows);
}

void QueryWidget::onExplainClicked()
{
    const QString text = statementText();
    if (text.isEmpty())
        return;
    // The first statement alone, read as the session quotes, and sent so
    // that the server refuses a second one (as in a DELIMITER chunk):
    // whatever follows it never runs.
    const QStringList statements =
        QueryStatements::split(text, bridge ? bridge->userSession()->backslashEscapes() : true);
    const QString statement = statements.isEmpty() ? text : statements.first();
    openResultArea();
    startRunning(false);
    // An explain ends the run's paging: its count is no longer wanted.
    pager->dropCount();
    const int skipped = int(statements.size()) - 1;
    // In the combos' connection and database; the run's pages stay where
    // the run is until the plan is shown.
    send(
        bridge, currentDatabase, UserSql(statement), ++statementSerial,
        [this, skipped, target = bridge, database = currentDatabase](const QueryResult& result, bool stopped) {
            handleExplainResult(result, skipped, stopped);
            // What the tab shows now was read there: an export of the
            // editor's text goes there too.
            if (result.error.isEmpty()) {
                runBridge = target;
                runDatabase = database;
            }
        },
        ServerOperation::UserStatements::Explain);
}

void QueryWidget::handleExplainResult(const QueryResult& result, int skippedStatements, bool stopped)
{
    stopRunning();
    if (!result.error.isEmpty()) {
        if (!stopped)
            QMessageBox::critical(this, QStringLiteral("Explain Error"), result.error);
        return;
    }
    showRows(result);
    resultTabs->setCurrentWidget(resultsView);
    lastQuery = UserSql();
    lastQueryState = 0;
    heldRows.reset();
    runStatements.clear();
    pager->showExplain(skippedStatements > 0 ? skippedStatements + 1 : 0);
}

void QueryWidget::updateExecutionTime()
{
    if (elapsedTimer.isValid())
        timeLabel->setText(QStringLiteral("Time: %1s").arg(elapsedTimer.elapsed() / 1000.0, 0, 'f', 3));
}

void QueryWidget::updatePager()
{
    pager->updatePager();
}
