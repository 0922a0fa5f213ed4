/*
 * Reads max_allowed_packet and sizes statements to it; a limit of 0 or less means unknown.
 */
#include "sql/packetlimit.h"

#include "core/serversession.h"

namespace PacketLimit {

qint64 read(ServerSession* session)
{
    return qMax<qint64>(0, session->executeScalar(QStringLiteral("SELECT @@max_allowed_packet")).toLongLong());
}

qint64 statementBytes(qint64 limit, qint64 preferred)
{
    if (limit <= 0)
        return preferred;
    // For example, a limit of 65536 gives 64512, and a limit of 1500 is raised to 1024.
    return qBound<qint64>(1024, limit - 1024, preferred);
}

bool refuses(qint64 limit, qint64 bytes)
{
    return limit > 0 && bytes + 1 > limit;
}

} // namespace PacketLimit
