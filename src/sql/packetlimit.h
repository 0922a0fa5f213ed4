#pragma once

#include <QtGlobal>

class ServerSession;

// What the server takes in one packet (max_allowed_packet), and the length
// of the statements the program builds for it: a statement goes in one
// packet with one byte before it, and one longer than the limit is refused
// (the server closes the connection).
namespace PacketLimit {

// The session's max_allowed_packet; 0 when it could not be read.
qint64 read(ServerSession* session);

// The longest statement to build: `preferred` at most, and a kilobyte short
// of what the server takes (`limit` 0 or less: not known).
qint64 statementBytes(qint64 limit, qint64 preferred);

// Whether a statement of `bytes` bytes is more than the server takes.
bool refuses(qint64 limit, qint64 bytes);

} // namespace PacketLimit
