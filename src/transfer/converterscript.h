#pragma once

#include <QString>
#include <QStringList>

// The external converter that reads Excel workbooks for the import:
// "excel_to_json.py" beside the program (never looked for elsewhere, so a
// file in the working folder cannot stand in for it), run by a Python 3
// interpreter. Only the converter's standard output is read as its answer;
// what it writes on standard error goes to the developer log.
namespace ConverterScript {

// The script's path beside the program.
QString scriptPath();

// The interpreters to try, in order: /usr/bin/python3 (where the set-up
// installs pandas and openpyxl), then "python3" and "python" on the PATH.
QStringList interpreterCandidates();

// The outcome of one of the short runs (sheet listing, headers).
struct Answer
{
    QString interpreter;  // the candidate that answered with a list
    QStringList names;    // the sheet or column names
    QString errorTitle;   // for the message box; empty on success
    QString errorText;
};

// Lists the workbook's sheets, trying the interpreters in turn (each within
// 3 s to start and 15 s to end; one that overruns is stopped before the
// next starts).
Answer listSheets(const QString& workbook);

// The column names of a sheet ("0" for the first when none is named), with
// the interpreter that listed the sheets.
Answer readHeaders(const QString& interpreter, const QString& workbook, const QString& sheet);

} // namespace ConverterScript
