#pragma once

#include <functional>

#include "core/databasebridge.h"
#include "sqltext/sqlquoting.h"
#include "transfer/instantzone.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

struct lxw_workbook;
struct lxw_worksheet;
struct lxw_format;

// Writes one sheet of an .xlsx workbook from the raw row stream. The
// workbook is written (libxlsxwriter, constant memory) to a temporary file
// in the target's folder and takes the target's name only when it was
// closed without an error, so a failed or stopped export leaves the old
// file as it was. The target is treated as the CSV and JSON exports' saved
// files are: a new file gets the mode any new file gets, a replaced file
// keeps its mode, and a symbolic link is followed (the file it points to is
// replaced, the link stays).
//
// Cells follow the column kinds (ExportValueKind, from the table's column
// types, or a query's from its result's): numbers for Integer and Decimal
// (a BIT value as its number) and dates and date-times (fractions of a
// second kept) for real Date and DateTime texts (a date's text is of ten
// characters), each only when the cell holds the value exactly, else its
// text (a BIT value as the hex digits of its bytes, as in CSV); text for
// everything else (TIME included), binary cells as upper-case hex digits. A
// TIMESTAMP is the UTC moment of its instant, whose format says so:
// "dd/mm/yyyy hh:mm:ss AM/PM "UTC"", or, where a cell cannot hold that
// moment, its text followed by the offset of its zone ("+00:00"), as in
// CSV. Text keeps every character (a NUL through the workbook's escape) but
// is cut to the 32767 characters a cell holds; the cut cells are counted
// and named. A NULL cell stays empty, and so, when asked, does a numeric
// zero; an empty text ('', and empty bytes) is a cell whose value is the
// empty text (the formula ="" with that result: the library writes no
// empty string cell), so that it reads back apart from NULL.
class XlsxExportWriter
{
public:
    static constexpr qint64 maxRows = 1048576; // of a sheet, titles included

    XlsxExportWriter(const QString& targetPath, const QString& table, const QList<ExportValueKind>& kinds,
                     bool includeTitles, bool blankZero = false);
    ~XlsxExportWriter();

    XlsxExportWriter(const XlsxExportWriter&) = delete;
    XlsxExportWriter& operator=(const XlsxExportWriter&) = delete;

    // The columns that are FLOAT (read as their exact DOUBLE): their cells
    // hold the shortest text of the FLOAT (FloatText), as a number or text.
    void setFloatColumns(const QList<bool>& floats) { m_floats = floats; }
    // The columns' kinds, when they are known only once the rows start (a
    // query's).
    void setColumnKinds(const QList<ExportValueKind>& kinds) { m_kinds = kinds; }
    // The columns that are TIMESTAMPs, and the zone their texts are in.
    void setTimestampColumns(const QList<bool>& timestamps, const InstantZone& zone = InstantZone())
    {
        m_timestamps = timestamps;
        m_zone = zone;
    }

    // Creates the workbook, its sheet and formats; false with errorString().
    bool open();
    void writeTitles(const QList<QString>& names);
    // One row of the raw stream; false, writing nothing, once the sheet is full.
    bool writeRow(int columnCount, const char* const* cells, const unsigned long* lengths,
                  const DatabaseBridge::RawFieldKind* rawKinds);
    qint64 rowsWritten() const { return m_rows; }
    // The cells whose text was cut to what a cell holds, and the first of
    // them by name ("F3"), in the order they were written.
    int truncatedCells() const { return m_truncated; }
    QStringList truncatedCellNames() const { return m_truncatedNames; }
    QString sheetName() const { return m_sheetName; }

    // Assembles the workbook and gives it the target's name; false with
    // errorString() when either fails (the target then is unchanged).
    // `stopped`, asked before the workbook is assembled and again before it
    // takes the target's name, drops it (false, with no error text): a stop
    // while the file closes leaves the target as it was.
    bool commit(const std::function<bool()>& stopped = {});
    // Drops the workbook without touching the target.
    void discard();
    QString errorString() const { return m_error; }
    // Whether open() failed because the target's folder refused the file.
    bool targetRefused() const { return m_targetRefused; }

private:
    void writeCell(qint64 row, int column, const char* data, unsigned length, DatabaseBridge::RawFieldKind rawKind);
    void writeText(qint64 row, int column, const char* data, unsigned length);
    void writeEmptyText(qint64 row, int column);
    void writeHex(qint64 row, int column, const char* data, unsigned length);
    void writeTimestamp(qint64 row, int column, const char* data, unsigned length);

    QString m_targetPath;
    QString m_table;
    QList<ExportValueKind> m_kinds;
    QList<bool> m_floats;
    QList<bool> m_timestamps;
    InstantZone m_zone;
    bool m_includeTitles;
    bool m_blankZero;
    QString m_tempPath;
    QByteArray m_tempDir;
    lxw_workbook* m_workbook = nullptr;
    lxw_worksheet* m_sheet = nullptr;
    lxw_format* m_dateTimeFormat = nullptr;
    lxw_format* m_utcFormat = nullptr;
    lxw_format* m_dateFormat = nullptr;
    QString m_sheetName;
    qint64 m_rows = 0;
    int m_truncated = 0;
    QStringList m_truncatedNames;
    QByteArray m_scratch;
    QString m_error;
    bool m_targetRefused = false;
};
