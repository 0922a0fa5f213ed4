/*
 * Tests exporting and importing connection profiles through the main window. A ModalResponder
 * answers queued dialogs and file prompts in the order they open and records what each box showed.
 * Each test starts with an empty profile store and no remembered profile folder. It builds a
 * MainWindow, calls handleExportProfiles or handleImportProfiles, and waits for the busy cursor to
 * clear. Only then does it check the recorded boxes, the status bar, the stored profiles and the
 * tree. The helpers queue answers in the order each flow asks: export wants the password before
 * the path, and import wants the path before the password.
 */
#include "testmain.h"
#include "eventloopturns.h"

#include "modalresponder.h"
#include "profilefields.h"
#include "storedprofiles.h"
#include "testdocumentsfolder.h"
#include "windowtesting.h"

#include "core/appsettings.h"
#include "core/connectionmanager.h"
#include "mainwindow/connectiontree.h"
#include "mainwindow/mainwindow.h"
#include "mainwindow/profilepassworddialog.h"
#include "mainwindow/profiletransfer.h"
#include "widgets/thememanager.h"

#include <QAction>
#include <QCryptographicHash>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QTemporaryDir>

using PelvorTest::statusOf;
using PelvorTest::storedProfileNames;

namespace {

// An export or import derives its key off the user-interface thread, with
// the busy cursor shown; what follows it (boxes, the status) has run once
// the cursor is back.
bool busyWorkEnded()
{
    // Polls for up to 20 seconds until no override cursor remains, and returns false on timeout. A
    // wrapping QVERIFY therefore fails instead of checking results before the background work is
    // done.
    return QTest::qWaitFor([] { return !QGuiApplication::overrideCursor(); }, 20000);
}

// Two profiles with every stored field set, and a database chosen for the
// session (which a profile file never holds).
QList<ConnectionInfo> fullProfiles()
{
    // Shop builds on the shared detailed profile, so it brings that profile's group and secrets.
    // The tree checks below expect it inside the group shown as "Prod".
    ConnectionInfo shop = PelvorTest::detailedProfile();
    shop.displayName = QStringLiteral("Shop");
    shop.sshPassword = QStringLiteral("ssh-pw");
    shop.sshAuthMethod = QStringLiteral("Password and Public Key");
    shop.useHttp = true;
    // Set only to prove it is dropped: the import test clears it on the expected side before
    // comparing fields.
    shop.database = QStringLiteral("session_only");
    ConnectionInfo local;
    // A non-ASCII display name, so names must survive encoding in both directions.
    local.displayName = QString::fromUtf8("L\xC3\xB6kal");
    local.host = QStringLiteral("127.0.0.1");
    // Local has no group, so it sits at the tree's top level and is stored with nothing after the
    // '@' of its stored name.
    local.username = QStringLiteral("root");
    return {shop, local};
}

// Turns each profile into its list of field texts, so a failing QCOMPARE shows which field
// differs.
QList<QStringList> fieldsOf(const QList<ConnectionInfo>& profiles)
{
    QList<QStringList> out;
    for (const ConnectionInfo& info : profiles)
        out.append(PelvorTest::fields(info));
    return out;
}

QByteArray readAll(const QString& path)
{
    QFile file(path);
    // An unreadable path gives an empty array, which callers treat as a failed read, as in
    // QVERIFY(!old.isEmpty()).
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Types `password` into a password dialog's field, and again into its
// second field when it asks twice.
void typePassword(QDialog* dialog, const QString& password, const QString& repeated)
{
    dialog->findChild<QLineEdit*>(QStringLiteral("passwordEdit"))->setText(password);
    // Only the export dialog has a repeat field (see passwordDialog), so an import dialog gets
    // just the first text.
    if (auto* repeat = dialog->findChild<QLineEdit*>(QStringLiteral("repeatEdit")))
        repeat->setText(repeated);
}

// Answers the next password dialog with `password` and its accepting button.
void queuePassword(PelvorTest::ModalResponder& responder, const QString& password)
{
    // The password is captured by value because the lambda runs later, when the dialog opens.
    // Returning Accepted closes the dialog as if its accepting button were pressed.
    responder.queueDialog([password](QDialog* dialog) {
        typePassword(dialog, password, password);
        return int(QDialog::Accepted);
    });
}

// Exports the window's profiles to `path` with `password`.
void exportThrough(MainWindow& window, PelvorTest::ModalResponder& responder, const QString& path,
                   const QString& password)
{
    // Export asks for the password before the file path, so the dialog answer must be queued first
    // or the two answers would reach the wrong boxes.
    queuePassword(responder, password);
    responder.queueFilePath(path);
    window.handleExportProfiles();
    QVERIFY(busyWorkEnded());
}

// Mirrors exportThrough with the queue reversed, because import asks for the file first and the
// password second.
void importThrough(MainWindow& window, PelvorTest::ModalResponder& responder, const QString& path,
                   const QString& password)
{
    responder.queueFilePath(path);
    queuePassword(responder, password);
    window.handleImportProfiles();
    QVERIFY(busyWorkEnded());
}

QString lastProfileDir()
{
    // Reads the folder remembered by import. Tests expect it to stay empty after any export and
    // after a cancelled file prompt.
    return AppSettings::profileFolderScope().value(QLatin1String(AppSettings::lastProfileDirKey)).toString();
}

// `counts`: "Imported 2 profiles; 0 were already there".
QString importedStatus(const QString& counts, bool sealed)
{
    // For example, counts "Imported 1 profile; 2 were already there" with sealed false gets the
    // sentence about the missing password appended after a full stop. With sealed true the counts
    // are returned unchanged.
    QString status = counts;
    if (!sealed)
        status += QStringLiteral(". The file was not protected by a password: anyone who has it can read the "
                                 "passwords in it.");
    return status;
}

// The attack on the first form of the file: its plain text always begins
// with the same bytes (the indented JSON of a profile's first member), and
// the key stream repeats every 32 bytes, so 32 known bytes give the whole
// stream. Returns the text that falls out of `file`.
QByteArray knownPlaintextAttack(const QByteArray& file)
{
    // This prefix is 36 bytes long; only its first 32 are used, which is one full period of the
    // key stream.
    const QByteArray known = "[\n    {\n        \"defaultDatabase\": \"";
    const QByteArray bytes = QByteArray::fromBase64(file);
    // A body shorter than 32 bytes gives an empty array, which QJsonDocument never reads as an
    // array.
    if (bytes.size() < 32 || known.size() < 32)
        return {};
    QByteArray stream(32, Qt::Uninitialized);
    // XOR of a ciphertext byte with the known plain byte at the same offset gives that offset's
    // key-stream byte.
    for (int i = 0; i < 32; ++i)
        stream[i] = char(bytes[i] ^ known[i]);
    QByteArray plain = bytes;
    // Each byte is XORed with the stream byte at its offset modulo 32; byte 70, for example, uses
    // stream[6].
    for (qsizetype i = 0; i < plain.size(); ++i)
        plain[i] = char(plain[i] ^ stream[i % 32]);
    return plain;
}

// A profile file the program wrote before files were sealed, with the
// password below: two profiles with every field set, passwords included.
QString firstFormFixture()
{
    // QFINDTESTDATA looks the path up relative to the test's source as well as the working folder,
    // so the fixture is found wherever the binary runs.
    return QFINDTESTDATA("../core/data/profiles-v1.pelvor");
}

// The fixture's password holds a non-ASCII letter, so the import has to handle it exactly as
// typed.
const QString firstFormPassword = QString::fromUtf8("fixture p\u00e4ssword");

// Adds both profiles through the window, so an export sees them without anything being seeded in
// the store first.
void addFullProfiles(MainWindow& window)
{
    for (const ConnectionInfo& info : fullProfiles())
        window.addConnectionItem(info);
}

} // namespace

class TestProfileTransfer : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void exportThenImportKeepsEveryField_data();
    void exportThenImportKeepsEveryField();
    void exportedFileResistsTheKnownPlaintextAttack();
    void firstFormFileImportsWithANote();
    void exportProposesTheDocumentsFolder_data();
    void exportProposesTheDocumentsFolder();
    void unreadableImportChangesNothing_data();
    void unreadableImportChangesNothing();
    void importAddsNoDuplicates();
    void exportWithoutProfiles();
    void failedImportWriteIsReported();
    void failedExportIsReported();
    void cancelledDialogs();
    void passwordDialog_data();
    void passwordDialog();
    void exportPasswordIsTypedTwice_data();
    void exportPasswordIsTypedTwice();
    void keyDerivationKeepsTheWindowResponsive();

private:
    // One temporary folder serves every test function. Tests remove a file by name before reuse
    // where a leftover from another row would change the result.
    QTemporaryDir m_files;
};

