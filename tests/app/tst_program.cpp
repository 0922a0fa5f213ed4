#include "testmain.h"

#include "core/connectionmanager.h"

#include <QProcess>
#include <QRegularExpression>
#include <QSettings>

#include <csignal>

// The program as a user starts it: its own main, its own QML engine, the
// temporary profile folders of this test process.
class TestProgram : public QObject
{
    Q_OBJECT

private slots:
    void startsAndEndsCleanly_data();
    void startsAndEndsCleanly();
};

void TestProgram::startsAndEndsCleanly_data()
{
    QTest::addColumn<bool>("dark");
    QTest::newRow("dark theme") << true;
    QTest::newRow("light theme") << false;
}

void TestProgram::startsAndEndsCleanly()
{
    QFETCH(bool, dark);
    {
        QSettings settings(QStringLiteral("PelvorTeam"), QStringLiteral("Pelvor"));
        settings.setValue(QStringLiteral("ui/darkMode"), dark);
    }
    ConnectionInfo profile;
    profile.displayName = QStringLiteral("Stored");
    profile.host = QStringLiteral("db.example");
    profile.group = QStringLiteral("Prod");
    QVERIFY(ConnectionManager().saveConnections({profile}));

    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    program.setProcessEnvironment(env);
    program.start(QStringLiteral(PELVOR_PROGRAM_PATH), {});
    QVERIFY2(program.waitForStarted(10000), qPrintable(program.errorString()));

    // Still running after five seconds.
    QVERIFY2(!program.waitForFinished(5000), program.readAllStandardError().constData());
    QCOMPARE(program.state(), QProcess::Running);

    // A session's termination request closes it like the window's close.
    QCOMPARE(::kill(pid_t(program.processId()), SIGTERM), 0);
    QVERIFY(program.waitForFinished(30000));
    const QString errors = QString::fromLocal8Bit(program.readAllStandardError());
    // What the program printed is the only trace of a crash on the way out.
    QVERIFY2(program.exitStatus() == QProcess::NormalExit, qPrintable(errors));
    QVERIFY2(program.exitCode() == 0, qPrintable(errors));

    const QRegularExpression qmlError(QStringLiteral(
        R"(\.qml:\d+|\[QML\]|QML component error|Failed to create QML object|ReferenceError|TypeError|is not installed|module .* not)"));
    const QStringList lines = errors.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (const QString& line : lines)
        QVERIFY2(!qmlError.match(line).hasMatch(), qPrintable(line));
}

PELVOR_TEST_MAIN(TestProgram)
#include "tst_program.moc"
