#pragma once

#include "testserver.h"

#include <QByteArray>
#include <QString>

namespace PelvorTest {

// True when the test program runs alone on the test server (ctest's
// RUN_SERIAL with PELVOR_TEST_ALONE set): only then may it change what
// every new session of the server starts with.
bool runsAlone();

// A global variable of the test server set to `value` (SQL text: a literal
// or a number) for the life of the object, then put back as it was. Every
// session opened meanwhile starts with it, in whatever test: only for a
// test that runsAlone().
class ServerGlobal
{
public:
    ServerGlobal(const QString& name, const QString& value);
    ~ServerGlobal();

    ServerGlobal(const ServerGlobal&) = delete;
    ServerGlobal& operator=(const ServerGlobal&) = delete;

    bool isSet() const { return m_set; }
    QString error() const { return m_admin.error(); }

private:
    AdminConnection m_admin;
    QString m_name;
    QByteArray m_before;
    bool m_set = false;
};

} // namespace PelvorTest

// Skips a test that changes the server's globals unless it runs alone, as
// the ctest entry `alone` (see tests.cmake) runs it.
#define PELVOR_REQUIRE_ALONE(alone)                                                       \
    do {                                                                                  \
        if (!PelvorTest::runsAlone())                                                     \
            QSKIP("changes the test server's globals: runs alone, as " alone);           \
    } while (false)
