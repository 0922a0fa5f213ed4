/*
 * Tests the store that saves and loads lists of ConnectionInfo, both in the per-user connection
 * file and in exported files with or without a password. init clears the data folder and the salt
 * setting before each test. Each test then writes through ConnectionManager, reads the result
 * back, and compares profiles as flat field strings, or checks the raw bytes with the helpers in
 * the anonymous namespace. The cases cover reference bytes from an outside script, rejection of
 * tampered sealed files and of crafted work limits, and tolerant reading of mistyped JSON. They
 * also cover keeping unreadable files aside, owner-only modes, failures on a full disk or a
 * read-only folder, and merging with what another running copy wrote.
 */
#include "testmain.h"
#include "profilefields.h"
#include "readonlydatafolder.h"
#include "smallfilesystem.h"
#include "storedprofiles.h"

#include "core/connectionmanager.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtEndian>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// Registers ConnectionInfo with the meta-type system so that QList<ConnectionInfo> can serve as a
// QTest data column, as in roundTrip_data.
Q_DECLARE_METATYPE(ConnectionInfo)

using PelvorTest::SmallFileSystem;

namespace {

using PelvorTest::fields;

// Flattens a whole list for QCOMPARE and prefixes each field string of profile i with "[i] ". A
// mismatch then names the profile it sits in: a wrong host in the second profile shows under "[1]
// ".
QStringList fields(const QList<ConnectionInfo>& list)
{
    QStringList out;
    for (qsizetype i = 0; i < list.size(); ++i) {
        // This picks the single-profile overload brought in by the using declaration, because the
        // argument is one ConnectionInfo.
        for (const QString& field : fields(list.at(i)))
            out.append(QStringLiteral("[%1] ").arg(i) + field);
    }
    return out;
}

// What a stored profile reads back as: everything but the schema opened at
// connect time.
QList<ConnectionInfo> asStored(QList<ConnectionInfo> list)
{
    // The list is taken by value, so the caller's list keeps its database field.
    for (ConnectionInfo& c : list)
        c.database.clear();
    return list;
}

// Every field holds a non-default value, and the strings include non-ASCII text, quotes, a
// backslash, a tab and a character outside the Basic Multilingual Plane. A field that is dropped
// or badly escaped therefore shows up in the comparison. database is set so that asStored has
// something to clear.
ConnectionInfo fullProfile()
{
    ConnectionInfo c;
    c.displayName = QString::fromUtf8("Prod \u2013 H\u00e0 N\u1ed9i \"main\"");
    c.host = QStringLiteral("db.example.com");
    c.port = 3307;
    c.username = QStringLiteral("admin");
    c.password = QString::fromUtf8("p@ss\\w\u00f6rd/\u2713\t");
    c.database = QStringLiteral("opened_at_connect");
    c.defaultDatabase = QStringLiteral("shop");
    c.useSsh = true;
    c.sshHost = QStringLiteral("bastion.example.com");
    c.sshPort = 2222;
    c.sshUser = QStringLiteral("tunnel");
    c.sshPassword = QStringLiteral("ssh pw");
    c.sshAuthMethod = QStringLiteral("Password and Public Key");
    c.sshKeyPath = QStringLiteral("/home/u/.ssh/id_ed25519");
    c.sshPassphrase = QString::fromUtf8("phrase \U0001F511");
    c.useHttp = true;
    c.httpUrl = QStringLiteral("https://tunnel.example.com/t.php");
    c.httpUseBase64 = true;
    c.group = QStringLiteral("Work");
    return c;
}

// A minimal profile with only a name, host and user; every other field keeps its default.
ConnectionInfo localProfile()
{
    ConnectionInfo c;
    c.displayName = QStringLiteral("local");
    c.host = QStringLiteral("127.0.0.1");
    c.username = QStringLiteral("root");
    return c;
}

// The default host "h" lets two calls with the same name build equal profiles, which the expected
// lists in the tests rely on.
ConnectionInfo named(const QString& name, const QString& host = QStringLiteral("h"))
{
    ConnectionInfo c;
    c.displayName = name;
    c.host = host;
    return c;
}

// Returns an empty array when the file cannot be opened, so a missing file looks the same as an
// empty one to the callers' isEmpty checks.
QByteArray readAll(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray();
    return f.readAll();
}

// True only if the open succeeds, every byte is written and the flush succeeds. Tests wrap it in
// QVERIFY so that a failed setup stops the test early.
bool writeAll(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size() && f.flush();
}

// Returns the permission bits masked with 07777, so owner read and write only gives 0600. Returns
// 0 when stat fails, which no expected mode equals.
unsigned modeOf(const QString& path)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return 0;
    return unsigned(st.st_mode & 07777);
}

// The value defaultSalt must return when no setting exists. saltComesFromSetting also uses it as a
// key that must no longer open the file.
const QString builtInSalt = QStringLiteral("PelvorConnSalt_7Q2m9K4xZ");

// numbered("old", 3) gives old-0 on host-0, old-1 on host-1 and old-2 on host-2, so each profile
// has a distinct name and host.
QList<ConnectionInfo> numbered(const QString& prefix, int count)
{
    QList<ConnectionInfo> list;
    for (int i = 0; i < count; ++i)
        list.append(named(QStringLiteral("%1-%2").arg(prefix).arg(i), QStringLiteral("host-%1").arg(i)));
    return list;
}

// Keeps only the display names, in order, for tests where the other fields do not matter.
QStringList namesOf(const QList<ConnectionInfo>& list)
{
    QStringList names;
    for (const ConnectionInfo& c : list)
        names.append(c.displayName);
    return names;
}

} // namespace

