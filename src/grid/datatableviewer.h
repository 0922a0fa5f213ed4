#pragma once

#include <QList>
#include <QModelIndexList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QWidget>

class DatabaseBridge;
class EditableSqlModel;
class QComboBox;
class QLabel;
class QLineEdit;
class QShortcut;
class QTableView;
class QToolButton;

// The work tab of one table: a paged grid of its rows with a top bar
// (tools, search) and a bottom bar (editing, paging). The constructor only
// builds the widgets; nothing reaches the server before the first show.
class DataTableViewer : public QWidget
{
    Q_OBJECT

public:
    struct ColumnTypeEntry
    {
        QString columnType; // COLUMN_TYPE text, such as varchar(255)
    };

    DataTableViewer(const QString& database, const QString& table, DatabaseBridge* bridge,
                    QWidget* parent = nullptr);
    ~DataTableViewer() override;

    QString databaseName() const { return database; }
    QString tableName() const { return table; }

public slots:
    void reloadTheme();

signals:
    void queryExecuted(QString sql);
    void statusMessage(QString message, int timeout = 0);
    void tableMetadataChanged(QString db, QString table);

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QWidget* buildTopBar();
    QWidget* buildBottomBar();
    QWidget* buildLoadingOverlay();
    void setupShortcuts();
    QToolButton* makeTopBarButton(const QString& label, const QString& iconFile);
    QToolButton* makeBottomBarButton(const QString& toolTip, const QString& iconPath);

    void showLoadingOverlay();
    void hideLoadingOverlay();
    void positionLoadingOverlay();
    void applyLoadingOverlayStyle();

    // Esc: an open cell editor closes without writing; otherwise the grid
    // takes the focus.
    void handleEscape();
    void focusSearch();
    // The transfer wizards for this tab's table, run modally.
    void onExportWizardClicked();
    void onImportWizardClicked();
    // "Dump SQL File": the table as an SQL script, one dump at a time.
    void dumpTable();

    bool initialLoadStarted = false;
    int loadRequestId = 0;
    QList<ColumnTypeEntry> columnTypes;
    QTableView* tableView = nullptr;
    EditableSqlModel* model = nullptr;
    QLineEdit* searchEdit = nullptr;
    QWidget* topBar = nullptr;
    QWidget* bottomBar = nullptr;
    QComboBox* pageSizeCombo = nullptr;
    QString database;
    QString table;
    QPointer<DatabaseBridge> bridge;
    int currentPage = 1;
    int pageSize = 1000;
    qint64 totalRows = 0;
    QString sortColumn;
    int sortOrder = 0;
    bool sortEnabled = false;
    QStringList primaryKeys;
    QStringList autoIncrementColumns;
    QLineEdit* pageEdit = nullptr;
    QWidget* loadingOverlay = nullptr;
    QToolButton* firstPageButton = nullptr;
    QToolButton* previousPageButton = nullptr;
    QToolButton* nextPageButton = nullptr;
    QToolButton* lastPageButton = nullptr;

    QToolButton* exportButton = nullptr;
    QToolButton* importButton = nullptr;
    QToolButton* dumpButton = nullptr;
    QToolButton* refreshButton = nullptr;
    QToolButton* addRowButton = nullptr;
    QToolButton* deleteRowButton = nullptr;
    QToolButton* applyButton = nullptr;
    QToolButton* discardButton = nullptr;
    QToolButton* refreshDataButton = nullptr;
    QLabel* rowsLabel = nullptr;
    QShortcut* deleteShortcut = nullptr;
};
