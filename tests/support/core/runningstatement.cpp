/*
 * Polls the server's process list every 10 ms until a thread whose INFO text equals the statement
 * exactly appears, and returns its ID. Returns a null array once the deadline passes.
 */
#include "runningstatement.h"

#include "testserver.h"

#include "sqltext/sqlquoting.h"

#include <QDeadlineTimer>
#include <QThread>

namespace PelvorTest {

QByteArray waitForRunningStatement(AdminConnection& admin, const QString& statement, int timeoutMs)
{
    const QString lookup = QStringLiteral("SELECT ID FROM information_schema.PROCESSLIST WHERE INFO = %1")
                               .arg(sqlNameLiteral(statement));
    QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        const QByteArray id = admin.scalar(lookup);
        if (!id.isNull())
            return id;
        QThread::msleep(10);
    }
    return QByteArray();
}

} // namespace PelvorTest