void TestProfileTransfer::initTestCase()
{
    // Qt places default settings using these names, so they are set here, before any window or
    // ConnectionManager is created.
    QCoreApplication::setOrganizationName(QStringLiteral("PelvorTeam"));
    QCoreApplication::setApplicationName(QStringLiteral("Pelvor"));
    ThemeManager::instance()->applyTheme(qApp);
    // Without a usable temporary folder no file path below would be valid, so the whole run stops
    // here.
    QVERIFY(m_files.isValid());
}

void TestProfileTransfer::init()
{
    // Clearing both the store and the remembered folder keeps import counts and lastProfileDir
    // checks from carrying over between tests or data rows.
    PelvorTest::clearStoredProfiles();
    AppSettings::profileFolderScope().clear();
}

void TestProfileTransfer::exportThenImportKeepsEveryField_data()
{
    QTest::addColumn<QString>("password");
    // With a password the file is sealed and begins with the header line; with none it is written
    // in the unsealed form (checked further down).
    QTest::newRow("password") << "p";
    QTest::newRow("no password") << "";
}

void TestProfileTransfer::exportThenImportKeepsEveryField()
{
    QFETCH(QString, password);
    const QString path = m_files.filePath(QStringLiteral("team.pelvor"));
    // Removes the file left by the other data row, so this row's export must write it afresh.
    QFile::remove(path);
    {
        PelvorTest::ModalResponder responder;
        MainWindow window;
        addFullProfiles(window);
        exportThrough(window, responder, path, password);

        // Three boxes, in order: the password dialog, the save-file dialog with a single filter,
        // and the success message.
        QCOMPARE(responder.count(), 3);
        QCOMPARE(responder.seen().at(0).title, QStringLiteral("Export Profiles"));
        QCOMPARE(responder.seen().at(0).className, QStringLiteral("ProfilePasswordDialog"));
        QCOMPARE(responder.seen().at(1).title, QStringLiteral("Export Profiles"));
        QCOMPARE(responder.seen().at(1).filters, QStringList{QStringLiteral("Pelvor Profile (*.pelvor)")});
        QCOMPARE(responder.last().title, QStringLiteral("Export"));
        QCOMPARE(responder.last().text, QStringLiteral("Profiles exported successfully."));
        QCOMPARE(responder.last().icon, QMessageBox::Information);
        QCOMPARE(statusOf(window), QStringLiteral("Profiles exported successfully."));
        // The export reads no folder and remembers none.
        QVERIFY(lastProfileDir().isEmpty());
    }
    // The file opens with the password in any other installation too; with
    // one it is sealed.
    QCOMPARE(ConnectionManager().loadConnectionsFromFile(path, password).size(), 2);
    // Only a sealed file starts with the versioned header line. The window was destroyed when the
    // block closed, so the file is read by a ConnectionManager that is independent of it.
    QCOMPARE(readAll(path).startsWith("PELVOR-PROFILES/2\n"), !password.isEmpty());

    // A fresh store takes them back, every field, the session database empty.
    PelvorTest::clearStoredProfiles();
    PelvorTest::ModalResponder responder;
    MainWindow window;
    importThrough(window, responder, path, password);
    // Import shows two boxes: the open-file dialog (which adds an All Files filter) and the
    // password dialog. Success is reported only in the status bar, not in a message box.
    QCOMPARE(responder.count(), 2);
    QCOMPARE(responder.seen().at(0).title, QStringLiteral("Import Profiles"));
    QCOMPARE(responder.seen().at(0).filters,
             (QStringList{QStringLiteral("Pelvor Profile (*.pelvor)"), QStringLiteral("All Files (*)")}));
    QCOMPARE(responder.seen().at(1).title, QStringLiteral("Import Profiles"));
    QCOMPARE(statusOf(window), importedStatus(QStringLiteral("Imported 2 profiles; 0 were already there"), !password.isEmpty()));
    // A successful import remembers the chosen file's folder, and the next import's file dialog
    // starts there.
    QCOMPARE(lastProfileDir(), m_files.path());

    // The session database is cleared on the expected side because a profile file never carries
    // it.
    QList<ConnectionInfo> expected = fullProfiles();
    for (ConnectionInfo& info : expected)
        info.database.clear();
    QCOMPARE(fieldsOf(ConnectionManager().loadConnections()), fieldsOf(expected));
    // The group Prod holds Shop indented by two spaces, and the ungrouped profile follows at the
    // top level.
    QCOMPARE(PelvorTest::treeText(PelvorTest::treeOf(window)),
             (QStringList{QStringLiteral("Prod"), QStringLiteral("  Shop"), expected.at(1).displayName}));
}

