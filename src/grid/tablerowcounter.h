#pragma once

#include <QObject>
#include <QString>


class DatabaseBridge;
class ServerOperation;

// Counts a table's rows beside the data tab's own work. A COUNT(*) of a
// large table takes seconds: it runs on a side connection of the bridge,
// where it holds up no page, refresh or sort of the tab; only when the
// server refuses one more connection does it run on the program's session,
// and there it waits for no other session's lock (the server refuses the
// wait and no count comes) (ServerOperation::runBeside). Each start()
// replaces the count before it: only the latest count reports, and stop()
// (also the destructor) ends a count still running on the server.
class TableRowCounter : public QObject
{
    Q_OBJECT

public:
    explicit TableRowCounter(QObject* parent = nullptr);
    ~TableRowCounter() override;

    // Starts counting `database`.`table`; false when the bridge is closing.
    bool start(DatabaseBridge* bridge, const QString& database, const QString& table);
    void stop();
    bool isRunning() const;

signals:
    // The exact number of rows, for the latest start() only.
    void countReady(qint64 rows);

private:
    ServerOperation* m_operation;
};