// QtTest runs the private slots in declaration order, calls init before each one, and runs each
// _data function before its test once per row.
class TestConnectionManager : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void matchesReferenceTexts();
    void roundTrip_data();
    void roundTrip();
    void wrongKeyGivesEmptyList_data();
    void wrongKeyGivesEmptyList();
    void plainJson_data();
    void plainJson();
    void sealedFileRefusesChanges_data();
    void sealedFileRefusesChanges();
    void unkeptSecretsNeverReachAFile();
    void base64SplitOverLines();
    void membersOfOtherTypesTakeDefaults();
    void saltComesFromSetting();
    void saveConnectionReplacesFirstOfSameName();
    void unreadableFileIsKeptAside_data();
    void unreadableFileIsKeptAside();
    void wholeListSaveAfterFailedLoadKeepsOldFile();
    void writesAreOwnerOnly();
    void failedWriteReportsAndKeepsFile();
    void fullDiskKeepsOldFile_data();
    void fullDiskKeepsOldFile();
    void readOnlyFolderIsNamedAtOnce();
    void wholeListSaveKeepsProfilesOfAnotherCopy();
    void twoRunningCopiesKeepEveryProfile();

private:
    // The folder that QStandardPaths gives for this organization and application. The connection
    // file, its aside copies and the folder mode checks all refer to it.
    QString dataFolder() const;
    // Returns bare file names, not paths. Callers join them with dataFolder() before reading.
    QStringList asideFiles() const;

    // Holds exported and scratch files outside the data folder. Its contents are removed when the
    // test object is destroyed.
    QTemporaryDir m_dir;
};

// The names must be set before any path or settings lookup, so that AppDataLocation and QSettings
// resolve to the organization and application that init, the helper process and the salt test use.
void TestConnectionManager::initTestCase()
{
    QCoreApplication::setOrganizationName(QStringLiteral("PelvorTeam"));
    QCoreApplication::setApplicationName(QStringLiteral("Pelvor"));
    QVERIFY(m_dir.isValid());
}

void TestConnectionManager::init()
{
    // Each test starts without connections.json or aside copies left over from an earlier test.
    QDir(dataFolder()).removeRecursively();
    // With the key gone, defaultSalt falls back to builtInSalt, which matchesReferenceTexts
    // checks.
    QSettings(QStringLiteral("PelvorTeam"), QStringLiteral("Pelvor")).remove(QStringLiteral("security/profileSalt"));
}

QString TestConnectionManager::dataFolder() const
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
}

QStringList TestConnectionManager::asideFiles() const
{
    return QDir(dataFolder()).entryList({QStringLiteral("connections.json.unreadable-*")}, QDir::Files);
}

// The format is fixed: a script beside this test computes the expected texts
// with Python's hashlib and base64, and this code must produce the same
// bytes and read the script's texts back.
void TestConnectionManager::matchesReferenceTexts()
{
    // QFINDTESTDATA gives an empty string when the script is not found, which the next line
    // reports.
    const QString script = QFINDTESTDATA("data/connection_file_vectors.py");
    QVERIFY2(!script.isEmpty(), "reference script not found");
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"), {script});
    // Waits up to 30 seconds. If python3 could not start, errorString explains why.
    QVERIFY2(python.waitForFinished(30000), qPrintable(python.errorString()));
    QCOMPARE(python.exitStatus(), QProcess::NormalExit);
    QVERIFY2(python.exitCode() == 0, python.readAllStandardError().constData());

    // Each output line is a name, a tab and the expected text. Lines without a tab, or with one at
    // position 0, are skipped, and trimmed drops a trailing carriage return or spaces.
    QMap<QString, QByteArray> expected;
    for (const QByteArray& line : python.readAllStandardOutput().split('\n')) {
        const qsizetype tab = line.indexOf('\t');
        if (tab > 0)
            expected.insert(QString::fromUtf8(line.left(tab)), line.mid(tab + 1).trimmed());
    }
    // Four entries: one per row of files below, plus "plain-text" for encrypt and decrypt.
    QCOMPARE(expected.size(), 4);

    const QList<ConnectionInfo> two{fullProfile(), localProfile()};
    const QString vietnameseKey = QString::fromUtf8("m\u1eadt kh\u1ea9u \u2603");
    const struct {
        const char* name;
        QList<ConnectionInfo> list;
        QString password;
    } files[] = {
        {"two-profiles-built-in-salt", two, QString()},
        {"two-profiles-password", two, vietnameseKey},
        {"empty-list-built-in-salt", {}, QString()},
    };

    ConnectionManager manager;
    for (const auto& file : files) {
        // A file with a password is sealed now (random salt and nonce);
        // one in the first form still reads.
        const QString path = m_dir.filePath(QString::fromLatin1(file.name));
        QVERIFY(manager.saveConnectionsToFile(file.list, path, file.password));
        // A sealed file differs on each save, so only files without a password can be compared
        // byte for byte with the script.
        if (file.password.isEmpty())
            QCOMPARE(readAll(path), expected.value(QString::fromLatin1(file.name)));

        // The script's own text goes into a separate file, so loading it checks the reader
        // independently of the writer. With a password this is the older form, which is why
        // Obscured is expected and not Sealed.
        const QString fromScript = path + QStringLiteral(".reference");
        QVERIFY(writeAll(fromScript, expected.value(QString::fromLatin1(file.name))));
        // Starting from Unreadable proves that the load itself set the form.
        ConnectionManager::FileForm form = ConnectionManager::FileForm::Unreadable;
        QCOMPARE(fields(manager.loadConnectionsFromFile(fromScript, file.password, &form)), fields(asStored(file.list)));
        QCOMPARE(form, ConnectionManager::FileForm::Obscured);
    }

    const QString text = QString::fromUtf8("h\u00e9llo \u2713");
    // With key "k" the output must equal the script's bytes exactly. toLatin1 is enough because
    // the result is plain ASCII text.
    QCOMPARE(ConnectionManager::encrypt(text, QStringLiteral("k")).toLatin1(), expected.value(QStringLiteral("plain-text")));
    QCOMPARE(ConnectionManager::decrypt(QString::fromLatin1(expected.value(QStringLiteral("plain-text"))), QStringLiteral("k")),
             text);
    // No setting exists here, because init removed it.
    QCOMPARE(ConnectionManager::defaultSalt(), builtInSalt);
}

