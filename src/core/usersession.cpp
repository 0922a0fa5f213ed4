#include "usersession.h"

#include "eventdrivenquery.h"

UserSession::UserSession(Kind kind, std::shared_ptr<SessionEndpoint> endpoint)
    // The user's text may hold any number of statements.
    : ServerSession(kind == Kind::Shared ? Role::User : Role::Task, std::move(endpoint), StatementStop(),
                    StatementsPerText::Several)
{
    m_usersMode = true;
}

QueryResult UserSession::executeNativeQuerySync(const UserSql& sql)
{
    return nativeQuery(sql.m_text.toUtf8(), sql.m_text, true);
}

QueryResult UserSession::executeNativeQueryInDatabaseSync(const QString& database, const UserSql& sql,
                                                         const StatementStop& stop)
{
    return queryInDatabase(database, sql.m_text.toUtf8(), sql.m_text, false, true, stop);
}

std::optional<QFuture<QueryResult>> UserSession::sendNativeQueryInDatabase(const QString& database,
                                                                       const UserSql& sql,
                                                                       const StatementStop& stop,
                                                                       std::function<void()> done)
{
    return EventDrivenQuery::start(this, database, sql.m_text.toUtf8(), sql.m_text, true, stop, std::move(done));
}

QueryResult UserSession::executeSingleStatementSync(const QString& database, const UserSql& sql,
                                                   const StatementStop& stop)
{
    return queryInDatabase(database, sql.m_text.toUtf8(), sql.m_text, true, true, stop);
}

UpdateOutcome UserSession::executeScriptInDatabaseSync(const QString& database, const UserSql& sql, int* completed)
{
    const QString shown = shownScript(sql.m_text);
    return runScript(sql.m_text.toUtf8(), &shown, completed, true, database);
}

QueryResult UserSession::executeProvenReadSync(const QString& database, const UserSql& sql, quint64 ranInState,
                                              bool noRows, const StatementStop& stop)
{
    return provenRead(database, sql.m_text.toUtf8(), sql.m_text, ranInState, noRows, stop);
}

qint64 UserSession::streamProvenRead(const QString& database, const UserSql& sql, quint64 ranInState,
                                     const RawHeaderCallback& onHeader, const RawRowCallback& onRow,
                                     QList<ColumnValueKind>* valueKinds, ReadRefusal* refusal, QString* errorText,
                                     const StatementStop& stop)
{
    return provenStream(database, sql.m_text.toUtf8(), ranInState, onHeader, onRow, valueKinds, refusal, errorText,
                        stop);
}

QueryResult UserSession::executeExplainSync(const QString& database, const UserSql& sql, const StatementStop& stop)
{
    return explainRead(database, sql.m_text.toUtf8(), QStringLiteral("EXPLAIN ") + sql.m_text, stop);
}

QVariant UserSession::timeZone()
{
    return executeScalar(QStringLiteral("SELECT @@SESSION.time_zone"));
}
