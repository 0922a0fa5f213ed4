#pragma once

#include "schema/altertablescript.h"
#include "core/queryresult.h"
#include "schema/columndefinition.h"
#include "schema/foreignkeydefinition.h"
#include "schema/indexdefinition.h"
#include "schema/tableoptions.h"

#include <QFutureWatcher>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

class DatabaseBridge;
class DesignerInfoList;
class DesignerInfoText;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QTabWidget;
class QTableWidget;
class QToolButton;

// The work tab in which the user edits the structure of one existing table:
// its columns, secondary indexes, foreign keys and options. It keeps the
// structure as last loaded from the server, lets the user change a copy of
// it in grids and forms, and marks its tab "* " while the copy differs.
class TableDesigner : public QWidget
{
    Q_OBJECT

public:
    // Builds the widgets; the structure loads on the pool after a zero-delay
    // timer, so the constructor never waits for the server.
    TableDesigner(const QString& database, const QString& table, DatabaseBridge* bridge, QWidget* parent = nullptr);

    bool isModified() const;
    // True from construction until every load started so far has been
    // applied.
    bool hasPendingLoads() const;

    QString databaseName() const { return database; }
    QString tableName() const { return table; }

    // What Save would send for the design as it stands.
    AlterTableScript buildSaveScript() const;

signals:
    void schemaUpdated(QString tableName);

public slots:
    void saveChanges();
    void reloadTheme();

private slots:
    void addColumn();
    void insertColumn();
    void removeColumn();
    void togglePrimaryKey();
    void moveColumnUp();
    void moveColumnDown();
    void showContextMenu(QPoint pos);
    void duplicateColumn();
    void onCurrentRowChanged(int row);
    void updateSelectedColumnProperty();
    void addIndexRow();
    void removeIndexRow();
    void editIndexFields(int row);
    void addForeignKey();
    void removeForeignKeyRow();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void setModified(bool value);
    // An edit of any part: the mark and the SQL preview follow whether the
    // design still differs from the table as loaded.
    void designEdited();
    void refreshDesignState();
    void refreshSqlPreview(const AlterTableScript& script);
    void setupUi();
    QWidget* setupFieldsTab();
    void setupColumnRow(int row);
    // The Decimals and Virtual cells of a row offer only what its type and
    // its column take.
    void updateRowCells(int row);
    // A length typed as "precision,scale" for a type with a scale.
    void splitTypedScale(int row);
    // The row's column as loaded; null for a new row.
    const ColumnDefinition* loadedColumn(int row) const;
    void copyColumnRow(int source, int target);
    void setKeyCell(int row, bool key);
    QWidget* makeCheckCell(bool checked);
    QToolButton* makeToolButton(const QString& text, const QString& iconFile, const QString& toolTip);
    QWidget* makeSeparator();

    void setupIndexesTab(QWidget* page);
    void setupForeignKeysTab(QWidget* page);
    void setupOptionsTab(QWidget* page);
    QComboBox* makeActionCombo(const QString& initial = QString());
    QLineEdit* indexFieldsEditor(int row) const;

    void startLoads();
    void reloadStructure();
    void loadColumns();
    void onColumnsLoaded(QFutureWatcher<QList<ColumnDefinition>>* watcher);
    void loadIndexes();
    void onIndexesLoaded(QFutureWatcher<QueryResult>* watcher);
    void loadForeignKeys();
    void onForeignKeysLoaded(QFutureWatcher<QueryResult>* watcher);
    void loadTableOptions();
    void onTableOptionsLoaded(QFutureWatcher<QueryResult>* watcher);
    void loadTableExtras();
    void finishLoad();

    // The Options form.
    void applyTableOptions(const TableOptions& options);
    TableOptions readOptionsForm() const;
    void fillCharsets(const QString& wanted);
    void fillCollations(const QString& charset, const QString& wanted);
    QStringList queryCollations(const QString& charset);
    static void setComboValue(QComboBox* combo, const QString& value);
    void onCharsetChanged(int index);

    // The working copies of the index and foreign-key rows.
    QList<IndexDefinition> indexRows() const;
    QList<ForeignKeyDefinition> foreignKeyRows() const;

    // The working copy of one column as its grid row holds it.
    ColumnDefinition columnFromRow(int row) const;
    QString typeText(int row) const;
    bool checkCellState(int row, int column) const;
    void setCheckCellState(int row, int column, bool checked);

    bool modified = false;
    bool loading = false;
    QString database;
    QString table;
    QPointer<DatabaseBridge> bridge;
    QWidget* toolbar = nullptr;
    QTableWidget* columnGrid = nullptr;
    QComboBox* defaultValueCombo = nullptr;
    QCheckBox* autoIncrementCheck = nullptr;
    QCheckBox* unsignedCheck = nullptr;
    QCheckBox* zerofillCheck = nullptr;
    bool syncingDetails = false;
    QList<ColumnDefinition> originalColumns;
    QList<IndexDefinition> originalIndexes;
    QTableWidget* indexGrid = nullptr;
    QList<ForeignKeyDefinition> originalForeignKeys;
    QTableWidget* foreignKeyGrid = nullptr;
    TableOptions originalOptions;
    bool optionsLoaded = false;
    QComboBox* engineCombo = nullptr;
    QComboBox* charsetCombo = nullptr;
    QComboBox* collationCombo = nullptr;
    QLineEdit* autoIncrementEdit = nullptr;

    QTabWidget* tabs = nullptr;
    DesignerInfoList* checksList = nullptr;
    DesignerInfoList* triggersList = nullptr;
    DesignerInfoText* commentView = nullptr;
    DesignerInfoText* sqlPreview = nullptr;
    QWidget* sqlPreviewPage = nullptr;
    bool firstLoadScheduled = true;
    int pendingLoads = 0;
};
