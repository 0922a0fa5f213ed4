#pragma once

#include "core/queryresult.h"
#include "schema/altertablerun.h"
#include "schema/altertablescript.h"
#include "schema/columndefinition.h"
#include "schema/foreignkeydefinition.h"

#include <QFutureWatcher>
#include <QList>
#include <QMap>
#include <QPoint>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QWidget>

class ConnectionReturnWatch;
class DatabaseBridge;
class DesignerFieldsTab;
class DesignerForeignKeysTab;
class DesignerIndexesTab;
class DesignerInfoList;
class DesignerInfoText;
class DesignerOptionsTab;
class ServerOperation;
class QLabel;
class QPushButton;
class QTabWidget;
class QToolButton;

// The columns as one load read them.
struct ColumnLoad
{
    QList<ColumnDefinition> columns;
    // The connection was lost and is not back: nothing was read.
    bool connectionLost = false;
    // What could not be read on a working connection: the table (the
    // columns are then empty), or only the details behind the grid.
    QString error;
};

// The work tab in which the user edits the structure of one existing table:
// its columns, secondary indexes, foreign keys and options. It is the frame
// around one tab class each (Fields, Indexes, Foreign Keys, Options), which
// keep the structure as last loaded and the user's copy of it: the frame
// loads the structure into them, builds Save's statement from what they
// read, marks its tab "* " while the copy differs and shows what the table
// holds besides and the statement Save would send.
//
// Save waits for the connection off the GUI thread: the window goes on
// while it runs, and the design cannot be edited until it ends. After a
// lost connection the designer reads the table again once the connection is
// back, and says so until then; a foreign key that a save dropped and could
// not add again is named, and its old definition kept as an unsaved row.
class TableDesigner : public QWidget
{
    Q_OBJECT

public:
    // Builds the widgets; the structure loads on the pool after a zero-delay
    // timer, so the constructor never waits for the server.
    TableDesigner(const QString& database, const QString& table, DatabaseBridge* bridge, QWidget* parent = nullptr);

    bool isModified() const;
    // True from construction until every load started so far has been
    // applied, and while a read waits for the connection to come back.
    bool hasPendingLoads() const;

    QString databaseName() const { return database; }
    QString tableName() const { return table; }

    // What Save would send for the design as it stands.
    AlterTableScript buildSaveScript() const;

    // A save is on its way to the server.
    bool isSaving() const { return saving; }
    // The connection was lost: the table is read again once it is back.
    bool isWaitingForConnection() const { return waitingForConnection; }
    // Some part of the table's structure could not be read by the last
    // load: nothing can be saved until it is read again.
    bool hasUnreadParts() const { return !unreadParts.isEmpty(); }

signals:
    void schemaUpdated(QString tableName);
    // Each save that was started ends with this; `saved` when the server
    // made the change.
    void saveFinished(bool saved);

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
    void onColumnsLoaded(QFutureWatcher<ColumnLoad>* watcher);
    void loadIndexes();
    void onIndexesLoaded(QFutureWatcher<QueryResult>* watcher);
    void loadForeignKeys();
    void onForeignKeysLoaded(QFutureWatcher<QueryResult>* watcher);
    void loadCollations();
    void loadTableOptions();
    void onTableOptionsLoaded(QFutureWatcher<QueryResult>* watcher);
    void loadTableExtras();
    void finishLoad();

    void finishSave(const AlterTableScript& script, const QList<ForeignKeyDefinition>& droppedKeys,
                    const AlterTableRunResult& run);
    void setSaving(bool value);
    // While a save runs: what it waits for, and its Stop once it is slow.
    void showSaveProgress();
    void showNotice(const QString& text);
    // A part of the structure was read (`error` empty) or could not be.
    void noteRead(const QString& part, const QString& error);
    // The parts the last load could not read, with Read Again; nothing
    // when every part was read.
    void showReadState();
    QString unreadPartsText() const;
    // Waits for the connection, then reads the table again.
    void readAgainWhenConnected();
    // After a read: the foreign keys a save dropped that the table lacks
    // come back as unsaved rows, and the user hears of them.
    void reportLostForeignKeys();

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

    QToolButton* saveButton = nullptr;
    QWidget* noticeBar = nullptr;
    QLabel* notice = nullptr;
    QPushButton* stopSaveButton = nullptr;
    QPushButton* readAgainButton = nullptr;
    // The parts of the structure (by their name in the notice) that the
    // last load of each could not read, with the reason.
    QMap<QString, QString> unreadParts;
    // The save's run on the program's session, its look and its stop.
    ServerOperation* saveWrite = nullptr;
    bool saveSlow = false;
    ConnectionReturnWatch* connectionWatch = nullptr;
    bool saving = false;
    bool waitingForConnection = false;
    // Foreign keys a save dropped on their own whose fate the next complete
    // read tells, with what the user hears then.
    QList<ForeignKeyDefinition> keysToCheck;
    QString keysToCheckContext;
};
