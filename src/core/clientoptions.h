#pragma once

#include <QString>

struct st_mysql;

// What every client connection of the program is opened with, the bridge's
// own and its side connections alike: utf8mb4 for the handshake, a connect
// time-out, no automatic reconnect, and only login methods that never send
// the password in clear text. Each kind of connection then sets its
// session's character set itself, in as few round trips as it can.
void applyClientOptions(st_mysql* mysql);

// The login methods a connection may use: those that prove the password
// without sending it (or use no password at all). The clear-text method and
// the "dialog" method (which sends what it is given as it is) are left out,
// so a server, or anything posing as one, that asks for them gets nothing.
const char* allowedAuthPlugins();

// The text of a failed connect on `mysql`: "Connection error: " and the
// client library's error, with the reason spelt out when the server asked
// for a login method that would have sent the password in clear text.
QString connectFailureText(st_mysql* mysql);
