#pragma once

#include <QByteArray>
#include <QString>

namespace PelvorTest {

class AdminConnection;

// The id of the server thread running exactly `statement`, seen through
// `admin`'s connection, waited for; null when none ran it in time.
QByteArray waitForRunningStatement(AdminConnection& admin, const QString& statement, int timeoutMs = 10000);

} // namespace PelvorTest
