#pragma once

#include "core/queryresult.h"
#include "schema/altertablescript.h"
#include "schema/columndefinition.h"

#include <QFutureWatcher>
#include <QList>
#include <QPoint>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QWidget>

class DatabaseBridge;
class DesignerFieldsTab;
class DesignerForeignKeysTab;
class DesignerIndexesTab;
class DesignerInfoList;
class DesignerInfoText;
class DesignerOptionsTab;
class QTabWidget;
class QToolButton;

// The work tab in which the user edits the structure of one existing table:
// its columns, secondary indexes, foreign keys and options. It is the frame
// around one tab class each (Fields, Indexes, Foreign Keys, Options), which
// keep the structure as last loaded and the user's copy of it: the frame
// loads the structure into them, builds Save's statement from what they
// read, marks its tab "* " while the copy differs and shows what the table
// holds besides and the statement Save would send.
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
    // The tabs' actions under the names the tool bar and the tests use.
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
    // Deleted columns take their indexes and foreign keys along.
    void dropIndexesAndKeysOn(const QSet<QString>& columns);

private:
    void setModified(bool value);
    // An edit of any part: the mark and the SQL preview follow whether the
    // design still differs from the table as loaded.
    void designEdited();
    void refreshDesignState();
    void refreshSqlPreview(const AlterTableScript& script);
    void setupUi();
    QToolButton* makeToolButton(const QString& text, const QString& iconFile, const QString& toolTip);
    QWidget* makeSeparator();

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

    bool modified = false;
    bool loading = false;
    QString database;
    QString table;
    QPointer<DatabaseBridge> bridge;
    QWidget* toolbar = nullptr;
    DesignerFieldsTab* fieldsTab = nullptr;
    DesignerIndexesTab* indexesTab = nullptr;
    DesignerForeignKeysTab* foreignKeysTab = nullptr;
    // The options load found the table: only then do the options take part
    // in Save.
    bool optionsLoaded = false;
    DesignerOptionsTab* optionsTab = nullptr;

    QTabWidget* tabs = nullptr;
    DesignerInfoList* checksList = nullptr;
    DesignerInfoList* triggersList = nullptr;
    DesignerInfoText* commentView = nullptr;
    DesignerInfoText* sqlPreview = nullptr;
    QWidget* sqlPreviewPage = nullptr;
    bool firstLoadScheduled = true;
    int pendingLoads = 0;
};