void TestConnectionManager::roundTrip_data()
{
    QTest::addColumn<QList<ConnectionInfo>>("list");
    QTest::addColumn<QString>("password");

    // A name and group in several scripts, and a password with quotes and a backslash, test text
    // encoding and JSON escaping inside both file forms.
    ConnectionInfo nonAscii = named(QString::fromUtf8("Kết nối \u6570\u636e\u5e93 \U0001F600"), QStringLiteral("db"));
    nonAscii.password = QString::fromUtf8("pässwörd \u2603 '\"\\");
    nonAscii.group = QString::fromUtf8("Nhóm");
    const QList<ConnectionInfo> three{fullProfile(), localProfile(), nonAscii};

    QTest::newRow("no password") << three << QString();
    QTest::newRow("password") << three << QStringLiteral("secret");
    QTest::newRow("non-ASCII password") << three << QString::fromUtf8("m\u1eadt kh\u1ea9u");
    QTest::newRow("empty list") << QList<ConnectionInfo>() << QString();
    // A default-constructed profile must come back with all its defaults intact.
    QTest::newRow("default profile") << QList<ConnectionInfo>{ConnectionInfo()} << QString();
}

void TestConnectionManager::roundTrip()
{
    QFETCH(QList<ConnectionInfo>, list);
    QFETCH(QString, password);

    // Every row writes the same path, and the save overwrites what the previous row left.
    const QString path = m_dir.filePath(QStringLiteral("round-trip.pelvor"));
    ConnectionManager manager;
    QVERIFY(manager.saveConnectionsToFile(list, path, password));

    const QByteArray bytes = readAll(path);
    QVERIFY(!bytes.isEmpty());
    if (password.isEmpty()) {
        QVERIFY2(!bytes.contains('\n') && !bytes.contains('\r'), "the file is one line without a break");
        // fromBase64 skips bytes outside the alphabet, so re-encoding gives back the input only if
        // every byte is valid Base64 with correct padding.
        QVERIFY2(QByteArray::fromBase64(bytes).toBase64() == bytes, "the file is plain Base64");
    } else {
        // The sealed form is a header line followed by a body line, so the file holds exactly two
        // line breaks.
        QVERIFY2(bytes.startsWith("PELVOR-PROFILES/2\n"), bytes.left(40).constData());
        QCOMPARE(bytes.count('\n'), 2);
    }
    ConnectionManager::FileForm form = ConnectionManager::FileForm::Unreadable;
    QCOMPARE(fields(manager.loadConnectionsFromFile(path, password, &form)), fields(asStored(list)));
    // The load must report which form it read: Obscured without a password, Sealed with one.
    QCOMPARE(form, password.isEmpty() ? ConnectionManager::FileForm::Obscured : ConnectionManager::FileForm::Sealed);
}

// In each row the reading key differs from the writing key, including one that differs only in
// case.
void TestConnectionManager::wrongKeyGivesEmptyList_data()
{
    QTest::addColumn<QString>("writePassword");
    QTest::addColumn<QString>("readPassword");
    QTest::newRow("written with a password, read without") << QStringLiteral("secret") << QString();
    QTest::newRow("written without, read with a password") << QString() << QStringLiteral("secret");
    QTest::newRow("read with another password") << QStringLiteral("secret") << QStringLiteral("Secret");
}

void TestConnectionManager::wrongKeyGivesEmptyList()
{
    QFETCH(QString, writePassword);
    QFETCH(QString, readPassword);
    const QString path = m_dir.filePath(QStringLiteral("wrong-key.pelvor"));
    ConnectionManager manager;
    QVERIFY(manager.saveConnectionsToFile({fullProfile(), localProfile()}, path, writePassword));
    // A wrong key must give an empty list, never profiles decoded into garbage.
    QVERIFY(manager.loadConnectionsFromFile(path, readPassword).isEmpty());
    // Sanity: the right key still opens it.
    QCOMPARE(manager.loadConnectionsFromFile(path, writePassword).size(), 2);
}

// Only a JSON array at the very first byte, read without a password, yields profiles. A byte-order
// mark, a leading space, a top-level object, a broken array or a password all give nothing. An
// empty array and an empty file also give an empty list.
void TestConnectionManager::plainJson_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QStringList>("names");

    const QByteArray array = "[{\"displayName\": \"plain\", \"host\": \"h1\"}, {\"displayName\": \"two\"}]";
    QTest::newRow("array without password") << array << QString() << QStringList{"plain", "two"};
    QTest::newRow("array with password") << array << QStringLiteral("pw") << QStringList();
    QTest::newRow("byte-order mark before array") << QByteArray("\xEF\xBB\xBF" + array) << QString() << QStringList();
    QTest::newRow("white space before array") << QByteArray(" " + array) << QString() << QStringList();
    QTest::newRow("object at top level") << QByteArray("{\"displayName\": \"x\"}") << QString() << QStringList();
    QTest::newRow("broken array") << QByteArray("[{\"displayName\": ") << QString() << QStringList();
    QTest::newRow("empty array") << QByteArray("[]") << QString() << QStringList();
    QTest::newRow("empty file") << QByteArray() << QString() << QStringList();
}

void TestConnectionManager::plainJson()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, password);
    QFETCH(QStringList, names);

    const QString path = m_dir.filePath(QStringLiteral("plain.json"));
    QVERIFY(writeAll(path, content));
    ConnectionManager manager;
    QStringList got;
    // Names are collected in file order, so the expected list also checks that order is kept.
    for (const ConnectionInfo& c : manager.loadConnectionsFromFile(path, password))
        got.append(c.displayName);
    QCOMPARE(got, names);
}