// The attack that gives up every password of a first-form file gives
// nothing from an exported one.
void TestProfileTransfer::exportedFileResistsTheKnownPlaintextAttack()
{
    // The attack is real: it reads the old file without its password.
    const QByteArray old = readAll(firstFormFixture());
    QVERIFY(!old.isEmpty());
    // Recovering the old file's text with no password, and finding a known database password in
    // it, shows the method works before it is tried on a new file.
    const QByteArray broken = knownPlaintextAttack(old);
    QVERIFY2(broken.contains(QString::fromUtf8("db-s3cret \u00f6").toUtf8()), broken.left(200).constData());
    QVERIFY(QJsonDocument::fromJson(broken).isArray());

    const QString path = m_files.filePath(QStringLiteral("attacked.pelvor"));
    QFile::remove(path);
    PelvorTest::ModalResponder responder;
    MainWindow window;
    addFullProfiles(window);
    exportThrough(window, responder, path, QStringLiteral("correct horse"));
    QCOMPARE(responder.last().text, QStringLiteral("Profiles exported successfully."));

    const QByteArray file = readAll(path);
    QVERIFY(!file.isEmpty());
    // The recovery is tried on the whole file and on the Base64 body after the header line alone.
    // Otherwise the header could shift the decoded bytes and let the check pass by misalignment.
    for (const QByteArray& attempt : {file, file.mid(file.indexOf('\n') + 1)}) {
        const QByteArray plain = knownPlaintextAttack(attempt);
        QVERIFY(!QJsonDocument::fromJson(plain).isArray());
        for (const ConnectionInfo& info : fullProfiles()) {
            // The host is included, so not even a host name may appear in the clear.
            for (const QString& secret : {info.password, info.sshPassword, info.sshPassphrase, info.host}) {
                if (!secret.isEmpty())
                    QVERIFY2(!plain.contains(secret.toUtf8()) && !file.contains(secret.toUtf8()), qPrintable(secret));
            }
        }
    }
    // Nor does the first form's default key open it.
    QVERIFY(ConnectionManager().loadConnectionsFromFile(path, QString()).isEmpty());
}

