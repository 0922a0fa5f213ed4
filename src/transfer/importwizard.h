#pragma once

#include "transfer/importtask.h"

#include <QDialog>
#include <QPointer>
#include <QStringList>

class DatabaseBridge;
class TaskControl;
class QIcon;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QProgressBar;
class QPushButton;
class QStackedWidget;
class QTableWidget;
class QTextEdit;

// What DESCRIBE says of one column of the import's table.
struct ImportColumnInfo
{
    QString name;
    bool nullable = false;
    bool hasDefault = false;
    QString defaultValue;
    bool autoIncrement = false;
};

// The import wizard: rows of a CSV file, a JSON array or an Excel sheet
// into one existing table, in four steps (source, configuration, column
// mapping, progress). The import runs on the pool in one transaction and
// can be stopped: Cancel during the run, or closing the wizard, stops it and
// rolls it back. exec() returns Accepted only through "Done".
class ImportWizard : public QDialog
{
    Q_OBJECT

public:
    ImportWizard(const QString& database, const QString& table, DatabaseBridge* bridge, QWidget* parent = nullptr);
    ~ImportWizard() override;

public slots:
    // Stops a running import and closes once it has ended; else closes.
    void reject() override;

private slots:
    void onNextClicked();
    void onBackClicked();
    void onBrowseClicked();
    void onFormatChanged();
    void onStartImport();
    void reloadTheme();

private:
    void setupUi();
    QWidget* createSourcePage();
    QWidget* createConfigPage();
    QWidget* createMappingPage();
    QWidget* createProgressPage();
    void addStepItem(const QString& text, const QString& iconPath);
    void updateStepFonts();
    QString dialogStyleSheet() const;
    void advanceStep(int step);
    void showStep(int next);
    void scanJsonMembers();
    void loadTargetColumns();
    void showTargetColumns(const QueryResult& result);
    void loadSourceHeaders();
    void rebuildMapping();
    void loadExcelSheets();
    void autoDetectDelimiter(QComboBox* combo, const QString& path);
    void startImport();
    void showImportSummary(const ImportOutcome& outcome);
    void setNextTarget(void (ImportWizard::*slot)());
    void showSpinner(const QIcon& icon);
    bool isRunning() const;

    QStackedWidget* pages = nullptr;
    QListWidget* stepList = nullptr;
    QPushButton* backButton = nullptr;
    QPushButton* nextButton = nullptr;
    QPushButton* cancelButton = nullptr;
    QLineEdit* pathEdit = nullptr;
    QComboBox* formatCombo = nullptr;
    QWidget* csvOptions = nullptr;
    QComboBox* delimiterCombo = nullptr;
    QWidget* sheetOptions = nullptr;
    QComboBox* sheetCombo = nullptr;
    QTableWidget* mappingTable = nullptr;
    QLabel* generatedNote = nullptr; // names the columns the mapping leaves out
    QLabel* progressLabel = nullptr;
    QProgressBar* progressBar = nullptr;
    QTextEdit* logView = nullptr;
    QString database;
    QString table;
    QPointer<DatabaseBridge> bridge;
    QList<ImportColumnInfo> targetColumnInfos;
    QStringList targetColumns;
    QStringList sourceHeaders;
    QString pythonPath;
    QString delimiterDetectedFor; // the file whose delimiter was proposed
    bool mappingBuilt = false;      // the mapping table was filled once
    TaskControl* tasks = nullptr;
};
