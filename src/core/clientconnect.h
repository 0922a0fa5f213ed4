#pragma once

#include "clientoptions.h"
#include "connectioninfo.h"
#include "sessionendpoint.h"

#include <QByteArray>

#include <functional>

struct st_mysql;

// How every session of the program logs in: mysql_real_connect driven step
// by step on the calling thread, so that a cancel ends it at once instead of
// after the connect time-out.
namespace ClientConnect {

// Connects `mysql` (initialised, its options applied) along `route` as the
// profile's user, opening `schema` when not empty, taking `statements` to a
// text. False when the server refused, the connect timed out, or
// `cancelled` answered true meanwhile.
bool open(st_mysql* mysql, const SessionEndpoint::Route& route, const ConnectionInfo& profile,
          const QByteArray& schema, StatementsPerText statements, const std::function<bool()>& cancelled);

// Waits up to `timeoutMs` (-1: without limit) for the socket events the
// client library asked for (MYSQL_WAIT_READ, _WRITE, _EXCEPT) and returns
// those that occurred, 0 when none did. An error or hang-up is returned as
// the awaited events: the library then meets the failure itself.
int waitForSocket(qintptr socket, int wanted, int timeoutMs);

} // namespace ClientConnect
