#pragma once

#include "core/queryresult.h"
#include "grid/querystatements.h"
#include "core/serveroperation.h"
#include "transfer/queryexport.h"

#include <QElapsedTimer>
#include <QMap>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <memory>

class DatabaseBridge;
class QComboBox;
class QCompleter;
class QLabel;
class QStandardItemModel;
class QShowEvent;
class QSplitter;
class QTabWidget;
class QTableView;
class QTimer;
class QToolButton;
class QTreeWidget;
class QueryPaging;
class QueryResultPager;
class ResultCellDelegate;
class ResultHeaderView;
class SqlCodeEditor;

// The SQL query tab: a connection and a database chosen in its top bar, the
// SQL editor over the result area, and a bottom bar with the export button,
// the running time and the pager.
//
// Every statement the tab runs goes to the user's session of its
// connection (DatabaseBridge::userSession) together with the selection of
// the tab's own database, so it runs in the database the combo showed when
// the run started, even when another tab of the same connection chose
// another one since. A run keeps the connection and database it started
// in: its later statements, pages and count go there whatever the combos
// show meanwhile; a choice in the combos takes effect with the next run.
// A statement of the user's that moves the session (USE) moves the run and
// the tab with it, as the command-line client follows it: the statements
// after it and later runs go there, and the combo shows it. A text is cut
// into statements as the session quotes (NO_BACKSLASH_ESCAPES), read again
// from where a statement changed that. Stop ends the statement that is out
// on the server (ServerOperation::runUserStatement); so does closing the tab.
//
// The user's statement runs once as written. A later page, or the count of
// a paged SELECT, runs it again only where the server proves that it only
// reads (ServerOperation::UserStatements::ProvenRead); where it does not (inside
// an open transaction, or a statement that writes through a stored
// function), the page is not read and the total is not known, and the tab
// says so. The export of its result reads it again under the same proof,
// and otherwise takes the rows the tab holds when it holds all of them.
//
// Bridges are lent by the main window and may go away at any time; a gone
// bridge reads as "not connected".
class QueryWidget : public QWidget
{
    Q_OBJECT

public:
    QueryWidget(DatabaseBridge* bridge, const QString& connectionName,
                const QMap<QString, DatabaseBridge*>& connections, const QString& database,
                const QStringList& openDatabases, QWidget* parent = nullptr);
    // Stops what the tab still has out on the server.
    ~QueryWidget() override;

    QString queryText() const;
    // Replaces the text; a loaded text counts as unmodified.
    void setQueryText(const QString& text);
    bool isModified() const { return modified; }
    // Asks for a file and writes the text to it; clears the modified state
    // only when the file was written.
    void saveToFile();

    // The database statements run in, and the connection's name.
    QString currentDatabaseName() const { return currentDatabase; }
    QString currentConnectionName() const { return connectionName; }

    // The connection whose user session holds an open transaction that
    // this tab's statements ran on (its current connection, or the one its
    // last run went to); null when none does. The query tabs of a
    // connection share that session, and so the transaction.
    DatabaseBridge* openTransactionBridge() const;
    // The connections whose user session this tab's statements reach: its
    // current connection and the one its last run went to (once each).
    QList<DatabaseBridge*> sessionBridges() const;

    // The window's connected connections by name, after one connected,
    // ended or was renamed: the connection combo offers them, and the tab's
    // own connection (found again by its bridge after a rename, by its name
    // after a reconnect) takes its new bridge.
    void setConnections(const QMap<QString, DatabaseBridge*>& connections);

    // True when the completion list holds `text` (any letter case).
    bool isCompletionWord(const QString& text) const;