void TestProfileTransfer::firstFormFileImportsWithANote()
{
    PelvorTest::ModalResponder responder;
    MainWindow window;
    // Although a password was given, the first form counts as unsealed, so the status carries the
    // missing-password warning.
    importThrough(window, responder, firstFormFixture(), firstFormPassword);
    QCOMPARE(responder.count(), 2);
    QCOMPARE(statusOf(window), importedStatus(QStringLiteral("Imported 2 profiles; 0 were already there"), false));
    // Every member as the file holds it, each read apart from the program.
    const QJsonArray fixture = PelvorTest::decodedFirstForm(readAll(firstFormFixture()), firstFormPassword);
    // The test helper decodes the fixture on its own, apart from the program. The stored
    // connection file must then equal it member for member, including the second profile's
    // password.
    QCOMPARE(fixture.size(), 2);
    QCOMPARE(fixture.at(1).toObject().value(QLatin1String("password")).toString(), QStringLiteral("root-s3cret"));
    QCOMPARE(PelvorTest::decodedConnectionFile(), fixture);
}

void TestProfileTransfer::exportProposesTheDocumentsFolder_data()
{
    PelvorTest::addDocumentsFolderRows();
}

// Never the current folder: under ./run.sh that is the source checkout.
void TestProfileTransfer::exportProposesTheDocumentsFolder()
{
    // The shared rows either create the documents folder or leave it absent, and
    // prepareDocumentsFolder returns the folder the export should propose in each case.
    QFETCH(bool, documentsExist);
    // If the current folder were home, proposing it could not be told apart from proposing a
    // folder under home.
    QVERIFY(QDir::currentPath() != QDir::homePath());
    const QString folder = PelvorTest::prepareDocumentsFolder(documentsExist);

    PelvorTest::ModalResponder responder;
    MainWindow window;
    window.addConnectionItem(fullProfiles().at(1));
    // Only the password is queued. The file dialog that follows is the last box recorded, and its
    // value holds the path the export proposed.
    queuePassword(responder, QStringLiteral("p"));
    window.handleExportProfiles();
    QVERIFY(busyWorkEnded());
    QCOMPARE(responder.last().className, QStringLiteral("QFileDialog"));
    // The proposed name is the current date in year-month-day form followed by the fixed suffix.
    const QString name = QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral("-profiles.pelvor");
    QCOMPARE(responder.last().value, folder + QLatin1Char('/') + name);
    // Removes the documents folder so the next row decides its own state.
    PelvorTest::removeDocumentsFolder();
}

void TestProfileTransfer::unreadableImportChangesNothing_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("message");

    // refused applies to every sealed file that fails to open; notFound applies to everything
    // else, including a readable file with no profiles in it.
    const QString notFound = QStringLiteral("No profiles found or incorrect password.");
    const QString refused = QStringLiteral("Could not open the profile file: wrong password or damaged file.");
    const QString written = m_files.filePath(QStringLiteral("written-with-p.pelvor"));
    // A sealed file with the password p is written once while building the rows, and its bytes are
    // the base for the changed-byte rows.
    ConnectionManager().saveConnectionsToFile(fullProfiles(), written, QStringLiteral("p"));
    const QByteArray withP = readAll(written);
    QTest::newRow("no password for a file with one") << withP << "" << refused;
    QTest::newRow("wrong password") << withP << "q" << refused;
    // One flipped bit anywhere after the header: in the salt, in the
    // ciphertext, in the tag.
    const qsizetype header = withP.indexOf('\n') + 1;
    // The body is the Base64 after the header line, decoded to raw bytes so that exactly one bit
    // can be changed.
    const QByteArray body = QByteArray::fromBase64(withP.mid(header));
    // XOR with 0x04 flips a single bit at offset 20, at the middle and at the last byte. The body
    // is re-encoded and the header and trailing newline are put back, so only that bit differs.
    for (const qsizetype at : {qsizetype(20), body.size() / 2, body.size() - 1}) {
        QByteArray changed = body;
        changed[at] = char(changed[at] ^ 0x04);
        QTest::addRow("byte %d changed", int(at)) << (withP.left(header) + changed.toBase64() + '\n') << "p" << refused;
    }
    // The first form with a wrong password is not refused outright; it reads as holding no
    // profiles, so the message is notFound.
    QTest::newRow("first form, wrong password") << readAll(firstFormFixture()) << "q" << notFound;
    QTest::newRow("another kind of file") << QByteArray("not a profile file") << "" << notFound;
    // "[]" is well-formed but holds no profiles.
    QTest::newRow("no profiles in it") << QByteArray("[]") << "" << notFound;
}

