#pragma once

#include <QList>
#include <QString>
#include <QVariant>

class ServerSession;

// After a write whose answers do not make its outcome certain (a table
// without transactions keeps what a failed unit wrote before, or even what
// its failing statement wrote before a trigger failed; a rollback may not
// undo everything), each row of the unit is looked up on the server: one
// SELECT of EXISTS probes per unit (more for a very long one), on the
// unit's session once the unit has ended.
namespace GridReadBack {

// What one row of the unit is looked up by. A condition is SQL with "?"
// placeholders for its values; an empty one is not asked.
struct Probe
{
    // Matches the row as the statement leaves it: an update's new values
    // at its key, an inserted row's values at its key.
    QString written;
    QList<QVariant> writtenParams;
    // Matches the row as it was: an update's row check, a deleted row's key.
    QString before;
    QList<QVariant> beforeParams;
};

struct Answer
{
    bool known = false; // false: the probe could not be asked
    bool written = false;
    bool before = false;
};

// One answer per probe. False, with the reason, when a statement failed:
// the probes it held (and those after it) stay unknown.
bool ask(ServerSession* session, const QString& target, const QList<Probe>& probes, QList<Answer>* answers,
         QString* error);

} // namespace GridReadBack