void TestConnectionManager::sealedFileRefusesChanges_data()
{
    QTest::addColumn<QString>("part");
    // A worked example of the body layout: the algorithm is byte 0, passes bytes 1 to 8, memory 9
    // to 16, salt 17 to 32, nonce 33 to 56, then ciphertext. So 12 falls in memory, 20 in salt, 40
    // in nonce and 80 in ciphertext, and -1 is the last byte of the tag.
    QTest::addColumn<int>("offset"); // into the Base64 body; negative counts from its end
    QTest::addColumn<QString>("password");
    QTest::addColumn<qulonglong>("passes"); // "limits": the work a crafted file asks for; 0: as written
    QTest::addColumn<qulonglong>("memory");

    // Body: algorithm (1), passes (8), memory (8), salt (16), nonce (24),
    // ciphertext, tag (16).
    QTest::newRow("wrong password") << "" << 0 << "Secret" << 0ull << 0ull;
    // An empty password against a sealed file must fail like a wrong one.
    QTest::newRow("no password") << "" << 0 << "" << 0ull << 0ull;
    // Flips a bit of byte 5 of the header line instead of the body.
    QTest::newRow("header") << "header" << 0 << "secret" << 0ull << 0ull;
    QTest::newRow("algorithm") << "body" << 0 << "secret" << 0ull << 0ull;
    QTest::newRow("work limits") << "body" << 12 << "secret" << 0ull << 0ull;
    QTest::newRow("salt") << "body" << 20 << "secret" << 0ull << 0ull;
    QTest::newRow("nonce") << "body" << 40 << "secret" << 0ull << 0ull;
    QTest::newRow("ciphertext") << "body" << 80 << "secret" << 0ull << 0ull;
    QTest::newRow("tag") << "body" << -1 << "secret" << 0ull << 0ull;
    QTest::newRow("cut short") << "cut" << 0 << "secret" << 0ull << 0ull;
    // A crafted file asking for more work than the program ever writes (3
    // passes over 256 MiB) is refused before any: each open would otherwise
    // cost what the file asks, up to seconds and a GiB.
    QTest::newRow("more passes") << "limits" << 0 << "secret" << 4ull << 0ull;
    // (256 << 20) + 1024 is 268436480 bytes, just 1 KiB more than the 256 MiB the program writes.
    QTest::newRow("more memory") << "limits" << 0 << "secret" << 0ull << (256ull << 20) + 1024;
    // 16 passes over 1 << 30 bytes asks for both more passes and more memory at once.
    QTest::newRow("16 passes over 1 GiB") << "limits" << 0 << "secret" << 16ull << (1ull << 30);
    // 64 << 30 is 64 GiB, a value far past any real limit.
    QTest::newRow("memory beyond reason") << "limits" << 0 << "secret" << 0ull << (64ull << 30);
}

// A sealed file opens only whole and with its own password; anything else
// gives nothing, never a list of damaged profiles.
void TestConnectionManager::sealedFileRefusesChanges()
{
    QFETCH(QString, part);
    QFETCH(int, offset);
    QFETCH(QString, password);
    QFETCH(qulonglong, passes);
    QFETCH(qulonglong, memory);

    // Sealed once: each guess costs a second of work on purpose.
    static QByteArray sealed;
    // The first row to run fills the static. If that save fails, sealed stays empty and the next
    // row tries again. Later rows reuse the same bytes, so they all damage the same file.
    ConnectionManager manager;
    const QString path = m_dir.filePath(QStringLiteral("sealed.pelvor"));
    if (sealed.isEmpty()) {
        QVERIFY(manager.saveConnectionsToFile({fullProfile(), localProfile()}, path, QStringLiteral("secret")));
        sealed = readAll(path);
        QCOMPARE(manager.loadConnectionsFromFile(path, QStringLiteral("secret")).size(), 2);
    }
    QByteArray bytes = sealed;
    // The header size includes its newline, so bytes.left(headerSize) rebuilds the header line
    // unchanged.
    const qsizetype headerSize = bytes.indexOf('\n') + 1;
    // fromBase64 ignores the trailing newline, so body holds exactly the sealed bytes.
    QByteArray body = QByteArray::fromBase64(bytes.mid(headerSize));
    if (part == QLatin1String("header")) {
        // Flipping the lowest bit of byte 5 alters one header character. The loader then no longer
        // sees the sealed form, which is why Unreadable is expected here and SealBroken everywhere
        // else.
        bytes[5] = char(bytes[5] ^ 0x01);
    } else if (part == QLatin1String("body")) {
        // A negative offset counts from the end, so -1 turns into body.size() - 1, the last tag
        // byte.
        const qsizetype at = offset < 0 ? body.size() + offset : offset;
        body[at] = char(body[at] ^ 0x01);
        // The body is re-encoded on one line with a closing newline, the same layout the writer
        // uses.
        bytes = bytes.left(headerSize) + body.toBase64() + '\n';
    } else if (part == QLatin1String("cut")) {
        // Dropping the last body byte leaves a tag one byte short.
        bytes = bytes.left(headerSize) + body.left(body.size() - 1).toBase64() + '\n';
    } else if (part == QLatin1String("limits")) {
        // Passes go at body offset 1 and memory at offset 9, each as 8 big-endian bytes. A value
        // of 0 leaves the written field in place.
        if (passes)
            qToBigEndian<quint64>(passes, body.data() + 1);
        if (memory)
            qToBigEndian<quint64>(memory, body.data() + 9);
        bytes = bytes.left(headerSize) + body.toBase64() + '\n';
    }
    QVERIFY(writeAll(path, bytes));

    // The timer covers only the load, not the setup of the file.
    QElapsedTimer timer;
    timer.start();
    ConnectionManager::FileForm form = ConnectionManager::FileForm::Unreadable;
    QVERIFY(manager.loadConnectionsFromFile(path, password, &form).isEmpty());
    // Every change except the header one, including a wrong or empty password, must be reported as
    // SealBroken.
    QCOMPARE(form, part == QLatin1String("header") ? ConnectionManager::FileForm::Unreadable
                                                   : ConnectionManager::FileForm::SealBroken);
    // 200 ms is well below what a genuine open costs, so passing shows the limits were refused
    // before the costly work on the password began.
    if (part == QLatin1String("limits"))
        QVERIFY2(timer.elapsed() < 200, qPrintable(QStringLiteral("a crafted limit must be refused before any work; "
                                                                  "took %1 ms")
                                                       .arg(timer.elapsed())));
}

