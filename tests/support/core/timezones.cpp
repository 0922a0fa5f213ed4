/*
 * Makes sure the test server knows a named time zone, loading it from the system's zone files with
 * mariadb-tzinfo-to-sql only when it is missing. The check and the load run under a named server
 * lock, so test programs sharing the server do them one at a time. A scope guard releases the lock
 * on every return once it is taken.
 */
#include "timezones.h"

#include "testserver.h"

#include <QProcess>
#include <QScopeGuard>

namespace PelvorTest {

bool loadTimeZone(const QString& name, QString* error)
{
    AdminConnection admin(QStringLiteral("mysql"));
    if (!admin.isOpen()) {
        *error = admin.error();
        return false;
    }
    // Test programs run side by side on one server: two loading the same
    // zone at once would both insert its name, and the second would fail.
    if (admin.scalar(QStringLiteral("SELECT GET_LOCK('pelvor-test-time-zones', 120)")) != "1") {
        *error = QStringLiteral("the time-zone tables stayed busy: ") + admin.error();
        return false;
    }
    const auto unlock = qScopeGuard(
        [&admin] { admin.scalar(QStringLiteral("SELECT RELEASE_LOCK('pelvor-test-time-zones')")); });
    const QString known = QStringLiteral("SELECT COUNT(*) FROM time_zone_name WHERE Name = '%1'").arg(name);
    // Checked only after the lock is held, so a load another program finished while this one
    // waited is seen and not repeated.
    if (admin.scalar(known) != "0")
        return true;

    QProcess converter;
    converter.start(QStringLiteral("mariadb-tzinfo-to-sql"),
                    {QStringLiteral("/usr/share/zoneinfo/") + name, name});
    // Waits up to a minute; a timeout, a crash or a nonzero exit all fail, with the tool's stderr
    // added to the error.
    if (!converter.waitForFinished(60000) || converter.exitStatus() != QProcess::NormalExit
        || converter.exitCode() != 0) {
        *error = QStringLiteral("mariadb-tzinfo-to-sql failed: ") + converter.errorString()
                 + QString::fromLocal8Bit(converter.readAllStandardError());
        return false;
    }
    if (!admin.exec(QString::fromUtf8(converter.readAllStandardOutput()))) {
        *error = admin.error();
        return false;
    }
    // Checked again because running the script without an error does not by itself show that the
    // name row is there.
    if (admin.scalar(known) == "0") {
        *error = QStringLiteral("the zone %1 is still unknown to the server").arg(name);
        return false;
    }
    return true;
}

} // namespace PelvorTest
