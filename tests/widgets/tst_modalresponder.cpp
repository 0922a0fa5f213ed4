/*
 * Tests PelvorTest::ModalResponder, a harness object that answers the modal message boxes and
 * dialogs these tests open and records each one it meets. Each test makes its own responder,
 * queues an answer (a button, a dialog result, a file path or a text) before calling the static Qt
 * function that would otherwise wait for a user, then checks the value returned and the record
 * read through count(), seen() and last(). The tests also pin down what a dialog gets when nothing
 * is queued: it is cancelled, yet still counted.
 */
#include "testmain.h"

#include "modalresponder.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QInputDialog>

// Proves the harness's answers to modal boxes and dialogs: what it answers
// with, and what it records of each.
class TestModalResponder : public QObject
{
    Q_OBJECT

private slots:
    void answersAndRecords();
    void answersFileDialogs();
    void answersInputDialogs();
};

void TestModalResponder::answersAndRecords()
{
    // A fresh responder for each test, so the counts checked below start from zero.
    PelvorTest::ModalResponder responder;
    // The queued No answers the question box only; the critical box after it finds nothing queued
    // but is still recorded, which is why count() reaches 2.
    responder.queueButton(QMessageBox::No);
    const auto answer = QMessageBox::question(nullptr, QStringLiteral("Confirm"), QStringLiteral("Drop it?"));
    QCOMPARE(answer, QMessageBox::No);
    QMessageBox::critical(nullptr, QStringLiteral("Error"), QStringLiteral("Boom"));

    QCOMPARE(responder.count(), 2);
    // seen() keeps the records in the order the boxes opened, so index 0 is the question and
    // last() is the critical box, whose icon field tells the kind of box.
    QCOMPARE(responder.seen().at(0).title, QStringLiteral("Confirm"));
    QCOMPARE(responder.seen().at(0).text, QStringLiteral("Drop it?"));
    QCOMPARE(responder.last().title, QStringLiteral("Error"));
    QCOMPARE(responder.last().text, QStringLiteral("Boom"));
    QCOMPARE(responder.last().icon, QMessageBox::Critical);

    QDialog dialog;
    dialog.setWindowTitle(QStringLiteral("Plain dialog"));
    // A plain QDialog takes a dialog result rather than a button; exec() hands it back as an int,
    // and the record takes its title from the window title.
    responder.queueDialogResult(QDialog::Accepted);
    QCOMPARE(dialog.exec(), int(QDialog::Accepted));
    QCOMPARE(responder.last().title, QStringLiteral("Plain dialog"));
}

void TestModalResponder::answersFileDialogs()
{
    PelvorTest::ModalResponder responder;
    const QDir home(QDir::homePath());
    // mkpath also returns true when the folder already exists, so a second run does not fail here.
    QVERIFY(home.mkpath(QStringLiteral("queries")));
    const QString proposed = home.filePath(QStringLiteral("queries/proposed.sql"));
    const QString picked = home.filePath(QStringLiteral("queries/picked.sql"));
    {
        // An existing file is chosen without the dialog's own question.
        QFile existing(picked);
        // Opening for writing creates an empty file; leaving the scope closes it before the dialog
        // runs.
        QVERIFY(existing.open(QIODevice::WriteOnly));
    }

    responder.queueFilePath(picked);
    const QString filter = QStringLiteral("SQL Files (*.sql);;All Files (*)");
    // The save dialog returns the queued path, not the proposed file name it was given.
    QCOMPARE(QFileDialog::getSaveFileName(nullptr, QStringLiteral("Save Query"), proposed, filter), picked);
    QCOMPARE(responder.count(), 1);
    QCOMPARE(responder.last().className, QStringLiteral("QFileDialog"));
    QCOMPARE(responder.last().title, QStringLiteral("Save Query"));
    // The record keeps what the dialog was given: value is the proposed file, text its folder, and
    // filters the filter string cut at ";;" into its two entries.
    QCOMPARE(responder.last().value, proposed);
    QCOMPARE(responder.last().text, home.filePath(QStringLiteral("queries")));
    QCOMPARE(responder.last().filters, (QStringList{QStringLiteral("SQL Files (*.sql)"), QStringLiteral("All Files (*)")}));

    responder.queueFilePath(picked);
    // This second queued path answers the open dialog; the call after it finds the queue empty and
    // gets an empty string, and the count of 3 shows the cancelled dialog is recorded too.
    QCOMPARE(QFileDialog::getOpenFileName(nullptr, QStringLiteral("Open Query"), home.path(), filter), picked);

    // Nothing queued: the dialog is cancelled.
    QCOMPARE(QFileDialog::getOpenFileName(nullptr, QStringLiteral("Open Query"), home.path(), filter), QString());
    QCOMPARE(responder.count(), 3);
}

void TestModalResponder::answersInputDialogs()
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
    // For getText the record's text is the label and value the default text "orders", not the
    // answer given.
    QCOMPARE(responder.last().value, QStringLiteral("orders"));

    // A choice from a list is made by its text.
    const QStringList choices{QStringLiteral("Structure and Data"), QStringLiteral("Structure Only")};
    responder.queueText(QStringLiteral("Structure Only"));
    // The queued text differs from the item at the current index 0, so the result can only come
    // from the responder.
    QCOMPARE(QInputDialog::getItem(nullptr, QStringLiteral("Duplicate Table"), QStringLiteral("Copy:"), choices, 0,
                                   false, &ok),
             QStringLiteral("Structure Only"));
    QVERIFY(ok);

    // Nothing queued: cancelled.
    QInputDialog::getText(nullptr, QStringLiteral("Rename Table"), QStringLiteral("Enter new table name:"),
                          QLineEdit::Normal, QStringLiteral("orders"), &ok);
    // A false ok marks the cancel; the returned string is not checked, and the cancelled dialog
    // still brings the count to 3.
    QVERIFY(!ok);
    QCOMPARE(responder.count(), 3);
}

PELVOR_TEST_MAIN(TestModalResponder)
#include "tst_modalresponder.moc"
