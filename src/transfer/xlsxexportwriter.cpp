#include "transfer/xlsxexportwriter.h"

#include "core/devicewrite.h"
#include "sql/floattext.h"
#include "transfer/cannotopentext.h"
#include "transfer/xlsxcells.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <xlsxwriter.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

constexpr unsigned kMaxCellCharacters = 32767;
constexpr qsizetype kNamedCutCells = 20;
const char hexDigits[] = "0123456789ABCDEF";

// The file a path names, as a saved file is found: a symbolic link is
// followed to the file it points to, which is then replaced (the link
// stays a link).
QString linkedFile(const QString& path)
{
    QFileInfo info(path);
    int depth = 128;
    while (--depth > 0 && info.isSymLink())
        info.setFile(info.symLinkTarget());
    return depth > 0 ? info.filePath() : path;
}

// The system's text for a failure, as Qt's own files give it.
QString systemError(int code)
{
    return qt_error_string(code);
}

} // namespace

XlsxExportWriter::XlsxExportWriter(const QString& targetPath, const QString& table,
                                   const QList<ExportValueKind>& kinds, bool includeTitles, bool blankZero)
    : m_targetPath(linkedFile(targetPath))
    , m_table(table)
    , m_kinds(kinds)
    , m_includeTitles(includeTitles)
    , m_blankZero(blankZero)
{
}

XlsxExportWriter::~XlsxExportWriter()
{
    discard();
}

bool XlsxExportWriter::open()
{
    // A name of our own beside the target: the rename at the end stays in
    // one folder, and a folder that cannot be written fails here, at once.
    // The file is made as any new file is (its mode from the umask), as the
    // CSV and JSON exports' files are.
    const QFileInfo target(m_targetPath);
    QString refusal;
    for (int attempt = 0; attempt < 64 && m_tempPath.isEmpty(); ++attempt) {
        const QString candidate = target.absolutePath() + QStringLiteral("/.") + target.fileName() + QLatin1Char('.')
                                  + QString::number(QRandomGenerator::global()->generate(), 36);
        QFile reserve(candidate);
        if (reserve.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
            m_tempPath = candidate;
        } else if (!QFileInfo::exists(candidate)) {
            refusal = reserve.errorString();
            break; // not a clash of names: the folder cannot take the file
        }
    }
    if (m_tempPath.isEmpty()) {
        m_targetRefused = true;
        m_error = cannotOpenForWritingText(refusal);
        return false;
    }

    m_tempDir = QDir::tempPath().toUtf8();
    lxw_workbook_options options;
    std::memset(&options, 0, sizeof options);
    options.constant_memory = LXW_TRUE;
    options.tmpdir = m_tempDir.data();
    m_workbook = workbook_new_opt(m_tempPath.toUtf8().constData(), &options);
    if (!m_workbook) {
        QFile::remove(m_tempPath);
        m_tempPath.clear();
        m_error = QStringLiteral("Cannot create workbook.");
        return false;
    }

    m_sheetName = xlsxSheetName(m_table);
    if (workbook_validate_sheet_name(m_workbook, m_sheetName.toUtf8().constData()) != LXW_NO_ERROR)
        m_sheetName = QStringLiteral("Sheet1");
    m_sheet = workbook_add_worksheet(m_workbook, m_sheetName.toUtf8().constData());
    m_dateTimeFormat = workbook_add_format(m_workbook);
    m_utcFormat = workbook_add_format(m_workbook);
    m_dateFormat = workbook_add_format(m_workbook);
    if (!m_sheet || !m_dateTimeFormat || !m_utcFormat || !m_dateFormat) {
        discard();
        m_error = QStringLiteral("Cannot create workbook.");
        return false;
    }
    format_set_num_format(m_dateTimeFormat, "dd/mm/yyyy hh:mm:ss AM/PM");
    format_set_num_format(m_utcFormat, "dd/mm/yyyy hh:mm:ss AM/PM \"UTC\"");
    format_set_num_format(m_dateFormat, "dd/mm/yyyy");
    return true;
}

void XlsxExportWriter::writeTitles(const QList<QString>& names)
{
    if (!m_sheet || !m_includeTitles)
        return;
    for (int i = 0; i < names.size() && i < LXW_COL_MAX; ++i) {
        const QByteArray name = names.at(i).toUtf8();
        writeText(0, i, name.constData(), unsigned(name.size()));
    }
}

bool XlsxExportWriter::writeRow(int columnCount, const char* const* cells, const unsigned long* lengths,
                                const DatabaseBridge::RawFieldKind* rawKinds)
{
    const qint64 row = m_rows + (m_includeTitles ? 1 : 0);
    if (!m_sheet || row >= maxRows)
        return false;
    for (int i = 0; i < columnCount && i < LXW_COL_MAX; ++i) {
        if (cells[i])
            writeCell(row, i, cells[i], unsigned(lengths[i]), rawKinds[i]);
    }
    ++m_rows;
    return true;
}

