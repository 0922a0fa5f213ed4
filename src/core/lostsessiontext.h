#pragma once

#include <QString>

// What the user is told when the user's session was lost, and with it what
// the user had left there.
namespace LostSessionText {

// For the statement that met the loss: the library's text `lostText`, then
// what went with the session: a transaction that was open (`transaction`),
// or one whose COMMIT was out (`commitOut`), else the session's settings,
// temporary tables and table locks. A read for the user (`reading`: a
// stream, a proven read) says nothing was read again.
QString metTheLoss(const QString& lostText, bool transaction, bool commitOut, bool reading = false);

// For a statement after a loss inside a transaction, until ROLLBACK: a
// COMMIT (`commit`) or any other statement, after a transaction that was
// open or one whose COMMIT was out (`commitOut`).
QString refusedAfterLostTransaction(bool commitOut, bool commit);

// For the first statement on a new session, when another user of the
// session met the loss: it was not run.
QString toldLater();

} // namespace LostSessionText
