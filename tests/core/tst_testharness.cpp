#include "testmain.h"

#include "core/cellrule.h"
#include "modalresponder.h"
#include "testserver.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QInputDialog>
#include <QStandardPaths>

#include <mysql.h>

// Proves the harness itself: isolated folders, the modal responder, and the
// real server with the cell rule applied to the server's own field
// descriptions.
class TestHarness : public QObject
{
    Q_OBJECT

private slots:
    void foldersAreIsolated();
    void modalResponderAnswersAndRecords();
    void modalResponderAnswersFileDialogs();
    void modalResponderAnswersInputDialogs();
    void serverRowOfMixedTypes();
};

void TestHarness::foldersAreIsolated()
{
    const QString home = qEnvironmentVariable("HOME");
    QVERIFY(home.contains(QLatin1String("pelvor-test-home-")));
    QCoreApplication::setOrganizationName(QStringLiteral("PelvorTeam"));
    QCoreApplication::setApplicationName(QStringLiteral("Pelvor"));
    QVERIFY(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation).startsWith(home));
    QVERIFY(QStandardPaths::writableLocation(QStandardPaths::ConfigLocation).startsWith(home));
    QVERIFY(QStandardPaths::writableLocation(QStandardPaths::CacheLocation).startsWith(home));
}

void TestHarness::modalResponderAnswersAndRecords()
{
    PelvorTest::ModalResponder responder;
    responder.queueButton(QMessageBox::No);
    const auto answer = QMessageBox::question(nullptr, QStringLiteral("Confirm"), QStringLiteral("Drop it?"));
    QCOMPARE(answer, QMessageBox::No);
    QMessageBox::critical(nullptr, QStringLiteral("Error"), QStringLiteral("Boom"));

    QCOMPARE(responder.count(), 2);
    QCOMPARE(responder.seen().at(0).title, QStringLiteral("Confirm"));
    QCOMPARE(responder.seen().at(0).text, QStringLiteral("Drop it?"));
    QCOMPARE(responder.last().title, QStringLiteral("Error"));
    QCOMPARE(responder.last().text, QStringLiteral("Boom"));
    QCOMPARE(responder.last().icon, QMessageBox::Critical);

    QDialog dialog;
    dialog.setWindowTitle(QStringLiteral("Plain dialog"));
    responder.queueDialogResult(QDialog::Accepted);
    QCOMPARE(dialog.exec(), int(QDialog::Accepted));
    QCOMPARE(responder.last().title, QStringLiteral("Plain dialog"));
}

void TestHarness::modalResponderAnswersFileDialogs()
{
    PelvorTest::ModalResponder responder;
    const QDir home(QDir::homePath());
    QVERIFY(home.mkpath(QStringLiteral("queries")));
    const QString proposed = home.filePath(QStringLiteral("queries/proposed.sql"));
    const QString picked = home.filePath(QStringLiteral("queries/picked.sql"));
    {
        // An existing file is chosen without the dialog's own question.
        QFile existing(picked);
        QVERIFY(existing.open(QIODevice::WriteOnly));
    }

    responder.queueFilePath(picked);
    const QString filter = QStringLiteral("SQL Files (*.sql);;All Files (*)");
    QCOMPARE(QFileDialog::getSaveFileName(nullptr, QStringLiteral("Save Query"), proposed, filter), picked);
    QCOMPARE(responder.count(), 1);
    QCOMPARE(responder.last().className, QStringLiteral("QFileDialog"));
    QCOMPARE(responder.last().title, QStringLiteral("Save Query"));
    QCOMPARE(responder.last().value, proposed);
    QCOMPARE(responder.last().text, home.filePath(QStringLiteral("queries")));
    QCOMPARE(responder.last().filters, (QStringList{QStringLiteral("SQL Files (*.sql)"), QStringLiteral("All Files (*)")}));

    responder.queueFilePath(picked);
    QCOMPARE(QFileDialog::getOpenFileName(nullptr, QStringLiteral("Open Query"), home.path(), filter), picked);

    // Nothing queued: the dialog is cancelled.
    QCOMPARE(QFileDialog::getOpenFileName(nullptr, QStringLiteral("Open Query"), home.path(), filter), QString());
    QCOMPARE(responder.count(), 3);
}

