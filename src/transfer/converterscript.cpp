/*
 * Runs the workbook converter script under a Python interpreter and turns its JSON answer into
 * sheet or column names, or into a title and text for a message box. runScript is the one place a
 * process starts. It waits a bounded time, kills a process that overruns before returning, and
 * hands back only standard output. listSheets finds a working interpreter by trying each candidate
 * in turn. readHeaders then reuses that interpreter, which the caller carries over from the first
 * Answer.
 */
#include "transfer/converterscript.h"

#include <QCoreApplication>
#include <QDebug>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

namespace ConverterScript {

namespace {

constexpr int kStartMs = 3000;
constexpr int kFinishMs = 15000;

// started is false when the interpreter did not start within kStartMs. finished is false when it
// did not end within kFinishMs. output is filled only for a finished run.
struct Run
{
    bool started = false;
    bool finished = false;
    QByteArray output;
};

Run runScript(const QString& interpreter, const QStringList& arguments)
{
    Run run;
    QProcess process;
    // The script's path always comes first, ahead of the mode and its operands.
    process.start(interpreter, QStringList{scriptPath()} + arguments);
    run.started = process.waitForStarted(kStartMs);
    if (!run.started)
        return run;
    run.finished = process.waitForFinished(kFinishMs);
    if (!run.finished) {
        // Stopped before anything else starts: its late output can never
        // be taken for another run's.
        process.kill();
        process.waitForFinished(kFinishMs);
        return run;
    }
    run.output = process.readAllStandardOutput();
    const QByteArray errors = process.readAllStandardError();
    // Standard error never joins the answer; it is logged only when it holds more than blanks.
    if (!errors.trimmed().isEmpty())
        qWarning().noquote() << "[excel_to_json]" << QString::fromUtf8(errors).trimmed();
    return run;
}

QStringList namesOf(const QJsonArray& array)
{
    QStringList names;
    for (const QJsonValue& value : array)
        names << value.toString();
    return names;
}

} // namespace

QString scriptPath()
{
    return QFileInfo(QCoreApplication::applicationDirPath() + QStringLiteral("/excel_to_json.py")).absoluteFilePath();
}

QStringList interpreterCandidates()
{
    QStringList candidates;
    if (QFileInfo::exists(QStringLiteral("/usr/bin/python3")))
        candidates << QStringLiteral("/usr/bin/python3");
    candidates << QStringLiteral("python3") << QStringLiteral("python");
    return candidates;
}

Answer listSheets(const QString& workbook)
{
    Answer answer;
    QString lastTried;
    QString remembered;
    for (const QString& candidate : interpreterCandidates()) {
        lastTried = candidate;
        const Run run = runScript(candidate, {QStringLiteral("--list-sheets"), workbook});
        // A candidate that did not start or did not finish is skipped; remembered keeps the output
        // of the last one that finished.
        if (!run.finished)
            continue;
        remembered = QString::fromUtf8(run.output).trimmed();
        const QJsonDocument document = QJsonDocument::fromJson(run.output);
        if (document.isArray()) {
            answer.interpreter = candidate;
            answer.names = namesOf(document.array());
            return answer;
        }
        // An object with an "error" member replaces the raw output with the converter's own
        // message. Any other output that is not an array is kept as it is for the error text.
        if (document.isObject() && document.object().contains(QStringLiteral("error")))
            remembered = document.object().value(QStringLiteral("error")).toString();
    }
    answer.errorTitle = QStringLiteral("Excel Error");
    // An empty remembered means no candidate finished with any output, so the text names the last
    // command tried instead of an output.
    if (remembered.isEmpty()) {
        answer.errorText = QStringLiteral("Could not fetch sheet list.\n\nError: Python failed to start or returned no "
                                          "data.\nLast tried command: %1\nMake sure 'pandas' and 'openpyxl' are "
                                          "installed in the Python environment.")
                               .arg(lastTried);
    } else {
        answer.errorText = QStringLiteral("Could not fetch sheet list.\n\nStatus: EXECUTION FAILED\nPython Script: "
                                          "%1\nOutput: %2")
                               .arg(scriptPath(), remembered);
    }
    return answer;
}

Answer readHeaders(const QString& interpreter, const QString& workbook, const QString& sheet)
{
    Answer answer;
    answer.interpreter = interpreter;
    if (interpreter.isEmpty()) {
        answer.errorTitle = QStringLiteral("Error");
        answer.errorText = QStringLiteral("Python was not detected in the previous step. Please go back and try again.");
        return answer;
    }
    // An empty sheet name is sent as "0", the first sheet.
    const Run run = runScript(interpreter, {QStringLiteral("--headers"), workbook, sheet.isEmpty() ? QStringLiteral("0") : sheet});
    if (!run.started) {
        answer.errorTitle = QStringLiteral("Error");
        answer.errorText = QStringLiteral("Could not start Python: ") + interpreter;
        return answer;
    }
    if (!run.finished) {
        answer.errorTitle = QStringLiteral("Import Error");
        answer.errorText = QStringLiteral("Header extraction timed out (15s).");
        return answer;
    }
    const QJsonDocument document = QJsonDocument::fromJson(run.output);
    if (!document.isArray()) {
        // The converter's own word when it gave one (a cell it refuses).
        const QString error = document.object().value(QStringLiteral("error")).toString();
        answer.errorTitle = QStringLiteral("Import Error");
        answer.errorText = QStringLiteral("Failed to fetch headers: ")
                           + (error.isEmpty() ? QString::fromUtf8(run.output).trimmed() : error);
        return answer;
    }
    answer.names = namesOf(document.array());
    return answer;
}

} // namespace ConverterScript
