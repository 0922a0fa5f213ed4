#include "testmain.h"

#include <QDirIterator>
#include <QFile>
#include <QHash>
#include <QRegularExpression>

// Work the program sends to a server and may stop comes in a few known
// shapes, each with one Stop and one outcome. This walks src/: a class that
// keeps a StatementStop of its own is one of them, every task's run()
// returns its outcome, and the program's operation offers its Stop and
// tells its one end. A new stop protocol beside them fails here.
class TestOperationShapes : public QObject
{
    Q_OBJECT

private slots:
    void stopsBelongToAShape();
    void tasksReturnTheirOutcome();
    void operationHasAStopAndAnOutcome_data();
    void operationHasAStopAndAnOutcome();
};

namespace {

const QString kRoot = QStringLiteral(PELVOR_SOURCE_ROOT);

QString read(const QString& relative)
{
    QFile file(kRoot + QLatin1Char('/') + relative);
    return file.open(QIODevice::ReadOnly | QIODevice::Text) ? QString::fromUtf8(file.readAll()) : QString();
}

// Every file of src/ (relative path) with its text.
QHash<QString, QString> sources()
{
    QHash<QString, QString> files;
    QDirIterator it(kRoot, {QStringLiteral("*.h"), QStringLiteral("*.cpp")}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        files.insert(path.mid(kRoot.size() + 1), read(path.mid(kRoot.size() + 1)));
    }
    return files;
}

} // namespace

void TestOperationShapes::stopsBelongToAShape()
{
    // The files that may keep a StatementStop, and what they are.
    const QHash<QString, QString> shapes{
        {QStringLiteral("core/statementstop.cpp"), QStringLiteral("the stop itself")},
        {QStringLiteral("core/serveroperation.cpp"), QStringLiteral("the program's operations")},
        {QStringLiteral("transfer/transfertask.h"), QStringLiteral("the long tasks")},
        {QStringLiteral("mainwindow/tablecopytask.h"), QStringLiteral("a copy of tables, a task of its own")},
        {QStringLiteral("transfer/exporttask.cpp"), QStringLiteral("an export's read beside its task's session")},
        {QStringLiteral("core/eventdrivenquery.h"), QStringLiteral("a query tab's statement, sent without a thread")},
        {QStringLiteral("core/serversession.h"),
         QStringLiteral("a task session's own stop, and a statement's own for a reader that wants no more rows")},
    };
    const QRegularExpression member(QStringLiteral("^\\s*(const\\s+)?StatementStop\\s+\\w+\\s*;"),
                                    QRegularExpression::MultilineOption);
    const QHash<QString, QString> files = sources();
    QVERIFY(files.contains(QStringLiteral("core/serveroperation.h")));
    QStringList strays;
    for (auto it = files.cbegin(); it != files.cend(); ++it) {
        if (member.match(it.value()).hasMatch() && !shapes.contains(it.key()))
            strays.append(it.key());
    }
    strays.sort();
    QVERIFY2(strays.isEmpty(), qPrintable(QStringLiteral("A stop of its own outside the operation shapes (make it a "
                                                         "ServerOperation): ")
                                          + strays.join(QStringLiteral(", "))));
}

void TestOperationShapes::tasksReturnTheirOutcome()
{
    const QRegularExpression task(QStringLiteral("class\\s+(\\w+)\\s*:\\s*public\\s+TransferTask\\b(.*?)\\n};"),
                                  QRegularExpression::DotMatchesEverythingOption);
    const QRegularExpression outcome(QStringLiteral("\\n\\s*\\w*(Outcome|Result)\\s+run\\(\\);"));
    const QHash<QString, QString> files = sources();
    QStringList found;
    QStringList without;
    for (auto it = files.cbegin(); it != files.cend(); ++it) {
        QRegularExpressionMatchIterator classes = task.globalMatch(it.value());
        while (classes.hasNext()) {
            const QRegularExpressionMatch match = classes.next();
            found.append(match.captured(1));
            if (!outcome.match(match.captured(2)).hasMatch())
                without.append(match.captured(1));
        }
    }
    QVERIFY2(found.contains(QStringLiteral("ExportTask")), qPrintable(found.join(QStringLiteral(", "))));
    without.sort();
    QVERIFY2(without.isEmpty(), qPrintable(QStringLiteral("Tasks whose run() returns no outcome: ")
                                           + without.join(QStringLiteral(", "))));
}

void TestOperationShapes::operationHasAStopAndAnOutcome_data()
{
    QTest::addColumn<QString>("declaration");
    QTest::newRow("one Stop") << "void stop();";
    QTest::newRow("one end, with its outcome") << "void ended(ServerOperation::Outcome outcome);";
    QTest::newRow("the outcome, after the end") << "Outcome outcome() const";
    // A result type without an outcome does not compile.
    QTest::newRow("every result tells its outcome") << "return operationOutcome(";
}

void TestOperationShapes::operationHasAStopAndAnOutcome()
{
    QFETCH(QString, declaration);
    QVERIFY2(read(QStringLiteral("core/serveroperation.h")).contains(declaration), qPrintable(declaration));
}

PELVOR_TEST_MAIN(TestOperationShapes)
#include "tst_operationshapes.moc"