void TestHarness::modalResponderAnswersInputDialogs()
{
    PelvorTest::ModalResponder responder;
    bool ok = false;
    responder.queueText(QStringLiteral("orders_2024"));
    QCOMPARE(QInputDialog::getText(nullptr, QStringLiteral("Rename Table"), QStringLiteral("Enter new table name:"),
                                   QLineEdit::Normal, QStringLiteral("orders"), &ok),
             QStringLiteral("orders_2024"));
    QVERIFY(ok);
    QCOMPARE(responder.last().className, QStringLiteral("QInputDialog"));
    QCOMPARE(responder.last().title, QStringLiteral("Rename Table"));
    QCOMPARE(responder.last().text, QStringLiteral("Enter new table name:"));
    QCOMPARE(responder.last().value, QStringLiteral("orders"));

    // A choice from a list is made by its text.
    const QStringList choices{QStringLiteral("Structure and Data"), QStringLiteral("Structure Only")};
    responder.queueText(QStringLiteral("Structure Only"));
    QCOMPARE(QInputDialog::getItem(nullptr, QStringLiteral("Duplicate Table"), QStringLiteral("Copy:"), choices, 0,
                                   false, &ok),
             QStringLiteral("Structure Only"));
    QVERIFY(ok);

    // Nothing queued: cancelled.
    QInputDialog::getText(nullptr, QStringLiteral("Rename Table"), QStringLiteral("Enter new table name:"),
                          QLineEdit::Normal, QStringLiteral("orders"), &ok);
    QVERIFY(!ok);
    QCOMPARE(responder.count(), 3);
}

void TestHarness::serverRowOfMixedTypes()
{
    PELVOR_SCRATCH_DATABASE(db);
    QVERIFY2(db.admin().exec(QString::fromUtf8(
                 "CREATE TABLE mixed (id INT UNSIGNED, big BIGINT UNSIGNED, small SMALLINT, amount DECIMAL(10,3),"
                 " ratio DOUBLE, label VARCHAR(20), body TEXT, raw VARBINARY(8), flag BIT(1), at DATETIME, nothing INT);"
                 "INSERT INTO mixed VALUES (4294967295, 18446744073709551615, -32768, 1.500, 0.25,"
                 " 'h\xC3\xA9', '', X'00275C', b'1', '2024-02-29 12:00:00', NULL)")),
             qPrintable(db.error()));

    const PelvorTest::ServerSettings s = PelvorTest::serverSettings();
    MYSQL* mysql = mysql_init(nullptr);
    mysql_options(mysql, MYSQL_SET_CHARSET_NAME, "utf8mb4");
    QVERIFY2(mysql_real_connect(mysql, s.host.toUtf8().constData(), s.user.toUtf8().constData(),
                                s.password.toUtf8().constData(), db.name().toUtf8().constData(),
                                unsigned(s.port), nullptr, 0),
             mysql_error(mysql));
    QCOMPARE(mysql_query(mysql, "SELECT * FROM mixed"), 0);
    MYSQL_RES* res = mysql_store_result(mysql);
    QVERIFY(res);
    MYSQL_ROW row = mysql_fetch_row(res);
    QVERIFY(row);
    const QVariantList values = CellRule::rowToVariants(row, mysql_fetch_lengths(res), mysql_fetch_fields(res),
                                                              mysql_num_fields(res));
    mysql_free_result(res);
    mysql_close(mysql);

    QCOMPARE(values.size(), 11);
    QCOMPARE(values.at(0), QVariant(qlonglong(4294967295LL)));
    QCOMPARE(values.at(1), QVariant(qulonglong(18446744073709551615ULL)));
    QCOMPARE(values.at(2), QVariant(int(-32768)));
    QCOMPARE(values.at(3), QVariant(QStringLiteral("1.500")));
    QCOMPARE(values.at(4), QVariant(0.25));
    QCOMPARE(values.at(5), QVariant(QString::fromUtf8("h\xC3\xA9")));
    QCOMPARE(values.at(6).metaType(), QMetaType::fromType<QString>());
    QVERIFY(values.at(6).toString().isEmpty());
    QCOMPARE(values.at(7), QVariant(QByteArray("\x00\x27\x5C", 3)));
    QCOMPARE(values.at(8), QVariant(QByteArray("\x01", 1)));
    QCOMPARE(values.at(9), QVariant(QStringLiteral("2024-02-29 12:00:00")));
    QVERIFY(!values.at(10).isValid());
}

PELVOR_TEST_MAIN(TestHarness)
#include "tst_testharness.moc"