void TestProfileTransfer::unreadableImportChangesNothing()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, password);
    QFETCH(QString, message);
    const QString path = m_files.filePath(QStringLiteral("import.pelvor"));
    {
        QFile out(path);
        // The file is closed when the block ends, before the import opens it.
        QVERIFY(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(file);
    }
    ConnectionInfo existing;
    existing.displayName = QStringLiteral("Existing");
    // One stored profile gives the import something to disturb; before captures the connection
    // file's exact bytes.
    PelvorTest::storeProfiles({existing});
    const QByteArray before = readAll(ConnectionManager::connectionsFilePath());

    PelvorTest::ModalResponder responder;
    MainWindow window;
    // A marker message: every failed import must leave the status bar as it was.
    window.statusBar()->showMessage(QStringLiteral("untouched"));
    const QStringList tree = PelvorTest::treeText(PelvorTest::treeOf(window));
    importThrough(window, responder, path, password);

    // Three boxes: the file dialog, the password dialog and the warning.
    QCOMPARE(responder.count(), 3);
    QCOMPARE(responder.last().title, QStringLiteral("Import"));
    QCOMPARE(responder.last().text, message);
    QCOMPARE(responder.last().icon, QMessageBox::Warning);
    QCOMPARE(readAll(ConnectionManager::connectionsFilePath()), before);
    QCOMPARE(PelvorTest::treeText(PelvorTest::treeOf(window)), tree);
    QCOMPARE(statusOf(window), QStringLiteral("untouched"));
}

void TestProfileTransfer::importAddsNoDuplicates()
{
    const QString path = m_files.filePath(QStringLiteral("again.pelvor"));
    QFile::remove(path);
    const QString local = fullProfiles().at(1).displayName;
    const QStringList tree{QStringLiteral("Prod"), QStringLiteral("  Shop"), local};
    // Stored names are the display name, '@', then the group; an ungrouped profile ends in a bare
    // '@'.
    const QStringList names{QStringLiteral("Shop@Prod"), local + QLatin1Char('@')};
    PelvorTest::storeProfiles(fullProfiles());
    PelvorTest::ModalResponder responder;
    MainWindow window;
    QCOMPARE(PelvorTest::treeText(PelvorTest::treeOf(window)), tree);

    // The file Export just wrote adds nothing.
    exportThrough(window, responder, path, QStringLiteral("p"));
    importThrough(window, responder, path, QStringLiteral("p"));
    // Re-importing what was just exported finds both profiles already there and changes neither
    // the tree nor the store.
    QCOMPARE(statusOf(window), importedStatus(QStringLiteral("Imported 0 profiles; 2 were already there"), true));
    QCOMPARE(PelvorTest::treeText(PelvorTest::treeOf(window)), tree);
    QCOMPARE(storedProfileNames(), names);

    // A taken name with other settings gets one of its own, once; an equal
    // profile under a taken name is there already.
    ConnectionInfo otherShop = fullProfiles().at(0);
    // Same name and group as Shop, but a different host, so it is no longer equal to the stored
    // Shop.
    otherShop.host = QStringLiteral("elsewhere.example");
    const QString other = m_files.filePath(QStringLiteral("other.pelvor"));
    // The file holds otherShop twice around the unchanged Local, unsealed. The first import adds
    // the first otherShop as "Shop (2)", counts Local as already there, and counts the second
    // otherShop as well since it now equals "Shop (2)": 1 imported, 2 already there. A second
    // import finds all 3 already there.
    QVERIFY(ConnectionManager().saveConnectionsToFile({otherShop, fullProfiles().at(1), otherShop}, other, QString()));
    importThrough(window, responder, other, QString());
    QCOMPARE(statusOf(window), importedStatus(QStringLiteral("Imported 1 profile; 2 were already there"), false));
    importThrough(window, responder, other, QString());
    QCOMPARE(statusOf(window), importedStatus(QStringLiteral("Imported 0 profiles; 3 were already there"), false));
    QCOMPARE(PelvorTest::treeText(PelvorTest::treeOf(window)),
             (QStringList{QStringLiteral("Prod"), QStringLiteral("  Shop"), QStringLiteral("  Shop (2)"), local}));
    QCOMPARE(storedProfileNames(), (QStringList{QStringLiteral("Shop@Prod"), QStringLiteral("Shop (2)@Prod"),
                                                local + QLatin1Char('@')}));
    // The renamed copy keeps the settings that set it apart.
    QCOMPARE(PelvorTest::storedProfile(QStringLiteral("Shop (2)")).host, otherShop.host);

    const QString one = m_files.filePath(QStringLiteral("one.pelvor"));
    // A one-profile file checks the singular wording "1 was already there".
    QVERIFY(ConnectionManager().saveConnectionsToFile({fullProfiles().at(1)}, one, QString()));
    importThrough(window, responder, one, QString());
    QCOMPARE(statusOf(window), importedStatus(QStringLiteral("Imported 0 profiles; 1 was already there"), false));
}

