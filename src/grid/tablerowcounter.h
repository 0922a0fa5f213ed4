#pragma once

#include <QObject>
#include <QString>

#include <memory>

class DatabaseBridge;

// Counts a table's rows beside the data tab's own work. A COUNT(*) of a
// large table takes seconds; on a side connection of the bridge it holds
// up no page, refresh or sort of the tab. Only when the server refuses one
// more connection does it run on the program's session
// (DatabaseBridge::executeBesideProgramSync). Each start()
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
    bool isRunning() const { return m_current != nullptr; }

signals:
    // The exact number of rows, for the latest start() only.
    void countReady(qint64 rows);

private:
    struct Run;
    std::shared_ptr<Run> m_current;
};
