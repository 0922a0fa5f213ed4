#pragma once

#include "transfer/exporttask.h"

#include <QDialog>
#include <QElapsedTimer>
#include <QPointer>
#include <QStringList>

#include <memory>

class DatabaseBridge;
class TaskControl;
struct QueryResult;
class QCheckBox;
class QIcon;
class QLabel;
class QLineEdit;
class QListWidget;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QStackedWidget;
class QTableWidget;
class QTextEdit;
class QTimer;

// The export wizard: the rows of one table, or of one query's result, to
// an Excel workbook, a CSV file or a JSON array, in five pages (format,
// file, fields, options, summary). The export runs on the pool and can be
// stopped: while it runs, Cancel reads "Stop", and closing the wizard stops
// it and closes once it has ended.
//
// The fields are listed off the GUI thread and shown when they arrive: a
// table's on the program's session, a query's where the query runs (the
// user's session, in the query's database). Listing a query's fields runs
// it again without rows, so only as a read the server proves; where it is
// refused (inside the user's open transaction, or a query that writes),
// the export writes the rows the query tab holds when it holds all of
// them, and otherwise cannot go on; the fields page says which.
class ExportDialog : public QDialog
{
    Q_OBJECT

public:
    ExportDialog(const QString& database, const QString& table, DatabaseBridge* bridge, QWidget* parent = nullptr);
    // A query that runs in its database (its unqualified names read there),
    // whichever database the connection has chosen meanwhile.
    ExportDialog(DatabaseBridge* bridge, const QueryExport& query, QWidget* parent = nullptr);
    ~ExportDialog() override;

public slots:
    // Stops a running export and closes once it has ended; else closes.
    void reject() override;

private slots:
    void onNextClicked();
    void onBackClicked();
    void onBrowseClicked();
    void onStartClicked();
    void onFormatSelected();
    void onSelectAllColumns();
    void onUnselectAllColumns();
    void onCancelClicked();

private:
    void setupUi();
    QWidget* createFormatPage();
    QWidget* createFilePage();
    QWidget* createFieldsPage();
    QWidget* createOptionsPage();
    QWidget* createSummaryPage();
    void applyTheme();
    QString dialogStyleSheet() const;
    void loadColumns();
    void showColumns(const QueryResult& result);
    void showFieldsNote(const QString& text);
    void executeExport();
    void refuseStart(const QString& line, bool backEnabled);
    void showExportResult(const ExportOutcome& outcome);
    void showSpinner(const QIcon& icon);
    void startElapsedTimer();
    void stopElapsedTimer();
    void updateElapsedTime();
    void updateFormatOptions();
    bool confirmReplacing(const QString& path);
    bool isRunning() const;
    void stopExport();
    void showStopping();

    // The pages: format, file, fields, options, summary.
    static constexpr int fieldsPageIndex = 2;
    QStackedWidget* pages = nullptr;
    QPushButton* backButton = nullptr;
    QPushButton* nextButton = nullptr;
    QPushButton* cancelButton = nullptr;
    QPushButton* startButton = nullptr;
    QString selectedFormat;
    QList<QRadioButton*> formatButtons;
    QLineEdit* pathEdit = nullptr;
    QTableWidget* filesTable = nullptr;
    QListWidget* fieldList = nullptr;
    QPushButton* selectAllButton = nullptr;
    QPushButton* unselectAllButton = nullptr;
    // Under the field list: that the fields are being listed, or why they
    // are not those the query gives now.
    QLabel* fieldsNote = nullptr;
    QCheckBox* allFieldsCheck = nullptr;
    QCheckBox* includeTitlesCheck = nullptr;
    QCheckBox* appendCheck = nullptr;
    QCheckBox* blankIfZeroCheck = nullptr;
    QTextEdit* logView = nullptr;
    QProgressBar* progressBar = nullptr;
    QString database;
    QString table;
    QPointer<DatabaseBridge> bridge;
    QStringList columns;
    bool fieldsListed = false;
    bool isCustomQuery = false;
    QueryExport query;
    // The query is not read again and its tab does not hold its rows:
    // there is nothing to export, and the wizard does not go on.
    bool exportRefused = false;
    QLabel* timeLabel = nullptr;
    QTimer* elapsedTimer = nullptr;
    QElapsedTimer elapsedClock;

    std::shared_ptr<ExportTask> task;
    TaskControl* tasks = nullptr;
};
