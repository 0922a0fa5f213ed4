#pragma once

#include "transfer/exporttask.h"

#include <QDialog>
#include <QElapsedTimer>
#include <QPointer>
#include <QStringList>

#include <memory>

class DatabaseBridge;
class TaskControl;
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
class ExportDialog : public QDialog
{
    Q_OBJECT

public:
    ExportDialog(const QString& database, const QString& table, DatabaseBridge* bridge, QWidget* parent = nullptr);
    ExportDialog(DatabaseBridge* bridge, const QString& query, QWidget* parent = nullptr);
    // A query that runs in `queryDatabase` (its unqualified names read
    // there), whichever database the connection has chosen meanwhile.
    ExportDialog(DatabaseBridge* bridge, const QString& query, const QString& queryDatabase,
                 QWidget* parent = nullptr);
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
    bool isCustomQuery = false;
    QString customQuery;
    QString queryDatabase;
    QLabel* timeLabel = nullptr;
    QTimer* elapsedTimer = nullptr;
    QElapsedTimer elapsedClock;

    std::shared_ptr<ExportTask> task;
    TaskControl* tasks = nullptr;
};
