#pragma once

#include <QString>
#include <QStringList>

#include <atomic>

// The member names of the objects of a JSON import file, for the column
// mapping: those of every object, read through the file on a worker thread,
// so that a member the first objects leave out (the export leaves out a
// NULL) is offered too. The reading stops early once each of the table's
// columns has a name that matches it (see importHeaderMatches), since no
// later name could be offered for more. The names come sorted, as the
// objects' keys are listed. requestStop() may be called from any thread.
class JsonMemberScan
{
public:
    JsonMemberScan(QString path, QStringList columns);

    QStringList run();
    void requestStop() { m_stop.store(true, std::memory_order_relaxed); }

private:
    QString m_path;
    QStringList m_columns;
    std::atomic<bool> m_stop{false};
};

// Whether the mapping proposes a source column of that name for a table's
// column: the same name in any letter case, or blanks in the name (runs of
// them made one) for underscores.
bool importHeaderMatches(const QString& header, const QString& column);
