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
// the fields of the query's last run in the tab are taken when the tab
// handed them, and the fields page says so either way.
class ExportDialog : public QDialog
{
    Q_OBJECT

public:
    ExportDialog(const QString& database, const QString& table, DatabaseBridge* bridge, QWidget* parent = nullptr);
    ExportDialog(DatabaseBridge* bridge, const QString& query, QWidget* parent = nullptr);
    // A query that runs in `queryDatabase` (its unqualified names read
    // there), whichever database the connection has chosen meanwhile;
    // `runColumns`: the columns its last run gave, for when they cannot be
    // listed again (empty when not known).
    ExportDialog(DatabaseBridge* bridge, const QString& query, const QString& queryDatabase,
                 const QStringList& runColumns, QWidget* parent = nullptr);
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
    QString customQuery;
    QString queryDatabase;
    // The columns the query's last run in the tab gave (empty when not
    // known): the fields when they cannot be listed again.
    QStringList runColumns;
    QLabel* timeLabel = nullptr;
    QTimer* elapsedTimer = nullptr;
    QElapsedTimer elapsedClock;

    std::shared_ptr<ExportTask> task;
    TaskControl* tasks = nullptr;
};