void TestProfileTransfer::exportWithoutProfiles()
{
    PelvorTest::ModalResponder responder;
    MainWindow window;
    // Nothing is added or stored, so export stops at a single warning before any password or file
    // dialog appears.
    window.handleExportProfiles();
    QVERIFY(busyWorkEnded());
    QCOMPARE(responder.count(), 1);
    QCOMPARE(responder.last().title, QStringLiteral("Export"));
    QCOMPARE(responder.last().text, QStringLiteral("No profiles to export."));
    QCOMPARE(responder.last().icon, QMessageBox::Warning);
}

void TestProfileTransfer::failedImportWriteIsReported()
{
    const QString path = m_files.filePath(QStringLiteral("blocked.pelvor"));
    // Unsealed, so the import below needs no password to read it.
    ConnectionManager().saveConnectionsToFile(fullProfiles(), path, QString());

    PelvorTest::ModalResponder responder;
    MainWindow window;
    window.statusBar()->showMessage(QStringLiteral("untouched"));
    // A folder stands where the connection file goes: no write succeeds.
    QVERIFY(QDir().mkpath(ConnectionManager::connectionsFilePath()));
    importThrough(window, responder, path, QString());

    QCOMPARE(responder.last().title, QStringLiteral("Error"));
    QCOMPARE(responder.last().icon, QMessageBox::Critical);
    // Only the start of the message is fixed, so just the prefix is compared.
    QVERIFY(responder.last().text.startsWith(QLatin1String("Failed to save the connection profiles")));
    QCOMPARE(statusOf(window), QStringLiteral("untouched"));
}

void TestProfileTransfer::failedExportIsReported()
{
    PelvorTest::ModalResponder responder;
    MainWindow window;
    window.addConnectionItem(fullProfiles().at(1));
    window.statusBar()->showMessage(QStringLiteral("untouched"));
    // The parent folder does not exist, so writing fails after both dialogs have been answered.
    exportThrough(window, responder, m_files.filePath(QStringLiteral("no-such-folder/out.pelvor")), QStringLiteral("p"));

    QCOMPARE(responder.last().title, QStringLiteral("Error"));
    QCOMPARE(responder.last().text, QStringLiteral("Failed to export profiles."));
    QCOMPARE(responder.last().icon, QMessageBox::Critical);
    QCOMPARE(statusOf(window), QStringLiteral("untouched"));
}

void TestProfileTransfer::cancelledDialogs()
{
    const QString path = m_files.filePath(QStringLiteral("cancelled.pelvor"));
    ConnectionManager().saveConnectionsToFile(fullProfiles(), path, QString());
    PelvorTest::ModalResponder responder;
    MainWindow window;
    window.statusBar()->showMessage(QStringLiteral("untouched"));

    // No file chosen: nothing is remembered.
    window.handleImportProfiles();
    QVERIFY(busyWorkEnded());
    QCOMPARE(responder.count(), 1);
    QVERIFY(lastProfileDir().isEmpty());

    // A file, then the password cancelled: only its folder is remembered.
    responder.queueFilePath(path);
    window.handleImportProfiles();
    QVERIFY(busyWorkEnded());
    QCOMPARE(responder.count(), 3);
    QCOMPARE(responder.last().className, QStringLiteral("ProfilePasswordDialog"));
    // The folder is remembered as soon as a file is chosen, even though the import stopped
    // afterwards.
    QCOMPARE(lastProfileDir(), m_files.path());
    QVERIFY(PelvorTest::treeText(PelvorTest::treeOf(window)).isEmpty());
    // The cancelled import left no connection file behind.
    QVERIFY(!QFile::exists(ConnectionManager::connectionsFilePath()));

    // The next import starts there.
    window.handleImportProfiles();
    QVERIFY(busyWorkEnded());
    // The third import's file dialog, again unanswered, is recorded with the remembered folder as
    // its text.
    QCOMPARE(responder.last().text, m_files.path());

    // Export: cancelled at the password, then at the file.
    window.addConnectionItem(fullProfiles().at(1));
    // Nothing is queued, so this export is cancelled at the password dialog.
    window.handleExportProfiles();
    QVERIFY(busyWorkEnded());
    // This time the password is answered but the file dialog is not, so nothing is written and the
    // status bar keeps its marker.
    queuePassword(responder, QStringLiteral("p"));
    window.handleExportProfiles();
    QVERIFY(busyWorkEnded());
    QCOMPARE(responder.last().className, QStringLiteral("QFileDialog"));
    QCOMPARE(statusOf(window), QStringLiteral("untouched"));
}

void TestProfileTransfer::passwordDialog_data()
{
    QTest::addColumn<int>("direction");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("acceptText");
    QTest::addColumn<bool>("askedTwice");

    // The import dialog has one field and OK. The export dialog adds a repeat field and a mismatch
    // label, and its button reads Next.
    QTest::newRow("import") << int(ProfilePasswordDialog::Import) << "Import Profiles"
                            << "Enter password to decrypt profiles:\n(Leave empty if no password was set)" << "OK"
                            << false;
    QTest::newRow("export") << int(ProfilePasswordDialog::Export) << "Export Profiles"
                            << "Enter password to encrypt profiles:\n(Leave empty for default encryption)" << "Next"
                            << true;
}

