#include "transfer/xlsxexportwriter.h"

#include "transfer/xlsxcells.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

#include <xlsxwriter.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr unsigned kMaxCellCharacters = 32767;
const char hexDigits[] = "0123456789ABCDEF";

} // namespace

XlsxExportWriter::XlsxExportWriter(const QString& targetPath, const QString& table,
                                   const QList<ExportValueKind>& kinds, bool includeTitles)
    : m_targetPath(targetPath)
    , m_table(table)
    , m_kinds(kinds)
    , m_includeTitles(includeTitles)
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
    const QFileInfo target(m_targetPath);
    QTemporaryFile reserve(target.absolutePath() + QStringLiteral("/.") + target.fileName()
                           + QStringLiteral(".XXXXXX"));
    reserve.setAutoRemove(false);
    if (!reserve.open()) {
        m_error = QStringLiteral("Cannot open file for writing.");
        return false;
    }
    m_tempPath = reserve.fileName();
    reserve.close();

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
    m_dateFormat = workbook_add_format(m_workbook);
    if (!m_sheet || !m_dateTimeFormat || !m_dateFormat) {
        discard();
        m_error = QStringLiteral("Cannot create workbook.");
        return false;
    }
    format_set_num_format(m_dateTimeFormat, "dd/mm/yyyy hh:mm:ss AM/PM");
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
    const auto r = lxw_row_t(row);
    const auto c = lxw_col_t(column);
    if (rawKind == DatabaseBridge::Binary) {
        if (kind == ExportValueKind::Integer || kind == ExportValueKind::Decimal) {
            // BIT: the bytes are the value, most significant first.
            double value = 0;
            for (unsigned i = 0; i < length; ++i)
                value = value * 256 + static_cast<unsigned char>(data[i]);
            worksheet_write_number(m_sheet, r, c, value, nullptr);
            return;
        }
        if (length == 0)
            return;
        // Raw bytes would make the sheet's XML invalid: hex digits, as in CSV.
        m_scratch.resize(qsizetype(length) * 2);
        char* out = m_scratch.data();
        for (unsigned i = 0; i < length; ++i) {
            const auto b = static_cast<unsigned char>(data[i]);
            *out++ = hexDigits[b >> 4];
            *out++ = hexDigits[b & 0x0F];
        }
        writeText(row, column, m_scratch.constData(), unsigned(m_scratch.size()));
        return;
    }
    switch (kind) {
    case ExportValueKind::Date:
    case ExportValueKind::DateTime: {
        lxw_datetime moment;
        if (parseSqlDateTimeText(data, length, &moment)) {
            worksheet_write_datetime(m_sheet, r, c, &moment,
                                     kind == ExportValueKind::Date ? m_dateFormat : m_dateTimeFormat);
            return;
        }
        break;
    }
    case ExportValueKind::Integer:
    case ExportValueKind::Decimal: {
        m_scratch = QByteArray(data, length); // the cell is not zero-terminated
        const char* text = m_scratch.constData();
        if (rawKind != DatabaseBridge::Integer) {
            worksheet_write_number(m_sheet, r, c, std::strtod(text, nullptr), nullptr);
            return;
        }
        // A sheet's numbers are doubles: an integer beyond 2^53 would lose
        // digits (an id shown as a neighbour's), so it is written as its text.
        constexpr unsigned long long exactLimit = 9007199254740992ULL;
        const bool negative = length > 0 && data[0] == '-';
        const unsigned long long magnitude =
            negative ? 0ULL - static_cast<unsigned long long>(std::strtoll(text, nullptr, 10))
                     : std::strtoull(text, nullptr, 10);
        if (magnitude > exactLimit)
            break;
        worksheet_write_number(m_sheet, r, c, negative ? -double(magnitude) : double(magnitude), nullptr);
        return;
    }
    case ExportValueKind::Time:
    case ExportValueKind::Other:
        break;
    }
    writeText(row, column, data, length);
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
        length = kept;
    }
    // The library wants a zero-terminated text.
    m_scratch = QByteArray(data, length);
    worksheet_write_string(m_sheet, lxw_row_t(row), lxw_col_t(column), m_scratch.constData(), nullptr);
}

bool XlsxExportWriter::commit()
{
    if (!m_workbook) {
        if (m_error.isEmpty())
            m_error = QStringLiteral("Cannot create workbook.");
        return false;
    }
    const lxw_error closed = workbook_close(m_workbook);
    m_workbook = nullptr;
    m_sheet = nullptr;
    if (closed != LXW_NO_ERROR) {
        m_error = QStringLiteral("Cannot write the workbook: %1").arg(QString::fromUtf8(lxw_strerror(closed)));
        QFile::remove(m_tempPath);
        m_tempPath.clear();
        return false;
    }
    // rename() replaces the target in one step, as a saved file is replaced.
    if (std::rename(QFile::encodeName(m_tempPath).constData(), QFile::encodeName(m_targetPath).constData()) != 0) {
        m_error = QStringLiteral("Cannot replace %1.").arg(QDir::toNativeSeparators(m_targetPath));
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