void TestConnectionManager::unkeptSecretsNeverReachAFile()
{
    ConnectionInfo unkept = fullProfile();
    // All three keep flags are off, so none of this profile's secrets may be stored.
    unkept.savePassword = false;
    unkept.saveSshPassword = false;
    unkept.saveSshPassphrase = false;
    ConnectionInfo kept = localProfile();
    kept.password = QStringLiteral("kept password");
    ConnectionManager manager;
    // saveConnections writes the per-user connection file, which decodedConnectionFile then reads.
    QVERIFY(manager.saveConnections({unkept, kept}));

    // Decoded here, not by the store: the file holds none of the secrets
    // of the first profile, and its choice not to keep them.
    const QJsonArray stored = PelvorTest::decodedConnectionFile();
    QCOMPARE(stored.size(), 2);
    const QJsonObject first = stored.at(0).toObject();
    // toString on a missing member also gives an empty string, so the secret may be either absent
    // or empty.
    for (const char* secret : {"password", "sshPassword", "sshPassphrase"})
        QCOMPARE(first.value(QLatin1String(secret)).toString(), QString());
    // The choices themselves must be stored as false, so a reload knows not to expect the secrets.
    for (const char* choice : {"savePassword", "saveSshPassword", "saveSshPassphrase"})
        QCOMPARE(first.value(QLatin1String(choice)), QJsonValue(false));
    // Searching the whole serialized array for each secret's UTF-8 bytes catches a copy stored
    // under any key.
    const QByteArray plain = QJsonDocument(stored).toJson();
    for (const QString& secret : {unkept.password, unkept.sshPassword, unkept.sshPassphrase})
        QVERIFY2(!plain.contains(secret.toUtf8()), qPrintable(secret));
    // A profile that keeps its secrets is written as it always was.
    const QJsonObject second = stored.at(1).toObject();
    // The test fixes a stored profile at 18 members, so adding or removing a stored field means
    // changing this number.
    QCOMPARE(second.size(), 18);
    QCOMPARE(second.value(QLatin1String("password")).toString(), kept.password);
    QCOMPARE(second.value(QLatin1String("displayName")).toString(), kept.displayName);

    // What a reload should give: the same profile, its flags still false, and its three secrets
    // empty.
    ConnectionInfo expected = unkept;
    expected.password.clear();
    expected.sshPassword.clear();
    expected.sshPassphrase.clear();
    QCOMPARE(fields(manager.loadConnections()), fields(asStored({expected, kept})));

    // Nor does an exported file hold them.
    const QString exported = m_dir.filePath(QStringLiteral("unkept.pelvor"));
    // The export path must also leave the secrets out, even when the file is sealed with a
    // password.
    QVERIFY(manager.saveConnectionsToFile({unkept}, exported, QStringLiteral("pw")));
    QCOMPARE(fields(manager.loadConnectionsFromFile(exported, QStringLiteral("pw"))), fields(asStored({expected})));
}

void TestConnectionManager::base64SplitOverLines()
{
    const QString path = m_dir.filePath(QStringLiteral("split.pelvor"));
    ConnectionManager manager;
    const QList<ConnectionInfo> list{fullProfile(), localProfile()};
    QVERIFY(manager.saveConnectionsToFile(list, path, QStringLiteral("pw")));
    const QByteArray oneLine = readAll(path);

    QByteArray split;
    // The single line is cut into 76-byte pieces. Pieces starting at 0, 152, 304 and so on end
    // with "\r\n", and those at 76, 228 and so on end with "\n" followed by two spaces. The loader
    // must therefore skip carriage returns, newlines and spaces inside the data.
    for (qsizetype i = 0; i < oneLine.size(); i += 76)
        split += oneLine.mid(i, 76) + (i % 152 == 0 ? "\r\n" : "\n  ");
    split += '\n';
    QVERIFY(writeAll(path, split));
    QCOMPARE(fields(manager.loadConnectionsFromFile(path, QStringLiteral("pw"))), fields(asStored(list)));
}

// A member of the wrong type keeps its default instead of failing the file, and unknown members
// are ignored. Array elements that are not objects still become default profiles, so the list
// keeps one entry per element.
void TestConnectionManager::membersOfOtherTypesTakeDefaults()
{
    const QByteArray json = R"([
        {"displayName": 5, "host": ["x"], "port": "3307", "sshPort": 2.5, "useSsh": "true",
         "httpUseBase64": 1, "useHttp": null, "password": {"a": 1}, "group": true},
        {"displayName": "big", "port": 4294967296, "sshPort": -1, "useSsh": true, "extra": "ignored"},
        {"displayName": "ok", "port": 3307, "sshPort": 2200},
        42,
        "text"
    ])";
    const QString path = m_dir.filePath(QStringLiteral("typed.json"));
    QVERIFY(writeAll(path, json));
    ConnectionManager manager;
    const QList<ConnectionInfo> got = manager.loadConnectionsFromFile(path, QString());

    // The objects in the file give no host, so the expected host is empty instead of named's "h".
    ConnectionInfo big = named(QStringLiteral("big"), QString());
    // In "big", 4294967296 (2^32) leaves port at its default, while sshPort's -1 is taken as
    // written.
    big.sshPort = -1;
    big.useSsh = true;
    ConnectionInfo ok = named(QStringLiteral("ok"), QString());
    ok.port = 3307;
    ok.sshPort = 2200;
    // Five entries, one per element. The first object, whose members all have wrong types, reads
    // as a fully default profile.
    const QList<ConnectionInfo> expected{ConnectionInfo(), big, ok, ConnectionInfo(), ConnectionInfo()};
    QCOMPARE(fields(got), fields(expected));
}