void XlsxExportWriter::writeCell(qint64 row, int column, const char* data, unsigned length,
                                 DatabaseBridge::RawFieldKind rawKind)
{
    const ExportValueKind kind = column < m_kinds.size() ? m_kinds.at(column) : ExportValueKind::Other;
    const bool numericRaw = rawKind == DatabaseBridge::Integer || rawKind == DatabaseBridge::Decimal;
    if (length == 0) {
        writeEmptyText(row, column);
        return;
    }
    if (m_blankZero && numericRaw && isZeroNumberText(data, length))
        return;
    char floatText[FloatText::maxLength];
    if (numericRaw && m_floats.value(column)) {
        length = unsigned(FloatText::write(floatText, data, length) - floatText);
        data = floatText;
    }
    const auto r = lxw_row_t(row);
    const auto c = lxw_col_t(column);
    if (rawKind == DatabaseBridge::Binary) {
        if (kind == ExportValueKind::Integer || kind == ExportValueKind::Decimal) {
            // BIT: the bytes are the value, most significant first; a value
            // past 2^53, which a number would round, goes in as the hex
            // digits of its bytes, as in CSV (a digit text would read back
            // as hex digits too, and be other bits).
            unsigned long long value = 0;
            for (unsigned i = 0; i < length && i < 8; ++i)
                value = value << 8 | static_cast<unsigned char>(data[i]);
            if (m_blankZero && value == 0)
                return;
            constexpr unsigned long long exactLimit = 1ULL << 53;
            if (value <= exactLimit)
                worksheet_write_number(m_sheet, r, c, double(value), nullptr);
            else
                writeHex(row, column, data, length);
            return;
        }
        // Raw bytes would make the sheet's XML invalid: hex digits, as in CSV.
        writeHex(row, column, data, length);
        return;
    }
    switch (kind) {
    case ExportValueKind::Date:
    case ExportValueKind::DateTime: {
        if (m_timestamps.value(column)) {
            writeTimestamp(row, column, data, length);
            return;
        }
        lxw_datetime moment;
        if (parseSqlDateTimeText(data, length, &moment)
            && sheetKeepsDateTime(moment, length > 20 ? int(length) - 20 : 0)) {
            worksheet_write_datetime(m_sheet, r, c, &moment,
                                     kind == ExportValueKind::Date || length == 10 ? m_dateFormat : m_dateTimeFormat);
            return;
        }
        break;
    }
    case ExportValueKind::Integer:
    case ExportValueKind::Decimal: {
        // A sheet's numbers are doubles written with 16 digits: a value
        // that a number cell would change (an id past 2^53 shown as a
        // neighbour's, DECIMAL digits past a double's, DOUBLE's largest
        // values read back as infinity) goes in as its text.
        double value = 0;
        if (numericRaw && sheetNumberOf(data, length, &value)) {
            worksheet_write_number(m_sheet, r, c, value, nullptr);
            return;
        }
        break;
    }
    case ExportValueKind::Time:
    case ExportValueKind::Other:
        break;
    }
    writeText(row, column, data, length);
}

// A TIMESTAMP: the UTC moment of its instant where a cell holds it, else
// its text with the offset of its zone, as the CSV export writes it (the
// zero date as it is).
void XlsxExportWriter::writeTimestamp(qint64 row, int column, const char* data, unsigned length)
{
    const std::optional<int> offset = m_zone.offsetOf(data, qsizetype(length));
    lxw_datetime local;
    lxw_datetime utc;
    if (offset && parseSqlDateTimeText(data, length, &local) && momentInUtc(local, *offset, &utc)
        && sheetKeepsDateTime(utc, length > 20 ? int(length) - 20 : 0)) {
        worksheet_write_datetime(m_sheet, lxw_row_t(row), lxw_col_t(column), &utc, m_utcFormat);
        return;
    }
    char zone[InstantZone::offsetSize];
    if (!m_zone.writeOffset(data, qsizetype(length), zone)) {
        writeText(row, column, data, length);
        return;
    }
    m_scratch = QByteArray(data, length);
    m_scratch.append(zone, InstantZone::offsetSize);
    const QByteArray text = m_scratch;
    writeText(row, column, text.constData(), unsigned(text.size()));
}

