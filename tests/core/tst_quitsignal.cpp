#include "testmain.h"

#include <QProcess>

#include <csignal>

// A termination signal cannot wait for a person: the first one asks the
// program to close as its window's title bar does (the question about the
// user's work shows, and the program ends when the window closes); a
// second one ends the program at once. Seen from outside, on a second
// process that runs the program's signal handling.
class TestQuitSignal : public QObject
{
    Q_OBJECT

private slots:
    void firstSignalAsksSecondEnds();
};

void TestQuitSignal::firstSignalAsksSecondEnds()
{
    QProcess program;
    program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    program.start(QStringLiteral(PELVOR_TEST_HELPER),
                  {QCoreApplication::organizationName(), QCoreApplication::applicationName(),
                   QStringLiteral("quit-on-signal")});
    QVERIFY(program.waitForStarted());
    const auto nextLine = [&program] {
        QTest::qWaitFor([&program] { return program.canReadLine() || program.state() != QProcess::Running; },
                        20000);
        return program.readLine().trimmed();
    };
    QCOMPARE(nextLine(), QByteArray("ready"));

    ::kill(pid_t(program.processId()), SIGTERM);
    QCOMPARE(nextLine(), QByteArray("close requested"));
    // The program goes on: the person is asked first.
    QCOMPARE(program.state(), QProcess::Running);

    ::kill(pid_t(program.processId()), SIGTERM);
    QVERIFY(program.waitForFinished(20000));
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 0);
    QCOMPARE(program.readAll().trimmed(), QByteArray("ended"));
}

PELVOR_TEST_MAIN(TestQuitSignal)
#include "tst_quitsignal.moc"