void TestConnectionManager::saltComesFromSetting()
{
    QSettings(QStringLiteral("PelvorTeam"), QStringLiteral("Pelvor"))
        .setValue(QStringLiteral("security/profileSalt"), QStringLiteral("site-wide key"));
    // A stored setting takes the place of the built-in salt.
    QCOMPARE(ConnectionManager::defaultSalt(), QStringLiteral("site-wide key"));

    ConnectionManager manager;
    // The return value is not checked here. The loads below show what was written.
    manager.saveConnections({localProfile()});
    const QString path = ConnectionManager::connectionsFilePath();
    // The connection file opens with the setting's value as its password, but no longer with
    // builtInSalt, while loadConnections uses the current salt on its own.
    QCOMPARE(manager.loadConnectionsFromFile(path, QStringLiteral("site-wide key")).size(), 1);
    QVERIFY(manager.loadConnectionsFromFile(path, builtInSalt).isEmpty());
    QCOMPARE(manager.loadConnections().size(), 1);
}

void TestConnectionManager::saveConnectionReplacesFirstOfSameName()
{
    ConnectionManager manager;
    manager.saveConnections({named(QStringLiteral("a"), QStringLiteral("a1")), named(QStringLiteral("b")),
                             named(QStringLiteral("a"), QStringLiteral("a2"))});

    ConnectionInfo edited = fullProfile();
    edited.displayName = QStringLiteral("a");
    // Only the first profile named "a" is replaced, at its place. The later "a" on host a2 is left
    // alone.
    manager.saveConnection(edited);
    // The name match is case-sensitive, so "A" is added at the end instead of replacing "a".
    manager.saveConnection(named(QStringLiteral("A"), QStringLiteral("upper")));
    manager.saveConnection(named(QStringLiteral("c"), QStringLiteral("c1")));

    const QList<ConnectionInfo> expected{edited, named(QStringLiteral("b")), named(QStringLiteral("a"), QStringLiteral("a2")),
                                         named(QStringLiteral("A"), QStringLiteral("upper")),
                                         named(QStringLiteral("c"), QStringLiteral("c1"))};
    QCOMPARE(fields(manager.loadConnections()), fields(asStored(expected)));
    // The file was readable throughout, so nothing is kept aside.
    QVERIFY(asideFiles().isEmpty());
}

void TestConnectionManager::unreadableFileIsKeptAside_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("keptAside");

    // The valid, other-key and empty-list contents are made by the real writer on a scratch file,
    // then fed to the test rows.
    ConnectionManager manager;
    const QString scratch = m_dir.filePath(QStringLiteral("source.pelvor"));
    manager.saveConnectionsToFile({fullProfile(), localProfile()}, scratch, QString());
    const QByteArray valid = readAll(scratch);
    // A file sealed with another key cannot be read as the connection file, so it counts as
    // unreadable.
    manager.saveConnectionsToFile({fullProfile()}, scratch, QStringLiteral("other key"));
    const QByteArray otherKey = readAll(scratch);
    manager.saveConnectionsToFile({}, scratch, QString());
    const QByteArray emptyList = readAll(scratch);

    QTest::newRow("garbage") << QByteArray("this is not a profile file at all") << true;
    QTest::newRow("cut in half") << valid.left(valid.size() / 2) << true;
    QTest::newRow("written with another key") << otherKey << true;
    QTest::newRow("plain JSON object") << QByteArray("{\"displayName\": \"x\"}") << true;
    // An empty list and an empty file read as nothing stored, not as damage, so neither is kept
    // aside.
    QTest::newRow("empty list") << emptyList << false;
    QTest::newRow("empty file") << QByteArray() << false;
}

// A damaged connection file must never be replaced by the one profile that
// saveConnection adds to the empty list it read.
void TestConnectionManager::unreadableFileIsKeptAside()
{
    QFETCH(QByteArray, content);
    QFETCH(bool, keptAside);

    const QString path = ConnectionManager::connectionsFilePath();
    // Writes the raw bytes straight into the real connection file, ahead of the first save.
    QVERIFY(writeAll(path, content));

    ConnectionManager manager;
    if (keptAside)
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("connections\\.json earlier; kept it as .*connections\\.json\\.unreadable-")));
    manager.saveConnection(named(QStringLiteral("new")));

    // Either way the connection file then holds just the new profile.
    QCOMPARE(fields(manager.loadConnections()), fields(QList<ConnectionInfo>{named(QStringLiteral("new"))}));
    const QStringList aside = asideFiles();
    if (!keptAside) {
        QVERIFY2(aside.isEmpty(), qPrintable(aside.join(QLatin1Char(' '))));
        return;
    }
    QCOMPARE(aside.size(), 1);
    // The copy's name must continue with eight digits, a dash and six digits.
    QVERIFY(aside.first().contains(QRegularExpression(QStringLiteral("^connections\\.json\\.unreadable-\\d{8}-\\d{6}"))));
    // The aside copy must hold the damaged bytes exactly as they were.
    QCOMPARE(readAll(QDir(dataFolder()).filePath(aside.first())), content);

    // The new file reads fine, so a second save keeps nothing more aside.
    manager.saveConnection(named(QStringLiteral("newer")));
    // Still one copy: a readable file is never set aside.
    QCOMPARE(asideFiles().size(), 1);
    QCOMPARE(manager.loadConnections().size(), 2);
}

