/*
 * Maps server and database names to backup folders and file names, reads which server a backup's
 * header names, and lists a folder's backups as a path and a display text. Every name passes
 * through pathPart before it enters a path. folder, sharedFolder, fileName and list's own-file
 * prefix all use it, so a name is encoded the same way when a file is written and when it is
 * looked for. serverLine writes the header line that recordedServer later searches for.
 */
#include "transfer/backupstore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>


namespace BackupStore {

namespace {

// Whether one UTF-16 unit of a name is percent-encoded: control units, path and wildcard
// characters, "%" itself (so an encoded name cannot read as another), and "." only at the start.
bool needsEncoding(char16_t c, bool first)
{
    if (c < 0x20 || c == 0x7f)
        return true;
    switch (c) {
    case u'/':
    case u'\\':
    case u'*':
    case u'?':
    case u'[':
    case u']':
    case u'%':
        return true;
    case u'.':
        return first; // ".", ".." and hidden names
    default:
        return false;
    }
}

const QLatin1String timeFormat("yyyy-MM-dd_HHmmss");

// The time text of a listed file: the last two "_" parts without ".sql",
// "2025-01-02_103000" shown as "2025-01-02 10:30:00".
QString timeText(const QString& fileName)
{
    QString text = fileName.section(QLatin1Char('_'), -2).section(QLatin1Char('.'), 0, 0);
    text.replace(QLatin1Char('_'), QLatin1Char(' '));
    // Skipped when the text is too short to hold "HHmmss" after the date, as a "backup_*.sql" name
    // may be. Trace: "shop_2025-01-02_103000.sql" gives "2025-01-02 103000", then ":" at 13 and 16
    // gives "2025-01-02 10:30:00".
    if (text.size() > 14) {
        text.insert(13, QLatin1Char(':'));
        text.insert(16, QLatin1Char(':'));
    }
    return text;
}

} // namespace

QString pathPart(const QString& name)
{
    QString part;
    part.reserve(name.size());
    for (qsizetype i = 0; i < name.size(); ++i) {
        const QChar c = name.at(i);
        if (!needsEncoding(c.unicode(), i == 0)) {
            part.append(c);
            continue;
        }
        // An encoded unit becomes one "%XX" per UTF-8 byte, in upper-case hex: "../x" becomes
        // "%2E.%2Fx", since only the first "." is encoded.
        for (const char byte : QString(c).toUtf8())
            part.append(QStringLiteral("%%1").arg(uint(uchar(byte)), 2, 16, QLatin1Char('0')).toUpper());
    }
    return part;
}

QString folder(const QString& server, const QString& database, bool create)
{
    const QString path = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)
        + QStringLiteral("/backups/servers/") + pathPart(server) + QLatin1Char('/') + pathPart(database);
    if (create)
        QDir().mkpath(path);
    return path;
}

QString sharedFolder(const QString& database)
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/backups/")
        + pathPart(database);
}

QString serverLine(const QString& server)
{
    QString line = server;
    // Line breaks become blanks, so the name stays on the one comment line that recordedServer
    // reads.
    line.replace(QLatin1Char('\r'), QLatin1Char(' '));
    line.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return QStringLiteral("-- Server: ") + line;
}

// The header's lines come first: a few hundred bytes are enough.
QString recordedServer(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    // Only the start of the file is read, and the search stops at the first line that is not an
    // SQL comment, so the dump's statements are never scanned.
    const QByteArray head = file.read(4096);
    const QString prefix = serverLine(QString());
    for (const QByteArray& line : head.split('\n')) {
        const QString text = QString::fromUtf8(line).trimmed();
        if (text.startsWith(prefix))
            return text.mid(prefix.size());
        if (!text.startsWith(QLatin1String("--")))
            break;
    }
    return QString();
}

QString fileName(const QString& database, const QDateTime& time)
{
    return QStringLiteral("%1_%2.sql").arg(pathPart(database), time.toString(timeFormat));
}

QList<Entry> list(const QString& folderPath, const QString& database)
{
    const QString own = pathPart(database) + QLatin1Char('_');
    static const QRegularExpression stamp(QStringLiteral("^\\d{4}-\\d{2}-\\d{2}_\\d{6}\\.sql$"));
    // QDir::Time sorts by modification time, newest first.
    QFileInfoList files = QDir(folderPath).entryInfoList(QDir::Files | QDir::Hidden, QDir::Time);
    QList<Entry> entries;
    for (const QFileInfo& file : files) {
        const QString name = file.fileName();
        // An own file must be the encoded name, "_" and exactly a timestamp. For database "shop",
        // "shop_old_2025-01-02_103000.sql" is not taken.
        const bool isOwn = name.startsWith(own) && stamp.match(QStringView(name).mid(own.size())).hasMatch();
        const bool isGeneric = name.startsWith(QLatin1String("backup_"), Qt::CaseInsensitive)
            && name.endsWith(QLatin1String(".sql"), Qt::CaseInsensitive);
        if (!isOwn && !isGeneric)
            continue;
        const QString label = name.startsWith(QLatin1String("backup_")) ? QStringLiteral("backup") : database;
        entries.append(Entry{file.absoluteFilePath(),
                             QStringLiteral("%1 %2 (%3 MB)")
                                 .arg(label, timeText(name))
                                 .arg(double(file.size()) / 1048576.0, 0, 'f', 2)});
    }
    return entries;
}

} // namespace BackupStore