void TestProfileTransfer::passwordDialog()
{
    QFETCH(int, direction);
    QFETCH(QString, title);
    QFETCH(QString, label);
    QFETCH(QString, acceptText);
    QFETCH(bool, askedTwice);

    // The data column holds the direction as an int, so it is cast back to the enum here.
    ProfilePasswordDialog dialog{ProfilePasswordDialog::Direction(direction)};
    QCOMPARE(dialog.windowTitle(), title);
    QCOMPARE(dialog.findChild<QLabel*>()->text(), label);
    QCOMPARE(dialog.findChild<QPushButton*>(QStringLiteral("acceptButton"))->text(), acceptText);
    QCOMPARE(dialog.findChild<QPushButton*>(QStringLiteral("cancelButton"))->text(), QStringLiteral("Cancel"));
    // The dialog must be at least 350 pixels wide.
    QVERIFY(dialog.minimumWidth() >= 350);

    auto* field = dialog.findChild<QLineEdit*>(QStringLiteral("passwordEdit"));
    auto* repeat = dialog.findChild<QLineEdit*>(QStringLiteral("repeatEdit"));
    auto* mismatch = dialog.findChild<QLabel*>(QStringLiteral("mismatchLabel"));
    QCOMPARE(repeat != nullptr, askedTwice);
    QCOMPARE(mismatch != nullptr, askedTwice);
    QCOMPARE(field->placeholderText(), QStringLiteral("Password"));
    QCOMPARE(field->echoMode(), QLineEdit::Password);
    auto* eye = dialog.findChild<QAction*>(QStringLiteral("echoAction"));
    QCOMPARE(eye->toolTip(), QStringLiteral("Show/Hide password"));
    // The eye shows and hides both fields.
    eye->trigger();
    QCOMPARE(field->echoMode(), QLineEdit::Normal);
    if (repeat)
        QCOMPARE(repeat->echoMode(), QLineEdit::Normal);
    eye->trigger();
    QCOMPARE(field->echoMode(), QLineEdit::Password);
    if (repeat) {
        QCOMPARE(repeat->echoMode(), QLineEdit::Password);
        QCOMPARE(repeat->placeholderText(), QStringLiteral("Repeat password"));
    }

    // Typed as it is, blanks kept.
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    field->setFocus();
    // Leading, inner and trailing blanks must all come back unchanged from password().
    QTest::keyClicks(field, QStringLiteral(" p w "));
    QCOMPARE(dialog.password(), QStringLiteral(" p w "));
    // On the import dialog, Return accepts straight away; the export dialog's path is the block
    // below.
    QTest::keyClick(field, Qt::Key_Return);
    if (askedTwice) {
        // Return goes on to the second field; a different text there is
        // refused with a word, and the box stays until both agree.
        QVERIFY(dialog.isVisible());
        QCOMPARE(dialog.focusWidget(), repeat);
        QVERIFY(mismatch->isHidden());
        // Differs only in the case of one letter, which still counts as a mismatch.
        QTest::keyClicks(repeat, QStringLiteral(" p W "));
        QTest::keyClick(repeat, Qt::Key_Return);
        QVERIFY(dialog.isVisible());
        QVERIFY(mismatch->isVisible());
        QCOMPARE(mismatch->text(), QStringLiteral("The passwords do not match."));
        QTest::keyClicks(repeat, QStringLiteral(" p w "));
        // Typing into the repeat field hides the mismatch word again.
        QVERIFY(mismatch->isHidden());
        QTest::keyClick(repeat, Qt::Key_Return);
    }
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QVERIFY(!dialog.isVisible());
    // Taken out, the text is no longer in the fields.
    QCOMPARE(dialog.takePassword(), QStringLiteral(" p w "));
    QCOMPARE(field->text(), QString());
    if (repeat)
        QCOMPARE(repeat->text(), QString());
}

void TestProfileTransfer::exportPasswordIsTypedTwice_data()
{
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("repeated");
    QTest::addColumn<bool>("written");

    // Only exactly equal texts are written. A trailing blank or an empty repeat counts as a
    // mismatch, and empty typed twice writes an unsealed file.
    QTest::newRow("the same twice") << "p@ss w0rd" << "p@ss w0rd" << true;
    QTest::newRow("a typo the second time") << "p@ss w0rd" << "p@ss w0rf" << false;
    QTest::newRow("typed only once") << "p@ss w0rd" << "" << false;
    QTest::newRow("a blank more") << "p@ss w0rd" << "p@ss w0rd " << false;
    QTest::newRow("none, twice") << "" << "" << true;
}

