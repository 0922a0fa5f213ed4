#pragma once

#include <QString>

struct st_mysql;

// What every client connection of the program is opened with, the bridge's
// own and its side connections alike: utf8mb4 for the handshake, a connect
// time-out, no automatic reconnect, and only login methods that never send
// the password in clear text. Each kind of connection then sets its
// session's character set itself, in as few round trips as it can.
void applyClientOptions(st_mysql* mysql);

// What one text sent on a connection may hold. The user's sessions take
// several statements (a query tab's script, the routine wizard's code), and
// so does a task that runs the statements of a file, sent many to a text.
// Every other connection takes one: the server refuses a text that holds a
// second statement and runs none of it, so no slip in SQL the program built
// can leave a second statement behind.
enum class StatementsPerText {
    One,
    Several,
};

// The client flags a connection logs in with: affected rows count the rows
// a statement found (changed or not), and several statements to a text only
// where `statements` asks for them.
unsigned long clientConnectFlags(StatementsPerText statements);

// The login methods a connection may use: those that prove the password
// without sending it (or use no password at all). The clear-text method and
// the "dialog" method (which sends what it is given as it is) are left out,
// so a server, or anything posing as one, that asks for them gets nothing.
const char* allowedAuthPlugins();

// The text of a failed connect on `mysql`: "Connection error: " and the
// client library's error, with the reason spelt out when the server asked
// for a login method that would have sent the password in clear text.
QString connectFailureText(st_mysql* mysql);