    // Back to the state of a new tab: no rows, no log, no pager; what is
    // still out is dropped. For a text that replaces the query.
    void clearResults();

public slots:
    void reloadTheme();
    // Asks for the export of the last run's statement (without its paging
    // clause); after an explain, of the editor's whole text.
    void openExportWizard();

signals:
    void modificationChanged(bool modified);
    // The user chose another connection in the combo: the tab's statements
    // go to `bridge` from now on.
    void connectionChosen(DatabaseBridge* bridge);
    // The export wizard of a statement as it ran, on `bridge` (see
    // QueryExport). The window opens it.
    void exportRequested(DatabaseBridge* bridge, const QueryExport& query);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private slots:
    void onTextChanged();
    void runQuery();
    void onExplainClicked();
    void onConnectionChanged(int index);
    void onDatabaseChanged(int index);
    void updateExecutionTime();
    // Ends the running statement on the server.
    void stopStatement();

private:
    void setupUi();
    QWidget* setupTopBar();
    QWidget* setupResultArea();
    QWidget* setupBottomBar();
    // Readies the result area while the tab is idle and the area still
    // hidden, so that the first run shows its page as fast as a run again.
    void prepareResultArea();
    void openResultArea();
    void releaseResultsBar();
    void setupCompleter();
    void fillConnectionCombo();
    void populateConnections();
    // Switches to the named connection; keeps the database handed to the
    // constructor when `keepDatabase`, else chooses one when the list comes.
    void selectConnection(const QString& name, bool keepDatabase);
    void loadDatabases();
    void handleDatabasesListed(const QStringList& databases);
    // Makes `database` the tab's database: USE on the connection and the
    // completion list rebuilt from its tables.
    void useDatabase(const QString& database);
    void setCompletionWords(const QStringList& tables);
    void loadTableNames(const QString& database);
    void loadColumnNames(const QString& table);
    // The selection, or else the whole text, trimmed; line breaks of a
    // selection as line feeds.
    QString statementText() const;
    // Sends the page in force: the run's first one as the user's statement,
    // any later one (another page, a new page size) as a proven read.
    void loadPage(ServerOperation::UserStatements statements);
    void loadLaterPage();
    // A run of one statement, paged when that cannot run anything twice.
    void startSingleRun(const QueryPaging& paging);
    // The statement of a run of several at runIndex.
    void sendNextStatement();
    // The statement at runIndex changed how the session quotes: the rest of
    // the run's text is read again from its end.
    void rereadRestOfRun(bool backslashEscapes);
    // The session's database after a statement the tab sent in `sentIn`.
    void followSessionDatabase(const QueryResult& result, const QString& sentIn);
    void startRunning(bool pageStatement);
    void stopRunning();
    // The statement `serial` waits for its turn behind another statement on
    // the session (it does not run yet: no running look, no clock), or took
    // it and goes out.
    void statementTurn(int serial, bool waiting);
    static QString queuedText();
    // The Stop button's red look of a running statement, or its idle look.
    void setStopButtonRunning(bool running);
    // Whether `target`'s user session holds table locks or an open
    // transaction; and, after a statement of this tab, who took them.
    static bool sessionHoldsLocks(DatabaseBridge* target);
    void noteLockHolder(DatabaseBridge* target, bool heldBefore) const;
    // The title of this tab, as its tab bar shows it.
    QString shownName() const;
    // Counts a statement that came back in the summary; its own time.
    QString countStatementDone();
    // The log's message for a result of `rows` rows.
    static QString fetchedMessage(qsizetype rows);
    // The local time now, as the Summary shows a statement's start and end.
    static QString clockText();
    QString stoppedMessage() const;
    static QString notRunMessage(int first, int last);
    // What the log says of a failed statement.
    QString failureMessage(const QueryResult& result, const UserSql& sql, bool stopped) const;
    // The box of a failed statement: its own text between `before` and
    // `after`; a lost answer is told as not known, not as a failure.
    void showFailure(const QueryResult& result, const UserSql& sql, const QString& before = QString(),
                     const QString& after = QString());
    // Why a later page was not read; empty when it was not refused.
    static QString refusedPageMessage(const QueryResult& result, int page);
    void handlePageResult(const QueryResult& result, const UserSql& sql, bool stopped, bool laterPage);
    void handleStatementResult(const QueryResult& result, const UserSql& sql, bool stopped);
    // The rows of the run's first result set, when they are all of them.
    void holdRows(const QueryResult& result);
    void handleExplainResult(const QueryResult& result, int skippedStatements, bool stopped);
    void showRows(const QueryResult& result);
    void appendLog(QStringView sql, const QString& message, bool failed, const QString& elapsed);
    void updatePager();
    // Sends `sql` on `target`'s user session in `database` (a run's: the
    // run's connection and database) and hands its result, and whether Stop
    // was pressed for it, to `handler` unless a newer page, run or explain
    // has started meanwhile. `statements` tells how the text is sent
    // (ServerOperation::UserStatements).
    template<typename Handler>
    void send(DatabaseBridge* target, const QString& database, const UserSql& sql, int serial, Handler handler,
              ServerOperation::UserStatements statements = ServerOperation::UserStatements::Any, quint64 ranInState = 0);
    // A new run starts: it goes to the connection and database the combos
    // show now.
    void startRunTarget();