// A password typed wrongly once would make the exported file unopenable:
// it is typed twice, and differing texts write nothing.
void TestProfileTransfer::exportPasswordIsTypedTwice()
{
    QFETCH(QString, password);
    QFETCH(QString, repeated);
    QFETCH(bool, written);
    const QString path = m_files.filePath(QStringLiteral("twice.pelvor"));
    QFile::remove(path);

    PelvorTest::ModalResponder responder;
    MainWindow window;
    window.addConnectionItem(fullProfiles().at(1));
    window.statusBar()->showMessage(QStringLiteral("untouched"));
    // Both are set inside the dialog action and read after the export has ended.
    QString said;
    bool stayedOpen = false;
    // This action drives the dialog itself. It types into both fields, clicks accept, records
    // whether the box stayed open and what the mismatch label said, then cancels if the box is
    // still open so the export ends.
    responder.queueDialogAction([&](QDialog* dialog) {
        auto* field = dialog->findChild<QLineEdit*>(QStringLiteral("passwordEdit"));
        auto* repeat = dialog->findChild<QLineEdit*>(QStringLiteral("repeatEdit"));
        QTest::keyClicks(field, password);
        if (repeat)
            QTest::keyClicks(repeat, repeated);
        dialog->findChild<QPushButton*>(QStringLiteral("acceptButton"))->click();
        stayedOpen = dialog->isVisible();
        auto* mismatch = dialog->findChild<QLabel*>(QStringLiteral("mismatchLabel"));
        if (mismatch && mismatch->isVisible())
            said = mismatch->text();
        if (stayedOpen)
            dialog->findChild<QPushButton*>(QStringLiteral("cancelButton"))->click();
    });
    responder.queueFilePath(path);
    window.handleExportProfiles();
    QVERIFY(busyWorkEnded());

    // The box stays open exactly when the texts differ.
    QCOMPARE(stayedOpen, !written);
    if (written) {
        QCOMPARE(responder.count(), 3);
        QCOMPARE(responder.last().text, QStringLiteral("Profiles exported successfully."));
        QCOMPARE(ConnectionManager().loadConnectionsFromFile(path, password).size(), 1);
    } else {
        QCOMPARE(said, QStringLiteral("The passwords do not match."));
        // Nothing further was asked, nothing written.
        QCOMPARE(responder.count(), 1);
        QVERIFY(!QFile::exists(path));
        QCOMPARE(statusOf(window), QStringLiteral("untouched"));
    }
}

// A sealed file's key takes about a second of work to derive, on export
// and on import: the window's event loop goes on meanwhile.
void TestProfileTransfer::keyDerivationKeepsTheWindowResponsive()
{
    const QString path = m_files.filePath(QStringLiteral("responsive.pelvor"));
    QFile::remove(path);
    PelvorTest::ModalResponder responder;
    MainWindow window;
    addFullProfiles(window);
    // A first export without a password (no key to derive) readies what
    // the file dialog needs the first time.
    exportThrough(window, responder, path, QString());
    // Asserting the removal also confirms that the first export wrote the file.
    QVERIFY(QFile::remove(path));

    // From the moment the password has been typed, the event loop turns
    // while the key is derived (the busy cursor is up); derived on this
    // thread, it would not turn once until the work had ended.
    std::unique_ptr<PelvorTest::EventLoopTurns> turns;
    // Types the password, then starts counting event-loop turns that happen while the override
    // cursor is up. The counter is created when the dialog is answered, just before key derivation
    // begins.
    const auto typed = [&](QDialog* dialog) {
        typePassword(dialog, QStringLiteral("responsive"), QStringLiteral("responsive"));
        turns = std::make_unique<PelvorTest::EventLoopTurns>([] { return QGuiApplication::overrideCursor() != nullptr; });
        return int(QDialog::Accepted);
    };

    responder.queueDialog(typed);
    responder.queueFilePath(path);
    window.handleExportProfiles();
    // The counter exists only if the password dialog was answered during handleExportProfiles.
    QVERIFY(turns);
    // Needs at least 3 turns while busy; on failure the message shows how many turns were reached.
    QVERIFY2(turns->waitForTurns(3), qPrintable(QString::number(turns->count())));
    QVERIFY(busyWorkEnded());
    QCOMPARE(responder.last().text, QStringLiteral("Profiles exported successfully."));
    QVERIFY(readAll(path).startsWith("PELVOR-PROFILES/2\n"));

    PelvorTest::clearStoredProfiles();
    MainWindow fresh;
    // Resetting the counter means the import must create its own when its dialog is answered.
    turns.reset();
    // Import asks for the path first, so the path is queued before the dialog answer.
    responder.queueFilePath(path);
    responder.queueDialog(typed);
    fresh.handleImportProfiles();
    QVERIFY(turns);
    QVERIFY2(turns->waitForTurns(3), qPrintable(QString::number(turns->count())));
    QVERIFY(busyWorkEnded());
    // The sealed file imports both profiles into the empty store, without the missing-password
    // warning.
    QCOMPARE(statusOf(fresh), importedStatus(QStringLiteral("Imported 2 profiles; 0 were already there"), true));
}

PELVOR_TEST_MAIN(TestProfileTransfer)
#include "tst_profiletransfer.moc"