void TestConnectionManager::wholeListSaveAfterFailedLoadKeepsOldFile()
{
    const QString path = ConnectionManager::connectionsFilePath();
    const QByteArray damaged = "@@@ damaged @@@";
    QVERIFY(writeAll(path, damaged));

    // The tree loads at start-up, finds nothing, and later writes its list.
    ConnectionManager store;
    // This load fails silently and gives an empty list. The whole-list save below must still
    // notice the damage.
    QVERIFY(store.loadConnections().isEmpty());
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("kept it as")));
    store.saveConnections({named(QStringLiteral("only"))});

    QCOMPARE(asideFiles().size(), 1);
    QCOMPARE(readAll(QDir(dataFolder()).filePath(asideFiles().first())), damaged);
    // A fresh manager reads the one profile that was saved.
    QCOMPARE(ConnectionManager().loadConnections().size(), 1);
}

void TestConnectionManager::writesAreOwnerOnly()
{
    const QString path = ConnectionManager::connectionsFilePath();
    // init removed the folder, so the call to connectionsFilePath above must have created it with
    // mode 0700.
    QCOMPARE(modeOf(dataFolder()), 0700u);

    ConnectionManager manager;
    manager.saveConnection(fullProfile());
    QCOMPARE(modeOf(path), 0600u);

    // An existing file readable by others is tightened on the next write.
    QVERIFY(QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup
                                            | QFileDevice::ReadOther));
    QCOMPARE(modeOf(path), 0644u);
    manager.saveConnection(localProfile());
    QCOMPARE(modeOf(path), 0600u);

    const QString exported = m_dir.filePath(QStringLiteral("export.pelvor"));
    QVERIFY(manager.saveConnectionsToFile({fullProfile()}, exported, QStringLiteral("pw")));
    // Exported files are also written for the owner only.
    QCOMPARE(modeOf(exported), 0600u);

    // A data folder opened up by someone else is closed again.
    QVERIFY(QFile::setPermissions(dataFolder(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                                    | QFileDevice::ReadOther | QFileDevice::ExeOther));
    // Calling connectionsFilePath alone is enough to restore mode 0700 on the folder.
    ConnectionManager::connectionsFilePath();
    QCOMPARE(modeOf(dataFolder()), 0700u);
}

void TestConnectionManager::failedWriteReportsAndKeepsFile()
{
    ConnectionManager manager;
    // The first save fails because its parent folder does not exist.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Could not open .*x\\.pelvor for writing")));
    // The second save fails because its target is a folder. Both calls must return false and log a
    // warning.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Could not open .* for writing")));
    QVERIFY(!manager.saveConnectionsToFile({localProfile()}, m_dir.filePath(QStringLiteral("missing/folder/x.pelvor")),
                                           QString()));
    QVERIFY(!manager.saveConnectionsToFile({localProfile()}, m_dir.path(), QString()));
}

void TestConnectionManager::fullDiskKeepsOldFile_data()
{
    // Chooses between an exported file with a password and the per-user connection file, which
    // also goes through a lock.
    QTest::addColumn<bool>("connectionFile");

    QTest::newRow("profile file") << false;
    QTest::newRow("connection file") << true;
}

// On a full disk only the final flush of the new file fails (the few
// profiles fit the writer's buffer): the save must say so and leave the old
// file as it was, not replace it with an empty one.
void TestConnectionManager::fullDiskKeepsOldFile()
{
    QFETCH(bool, connectionFile);
    // Mounts a small file system under m_dir. When that is not possible here, the test is skipped
    // instead of failed.
    SmallFileSystem disk(m_dir.filePath(QStringLiteral("small")));
    if (!disk.isMounted())
        QSKIP(qPrintable(QStringLiteral("cannot mount a small file system here: ") + disk.why()));

    QString path = m_dir.filePath(QStringLiteral("small/profiles.pelvor"));
    const QByteArray dataHome = qgetenv("XDG_DATA_HOME");
    // Restores XDG_DATA_HOME on every exit, including QSKIP and failed checks, so later tests use
    // the usual data folder.
    const auto restore = qScopeGuard([&] { qputenv("XDG_DATA_HOME", dataHome); });
    if (connectionFile) {
        // On Linux, AppDataLocation follows XDG_DATA_HOME, so the connection file moves onto the
        // small disk. The next check confirms it.
        qputenv("XDG_DATA_HOME", QFile::encodeName(m_dir.filePath(QStringLiteral("small"))));
        path = ConnectionManager::connectionsFilePath();
        QVERIFY(path.startsWith(m_dir.filePath(QStringLiteral("small/"))));
    }

    ConnectionManager manager;
    // Three old profiles are saved first, then five new ones are attempted after the disk is full.
    const QList<ConnectionInfo> old = numbered(QStringLiteral("old"), 3);
    if (connectionFile)
        QVERIFY(manager.saveConnections(old));
    else
        QVERIFY(manager.saveConnectionsToFile(old, path, QStringLiteral("pw")));
    const QByteArray before = readAll(path);
    QVERIFY(!before.isEmpty());

    QVERIFY(disk.fill());
    // Any warning starting with "Could not" is accepted, whichever step failed.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Could not ")));
    const QList<ConnectionInfo> newer = numbered(QStringLiteral("new"), 5);
    QElapsedTimer timer;
    timer.start();
    if (connectionFile)
        QVERIFY(!manager.saveConnections(newer));
    else
        QVERIFY(!manager.saveConnectionsToFile(newer, path, QStringLiteral("pw")));
    // Said as it is, and for the connection file at once: no wait for a
    // lock that no other copy holds.
    if (connectionFile)
        QVERIFY2(timer.elapsed() < 1000, qPrintable(QString::number(timer.elapsed())));
    // lastError must name the cause in plain words.
    QVERIFY2(manager.lastError().contains(QLatin1String("the disk is full")), qPrintable(manager.lastError()));

    QCOMPARE(readAll(path), before);
    // Apart from the lock file, no temporary or partial file named after either target may be left
    // behind, hidden ones included.
    const QStringList left = QDir(QFileInfo(path).absolutePath())
                                 .entryList(QDir::Files | QDir::Hidden)
                                 .filter(QRegularExpression(QStringLiteral("^(connections\\.json|profiles\\.pelvor)\\..+")));
    QVERIFY2(left.isEmpty() || left == QStringList{QStringLiteral("connections.json.lock")}, qPrintable(left.join(QLatin1Char(' '))));
    // A reload shows the old names, so the failed save changed nothing that readers see.
    if (connectionFile)
        QCOMPARE(namesOf(manager.loadConnections()), namesOf(old));
    else
        QCOMPARE(namesOf(manager.loadConnectionsFromFile(path, QStringLiteral("pw"))), namesOf(old));
}