    QPointer<DatabaseBridge> bridge;
    QMap<QString, QPointer<DatabaseBridge>> connections;
    QString connectionName;
    QString currentDatabase;
    QStringList openDatabases;
    // The statement whose result the grid shows (without a paging clause),
    // and the session state it ran in: what an export of the run reads.
    UserSql lastQuery;
    quint64 lastQueryState = 0;
    // A run of several statements showed a result set already.
    bool runShowsRows = false;
    bool modified = false;
    // The connection and database of the last run (or explain): its
    // statements, pages and count, and an export of its result, go there.
    QPointer<DatabaseBridge> runBridge;
    QString runDatabase;
    // Every row of the last run's first result set, when the tab holds all
    // of them (for an export where the statement is not run again).
    std::shared_ptr<const QueryResult> heldRows;

    // Answers for an older database list, table list or column list (the
    // connection or database changed meanwhile) are dropped.
    int databaseListRequest = 0;
    int completionRequest = 0;
    // Every page and explain takes the next number; a result whose number is
    // no longer the latest is dropped.
    int statementSerial = 0;
    // How the last run is sent, its pages and their total.
    QueryResultPager* pager = nullptr;
    // A run of several statements: sent one after the other, each once,
    // read from the run's text in the quoting mode the session had.
    QString runText;
    QList<QueryStatements::Statement> runStatements;
    int runIndex = 0;
    bool runEscapes = true;
    // The statement out, for Stop.
    std::shared_ptr<ServerOperation> runningStatement;

    // The look of the statement out: a run's (red Stop) or an explain's.
    bool runningPageStatement = true;
    QTimer* executionTimer = nullptr;
    // The run's (or page's) time, and the statement's own for the log.
    QElapsedTimer elapsedTimer;
    QElapsedTimer statementTimer;
    QCompleter* completer = nullptr;
    QStandardItemModel* completionModel = nullptr;

    QWidget* topBar = nullptr;
    QComboBox* connectionCombo = nullptr;
    QComboBox* databaseCombo = nullptr;
    QToolButton* runButton = nullptr;
    QToolButton* stopButton = nullptr;
    // Which of its two sheets the Stop button has.
    bool stopButtonRunningSheet = true;
    QToolButton* explainButton = nullptr;
    SqlCodeEditor* editor = nullptr;
    QSplitter* splitter = nullptr;
    QTabWidget* resultTabs = nullptr;
    QTableView* resultsView = nullptr;
    ResultHeaderView* resultHeader = nullptr;
    ResultCellDelegate* resultDelegate = nullptr;
    // Whether the hidden result area has been laid out and painted once, and
    // its place then.
    bool resultAreaPrepared = false;
    struct
    {
        QSize splitterSize;
        QRect pane;
    } resultAreaPlace;
    // Whether the emptied view keeps the vertical scroll bar it was readied
    // with, until a page or the area's opening decides (releaseResultsBar).
    bool resultsBarHeld = false;
    // A run opens the hidden result area with its first answer, or after a
    // moment when none came by then (openResultArea).
    QTimer* resultAreaOpening = nullptr;
    QTreeWidget* messageTree = nullptr;
    QWidget* summaryPage = nullptr;
    QTreeWidget* summaryTree = nullptr;
    QList<QLabel*> summaryCaptions;
    QLabel* processedValue = nullptr;
    QLabel* successValue = nullptr;
    QLabel* errorValue = nullptr;
    QLabel* startTimeValue = nullptr;
    QLabel* endTimeValue = nullptr;
    QLabel* elapsedValue = nullptr;
    QWidget* bottomBar = nullptr;
    QToolButton* exportButton = nullptr;
    QLabel* timeLabel = nullptr;
    QToolButton* firstPageButton = nullptr;
    QToolButton* previousPageButton = nullptr;
    QLabel* pageLabel = nullptr;
    QToolButton* nextPageButton = nullptr;
    QToolButton* lastPageButton = nullptr;
    QLabel* limitLabel = nullptr;
    QComboBox* pageSizeCombo = nullptr;
};
