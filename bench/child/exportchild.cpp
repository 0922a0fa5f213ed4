// pelvor-bench-child: the export bench's children, in a program that links
// only the layers an export needs (no widgets, QML or window system), as the
// task runs inside a program that has them loaded already.
//
//   pelvor-bench-child export-child csv|json|xlsx TABLE PATH full|stop
//   pelvor-bench-child export-bare-child ROWS PATH

#include "benchsupport.h"

#include "core/databasebridge.h"
#include "transfer/exporttask.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLoggingCategory>

#include <xlsxwriter.h>

#include <cmath>
#include <cstdio>

namespace {

using namespace Bench;

// Any name other than csv or json, including xlsx, selects the workbook format.
ExportRequest::Format formatOf(const QString& name)
{
    if (name == QLatin1String("csv"))
        return ExportRequest::Csv;
    if (name == QLatin1String("json"))
        return ExportRequest::Json;
    return ExportRequest::Workbook;
}

// One export in this process; prints "rows closeSeconds stopSeconds".
int exportChild(const QString& format, const QString& table, const QString& path, bool stopEarly)
{
    DatabaseBridge bridge;
    if (!connectToServer(bridge, benchDatabase()))
        return 1;
    ExportRequest request;
    request.format = formatOf(format);
    request.path = path;
    request.database = benchDatabase();
    request.table = table;
    request.columns = streamColumns();
    QElapsedTimer clock;
    clock.start();
    // Both marks stay -1 until their event arrives, and a mark that is never seen prints as 0
    // seconds.
    qint64 closingAt = -1;
    qint64 stoppedAt = -1;
    ExportTask* running = nullptr;
    TaskReports reports;
    reports.log = [&](const QString& line) {
        // The time is taken when the task logs that it is closing the file, so the first printed
        // figure covers the close and everything after it.
        if (line == QLatin1String("Closing file..."))
            closingAt = clock.nsecsElapsed();
    };
    reports.range = [](int, int) {};
    reports.progress = [](int) {};
    reports.status = [&](const QString& text) {
        // The stop is requested only once, at the first status line that starts with "Exported".
        if (stopEarly && stoppedAt < 0 && text.startsWith(QLatin1String("Exported"))) {
            stoppedAt = clock.nsecsElapsed();
            running->requestStop();
        }
    };
    ExportTask task(bridge.acquireUse(), request, reports);
    // Set before run(), because the status callback calls requestStop through this pointer.
    running = &task;
    const ExportOutcome outcome = task.run();
    const qint64 end = clock.nsecsElapsed();
    // A stop run must end as Stopped and a full run as Finished; any other outcome fails with exit
    // code 1.
    if (stopEarly ? outcome.kind != ExportOutcome::Stopped : outcome.kind != ExportOutcome::Finished) {
        err() << "export ended as " << outcome.kind << ": " << outcome.error << Qt::endl;
        return 1;
    }
    out() << outcome.rows << ' ' << (closingAt < 0 ? 0.0 : (end - closingAt) / 1e9) << ' '
          << (stoppedAt < 0 ? 0.0 : (end - stoppedAt) / 1e9) << Qt::endl;
    return 0;
}

// The workbook's cells for N rows of the stream table, written by
// libxlsxwriter alone: the measure of what the library itself costs.
int bareWorkbookChild(qlonglong rows, const QString& path)
{
    lxw_workbook_options options{};
    // Constant-memory mode writes rows through temporary files in tmpdir. The temp byte array must
    // outlive the workbook, which it does until this function returns.
    options.constant_memory = LXW_TRUE;
    QByteArray temp = QDir::tempPath().toUtf8();
    options.tmpdir = temp.data();
    lxw_workbook* workbook = workbook_new_opt(QFile::encodeName(path).constData(), &options);
    lxw_worksheet* sheet = workbook_add_worksheet(workbook, "stream");
    lxw_format* dateTime = workbook_add_format(workbook);
    format_set_num_format(dateTime, "dd/mm/yyyy hh:mm:ss AM/PM");
    // The stream table's eight columns, as the export writes them.
    for (int c = 0; c < int(streamColumns().size()); ++c)
        worksheet_write_string(sheet, 0, lxw_col_t(c), streamColumns().at(c).toUtf8().constData(), nullptr);
    char text[64];
    // Each row follows the stream table's fill: for seq 33, big and payload stay empty because 33
    // is a multiple of 11 and of 3.
    for (qlonglong seq = 1; seq <= rows; ++seq) {
        const auto r = lxw_row_t(seq);
        worksheet_write_number(sheet, r, 0, double(seq), nullptr);
        if (seq % 11 != 0)
            worksheet_write_number(sheet, r, 1, double(seq * 1000003), nullptr);
        worksheet_write_number(sheet, r, 2, double(seq) / 7.0, nullptr);
        if (seq % 13 != 0)
            worksheet_write_number(sheet, r, 3, double(float(double(seq) / 3.0)), nullptr);
        worksheet_write_number(sheet, r, 4, std::sqrt(double(seq)) * 1000.0, nullptr);
        if (seq % 5 != 0) {
            std::snprintf(text, sizeof text, "label number %lld", seq);
            worksheet_write_string(sheet, r, 5, text, nullptr);
        }
        // The day is fixed and only the time of day is derived from seq; for example, 3725 gives
        // 01:02:05.
        lxw_datetime moment{2024, 1, 1, int(seq / 3600 % 24), int(seq / 60 % 60), double(seq % 60)};
        worksheet_write_datetime(sheet, r, 6, &moment, dateTime);
        if (seq % 3 != 0) {
            // The hexadecimal of seq, zero-padded to 24 characters, matching the LPAD(HEX(seq),
            // 24, '0') of the table's payload.
            std::snprintf(text, sizeof text, "%024llX", seq);
            worksheet_write_string(sheet, r, 7, text, nullptr);
        }
    }
    // The file is finished and written out only at close, so its result decides the exit code.
    return workbook_close(workbook) == LXW_NO_ERROR ? 0 : 1;
}

} // namespace

static int runExportChild(const QStringList& args)
{
    // Debug logging is turned off so that only the result line reaches stdout.
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false"));
    if (args.size() < 4)
        return 2;
    // Only the exact word "stop" requests an early stop; any other fourth argument runs the export
    // in full.
    return exportChild(args.at(0), args.at(1), args.at(2), args.at(3) == QLatin1String("stop"));
}

static int runBareWorkbookChild(const QStringList& args)
{
    if (args.size() < 2)
        return 2;
    // A non-numeric row count reads as 0, which writes only the header row.
    return bareWorkbookChild(args.at(0).toLongLong(), args.at(1));
}

PELVOR_BENCH_COMMAND("export-child", runExportChild);
PELVOR_BENCH_COMMAND("export-bare-child", runBareWorkbookChild);