// A folder that takes no file fails a save at once, and says so: it is not
// waited on as if another copy of the program held the lock.
void TestConnectionManager::readOnlyFolderIsNamedAtOnce()
{
    PelvorTest::ReadOnlyDataFolder folder;
    ConnectionManager manager;
    // This first save, made before the folder turns read-only, shows that saving works normally
    // and gives the bytes to compare at the end.
    QVERIFY(manager.saveConnections({localProfile()}));
    const QByteArray before = readAll(ConnectionManager::connectionsFilePath());
    if (!folder.makeReadOnly())
        QSKIP(qPrintable(QStringLiteral("cannot make a folder read-only here: ") + folder.why()));

    const QString expected = QStringLiteral("the folder %1 is read-only").arg(folder.dataFolder());
    // One warning for each of the two failed saves below.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Could not lock ")));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Could not lock ")));
    QElapsedTimer timer;
    timer.start();
    QVERIFY(!manager.saveConnections({localProfile(), fullProfile()}));
    QVERIFY2(manager.lastError().contains(expected), qPrintable(manager.lastError()));
    // The message must also say that the lock file was what could not be made.
    QVERIFY(manager.lastError().contains(QLatin1String("lock file")));
    QVERIFY(!manager.saveConnection(fullProfile()));
    QVERIFY2(manager.lastError().contains(expected), qPrintable(manager.lastError()));
    // Both failing saves together take under a second, which shows neither one waited on the lock.
    QVERIFY2(timer.elapsed() < 1000, qPrintable(QString::number(timer.elapsed())));
    // The file is left exactly as the first save wrote it.
    QCOMPARE(readAll(ConnectionManager::connectionsFilePath()), before);
}

// Each window writes its whole list; what another running copy stored since
// this one read the file must survive that, while this copy's own deletes
// and renames take effect.
void TestConnectionManager::wholeListSaveKeepsProfilesOfAnotherCopy()
{
    const QString path = ConnectionManager::connectionsFilePath();
    ConnectionManager manager;
    // After this save and load, the manager knows of "a" and "b".
    QVERIFY(manager.saveConnections({named(QStringLiteral("a")), named(QStringLiteral("b"))}));
    QCOMPARE(namesOf(manager.loadConnections()), (QStringList{QStringLiteral("a"), QStringLiteral("b")}));

    // The other copy adds "c" (written straight to the file, as that
    // process would).
    QVERIFY(ConnectionManager().saveConnectionsToFile(
        {named(QStringLiteral("a")), named(QStringLiteral("b")), named(QStringLiteral("c"), QStringLiteral("other"))},
        path, QString()));

    // This copy renames "a" and deletes "b" from the list it shows.
    QVERIFY(manager.saveConnections({named(QStringLiteral("a2"))}));
    QList<ConnectionInfo> stored = ConnectionManager().loadConnectionsFromFile(path, QString());
    QCOMPARE(namesOf(stored), (QStringList{QStringLiteral("a2"), QStringLiteral("c")}));
    QCOMPARE(stored.last().host, QStringLiteral("other"));

    // Its window still does not show "c": the next save keeps it again.
    QVERIFY(manager.saveConnections({named(QStringLiteral("a2"), QStringLiteral("moved"))}));
    stored = ConnectionManager().loadConnectionsFromFile(path, QString());
    QCOMPARE(namesOf(stored), (QStringList{QStringLiteral("a2"), QStringLiteral("c")}));
    QCOMPARE(stored.first().host, QStringLiteral("moved"));

    // Once this copy has read "c", leaving it out deletes it.
    QCOMPARE(manager.loadConnections().size(), 2);
    QVERIFY(manager.saveConnections({named(QStringLiteral("a2"))}));
    QCOMPARE(namesOf(manager.loadConnections()), QStringList{QStringLiteral("a2")});
}

void TestConnectionManager::twoRunningCopiesKeepEveryProfile()
{
    // With 80 profiles from each copy, the two copies have many chances to write at the same time.
    const int perCopy = 80;
    QList<QProcess*> copies;
    // Deletes both processes on every exit, including a failed check.
    const auto cleanup = qScopeGuard([&] { qDeleteAll(copies); });
    for (const char* prefix : {"first", "second"}) {
        auto* copy = new QProcess;
        // The helper's stderr goes straight to the test's output, while stdout is kept for the
        // result line.
        copy->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // Both copies get this test's organization and application names, so they share the same
        // data folder and connection file.
        copy->start(QStringLiteral(PELVOR_TEST_HELPER),
                    {QCoreApplication::organizationName(), QCoreApplication::applicationName(),
                     QStringLiteral("add-profiles"), QString::fromLatin1(prefix), QString::number(perCopy)});
        copies.append(copy);
    }
    for (QProcess* copy : std::as_const(copies)) {
        // Each copy has two minutes to finish, and must report no failed saves and exit with code
        // 0.
        QVERIFY2(copy->waitForFinished(120000), "a copy did not finish");
        QCOMPARE(copy->readAllStandardOutput().trimmed(), QByteArray("failures 0"));
        QCOMPARE(copy->exitCode(), 0);
    }

    const QStringList names = namesOf(ConnectionManager().loadConnections());
    QCOMPARE(names.size(), 2 * perCopy);
    // 160 names that are all distinct, so every profile from both copies survived and none was
    // written twice.
    QCOMPARE(QSet<QString>(names.begin(), names.end()).size(), 2 * perCopy);
}

PELVOR_TEST_MAIN(TestConnectionManager)
#include "tst_connectionmanager.moc"
