/*
 * Each channel tries to open a side connection only once. A success is kept in m_side. A failure
 * is kept either as a refusal (a connection limit, also noted on the endpoint for its other
 * channels) or as an error text. run() uses that state to choose between the side connection,
 * reporting the saved error, and an idle session.
 */
#include "besidechannel.h"

#include "sessionendpoint.h"
#include "sideconnection.h"

BesideChannel::BesideChannel(std::shared_ptr<SessionEndpoint> endpoint, const ServerSession* busy,
                             const QString& schema)
    : m_endpoint(std::move(endpoint))
    , m_busy(busy)
    , m_schema(schema)
{
}

BesideChannel::~BesideChannel() = default;

bool BesideChannel::openSide()
{
    if (m_side)
        return true;
    if (m_refused || !m_openError.isEmpty())
        return false;
    if (m_endpoint->sideConnectRefused()) {
        m_refused = true;
        return false;
    }
    auto side = std::make_unique<SideConnection>(m_endpoint->sideTarget(m_schema));
    if (side->isOpen()) {
        m_side = std::move(side);
        return true;
    }
    // After a limit refusal both fields are set; run() then goes to idle sessions and does not
    // report this text.
    m_openError = side->errorText();
    if (side->refusedForLimit()) {
        m_refused = true;
        m_endpoint->noteSideConnectRefused();
    }
    return false;
}

QueryResult BesideChannel::run(const QByteArray& statement)
{
    QueryResult result;
    if (openSide())
        return m_side->query(statement);
    if (!m_refused) {
        // The server was not reached: nothing to borrow either, and a
        // channel does not knock twice.
        result.error = m_openError;
        return result;
    }
    // runOnIdleSession is given m_busy so that session is passed over; it returns false when no
    // other session is idle.
    if (!m_endpoint->runOnIdleSession(statement, m_busy, &result)) {
        result.error = QStringLiteral("The server refuses another connection, and no session of this connection "
                                      "is free to send the statement.");
    }
    return result;
}

unsigned long BesideChannel::sideConnectionId() const
{
    return m_side ? m_side->serverId() : 0;
}
