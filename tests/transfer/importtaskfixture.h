#pragma once

#include "bridgefixture.h"
#include "cuttingproxy.h"
#include "heldlock.h"
#include "serverglobal.h"
#include "importrequests.h"
#include "tableexport.h"
#include "taskrecorder.h"
#include "testserver.h"
#include "timezones.h"

#include "core/databasebridge.h"
#include "sqltext/sqlquoting.h"
#include "transfer/converterscript.h"
#include "transfer/exporttask.h"
#include "transfer/importtask.h"

#include <QDir>
#include <QRegularExpression>
#include <QFile>
#include <QFileInfo>
#include <QtEndian>
#include <QProcess>
#include <QScopeGuard>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QtConcurrent>

#include <utility>

// What the import task's tests share: files exported and imported again,
// files written by Python as other tools write them, and the rows the server
// holds afterwards.

using PelvorTest::connectedBridge;

using PelvorTest::importRequestFor;

// A workbook's first sheet, read by the Python that lists its sheets (none
// found: the import says that it could not start Python).
inline void pickFirstSheet(ImportRequest& request)
{
    if (request.format != ImportRequest::Excel)
        return;
    const ConverterScript::Answer sheets = ConverterScript::listSheets(request.path);
    request.interpreter = sheets.interpreter;
    request.sheet = sheets.names.value(0);
}

// `content` as a file, imported into the table t (id, v) of `database`.
inline ImportOutcome importIntoT(DatabaseBridge& bridge, const QString& database, int format, const QByteArray& content,
                          PelvorTest::TaskRecorder& recorded)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("rows"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
        return ImportOutcome();
    file.close();
    return ImportTask(bridge.acquireUse(),
                      importRequestFor(database, QStringLiteral("t"), {QStringLiteral("id"), QStringLiteral("v")},
                                 ImportRequest::Format(format), path),
                      recorded.reports())
        .run();
}

inline QByteArray checksum(PelvorTest::AdminConnection& admin, const QString& table)
{
    const QList<PelvorTest::Row> rows = admin.query(QStringLiteral("CHECKSUM TABLE ") + table);
    return rows.isEmpty() ? QByteArray() : rows.first().value(1);
}

// A workbook made by openpyxl: `rows` is Python source for the rows list.
inline bool makeWorkbook(const QString& path, const QString& rows, bool cutHalfWay = false)
{
    const QString script = QStringLiteral(R"PY(
import datetime, openpyxl, sys, zipfile
book = openpyxl.Workbook()
sheet = book.active
sheet.title = "Data"
for row in %1:
    sheet.append(row)
other = book.create_sheet("Other")
other.append(["x"])
other.append([1])
book.save(sys.argv[1])
if sys.argv[2] == "cut":
    source = zipfile.ZipFile(sys.argv[1])
    items = [(item, source.read(item.filename)) for item in source.infolist()]
    source.close()
    with zipfile.ZipFile(sys.argv[1], "w", zipfile.ZIP_DEFLATED) as target:
        for item, data in items:
            if item.filename == "xl/worksheets/sheet1.xml":
                data = data[: len(data) // 2]
            target.writestr(item, data)
)PY").arg(rows);
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral("-c"), script, path, cutHalfWay ? QStringLiteral("cut") : QStringLiteral("whole")});
    return python.waitForFinished(60000) && python.exitCode() == 0;
}

// Replaces bytes in the XML of the first sheet of a workbook.
inline bool replaceInSheet(const QString& path, const QByteArray& from, const QByteArray& to)
{
    const QString script = QStringLiteral(R"PY(
import sys, zipfile
source = zipfile.ZipFile(sys.argv[1])
items = [(item, source.read(item.filename)) for item in source.infolist()]
source.close()
old, new = sys.argv[2].encode(), sys.argv[3].encode()
with zipfile.ZipFile(sys.argv[1], "w", zipfile.ZIP_DEFLATED) as target:
    for item, data in items:
        if item.filename == "xl/worksheets/sheet1.xml":
            assert old in data, data[:400]
            data = data.replace(old, new, 1)
        target.writestr(item, data)
)PY");
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral("-c"), script, path, QString::fromUtf8(from), QString::fromUtf8(to)});
    return python.waitForFinished(60000) && python.exitCode() == 0;
}

// A file written by a short Python script, which finds its path in `path`.
inline bool writeWithPython(const QString& path, const QString& script)
{
    QProcess python;
    python.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    python.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral("-c"), QStringLiteral("import sys\npath = sys.argv[1]\n") + script, path});
    return python.waitForFinished(60000) && python.exitStatus() == QProcess::NormalExit && python.exitCode() == 0;
}

// A file imported into `table` of `database`, each column from the source
// column of its name (a workbook's first sheet).
inline ImportOutcome importFile(DatabaseBridge& bridge, const QString& database, const QString& table,
                         const QStringList& columns, ImportRequest::Format format, const QString& path,
                         PelvorTest::TaskRecorder& recorded)
{
    ImportRequest request = importRequestFor(database, table, columns, format, path);
    pickFirstSheet(request);
    return ImportTask(bridge.acquireUse(), request, recorded.reports()).run();
}
