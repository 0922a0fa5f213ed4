#pragma once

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
// profile's user, opening `schema` when not empty. False when the server
// refused, the connect timed out, or `cancelled` answered true meanwhile.
bool open(st_mysql* mysql, const SessionEndpoint::Route& route, const ConnectionInfo& profile,
          const QByteArray& schema, const std::function<bool()>& cancelled);

} // namespace ClientConnect
