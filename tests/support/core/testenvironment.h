#pragma once

#include <QString>
#include <QTemporaryDir>

namespace PelvorTest {

// Points HOME and the XDG folders at a private temporary folder for the
// whole test process, so no test reads or writes a real profile or setting.
// Made before the application object.
class TestEnvironment
{
public:
    TestEnvironment();

    QString homePath() const;

private:
    QTemporaryDir m_home;
};

} // namespace PelvorTest