void XlsxExportWriter::writeText(qint64 row, int column, const char* data, unsigned length)
{
    if (length == 0)
        return;
    QByteArray cleaned = sanitizeUtf8ForXlsx(data, length);
    if (!cleaned.isNull()) {
        data = cleaned.constData();
        length = unsigned(cleaned.size());
        if (length == 0)
            return;
    }
    const unsigned kept = utf8PrefixLength(data, length, kMaxCellCharacters);
    if (kept < length) {
        ++m_truncated;
        if (m_truncatedNames.size() < kNamedCutCells) {
            char name[LXW_MAX_CELL_NAME_LENGTH];
            lxw_rowcol_to_cell(name, lxw_row_t(row), lxw_col_t(column));
            m_truncatedNames << QString::fromLatin1(name);
        }
        length = kept;
    }
    // The library wants a zero-terminated text.
    m_scratch = QByteArray(data, length);
    worksheet_write_string(m_sheet, lxw_row_t(row), lxw_col_t(column), m_scratch.constData(), nullptr);
}

void XlsxExportWriter::writeHex(qint64 row, int column, const char* data, unsigned length)
{
    m_scratch.resize(qsizetype(length) * 2);
    char* out = m_scratch.data();
    for (unsigned i = 0; i < length; ++i) {
        const auto b = static_cast<unsigned char>(data[i]);
        *out++ = hexDigits[b >> 4];
        *out++ = hexDigits[b & 0x0F];
    }
    writeText(row, column, m_scratch.constData(), unsigned(m_scratch.size()));
}

// A cell whose value is the empty text, apart from an empty (NULL) cell.
void XlsxExportWriter::writeEmptyText(qint64 row, int column)
{
    worksheet_write_formula_str(m_sheet, lxw_row_t(row), lxw_col_t(column), "=\"\"", nullptr, "");
}

bool XlsxExportWriter::commit(const std::function<bool()>& stopped)
{
    if (stopped && stopped()) {
        discard();
        return false;
    }
    if (!m_workbook) {
        if (m_error.isEmpty())
            m_error = QStringLiteral("Cannot create workbook.");
        return false;
    }
    // The rows wait in the library's temporary file: a write to it that
    // failed (a full disk) would leave the sheet short without a word.
    errno = 0;
    FILE* rows = m_sheet ? m_sheet->optimize_tmpfile : nullptr;
    if (rows && (std::fflush(rows) != 0 || std::ferror(rows))) {
        const int cause = errno;
        discard();
        m_error = QStringLiteral("Cannot write the workbook: %1")
                      .arg(cause ? systemError(cause) : QStringLiteral("the rows could not be stored"));
        return false;
    }
    errno = 0;
    const lxw_error closed = workbook_close(m_workbook);
    const int cause = errno;
    m_workbook = nullptr;
    m_sheet = nullptr;
    if (closed != LXW_NO_ERROR) {
        // The library's own text names only its zip step; the system's
        // says why (a full disk).
        m_error = QStringLiteral("Cannot write the workbook: %1")
                      .arg(cause ? systemError(cause) : QString::fromUtf8(lxw_strerror(closed)));
        QFile::remove(m_tempPath);
        m_tempPath.clear();
        return false;
    }
    // On the disk before it replaces the old file, as a saved file is: a
    // crash after the rename must not leave an empty workbook in its place.
    QString unsynced;
    if (!syncFileToDisk(m_tempPath, &unsynced)) {
        m_error = QStringLiteral("Cannot write the workbook: %1").arg(unsynced);
        QFile::remove(m_tempPath);
        m_tempPath.clear();
        return false;
    }
    if (stopped && stopped()) {
        QFile::remove(m_tempPath);
        m_tempPath.clear();
        return false;
    }
    // A file that is replaced keeps its mode, as a saved file does.
    const QFileInfo target(m_targetPath);
    if (target.exists())
        QFile::setPermissions(m_tempPath, target.permissions());
    // rename() replaces the target in one step, as a saved file is replaced.
    if (std::rename(QFile::encodeName(m_tempPath).constData(), QFile::encodeName(m_targetPath).constData()) != 0) {
        m_error = QStringLiteral("Cannot replace %1: %2").arg(QDir::toNativeSeparators(m_targetPath), systemError(errno));
        QFile::remove(m_tempPath);
        m_tempPath.clear();
        return false;
    }
    m_tempPath.clear();
    return true;
}

void XlsxExportWriter::discard()
{
    if (m_workbook) {
        // Freed without assembling the package (which would take as long as
        // the rows did); the sheet's row file is the one thing the library
        // leaves open then.
        if (m_sheet && m_sheet->optimize_tmpfile) {
            std::fclose(m_sheet->optimize_tmpfile);
            m_sheet->optimize_tmpfile = nullptr;
        }
        lxw_workbook_free(m_workbook);
        m_workbook = nullptr;
        m_sheet = nullptr;
    }
    if (!m_tempPath.isEmpty()) {
        QFile::remove(m_tempPath);
        m_tempPath.clear();
    }
}
