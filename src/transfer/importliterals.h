#pragma once

#include "transfer/importvaluefit.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>

struct JsonCell;

// The SQL literals of imported values, written for the live session in a
// form every sql_mode reads alike (see appendSessionTextLiteral).

// What a target column makes of the values of a file.
enum class ImportTarget : quint8 {
    Text,      // every other type: a text or a number as its text, true and false as those words
    Number,    // integers, DECIMAL, FLOAT, DOUBLE, YEAR: true and false as 1 and 0
    Bytes,     // BINARY, VARBINARY, the BLOBs, geometry: a text is hex digits
    Bit,       // BIT: a number is its value, a text hex digits, true and false 1 and 0
    Timestamp, // TIMESTAMP: a text with a UTC offset is that instant
    DateTime,  // DATETIME, DATE, TIME: such an instant is its time in the server's zone
};

// The target of a column of that DATA_TYPE (information_schema, any case).
ImportTarget importTargetForDataType(const QString& dataType);

// Writes the values of one import as literals for their target columns.
// Every file format reads alike:
// - NULL is an empty CSV field without quotes, JSON null, an empty cell;
//   every other value is what it says, whatever its letters (the text
//   NULL is a text).
// - A binary column takes a text as the hex digits of its bytes, two a
//   byte (as every export writes them); any other text, and a number,
//   boolean or nested value (but a BIT column's number or boolean, its
//   value), is refused, never taken as its own bytes, so that no value
//   changes meaning with its letters.
// - A TIMESTAMP text that ends in a UTC offset ("+00:00", "-05:30", "Z", as
//   the exports write TIMESTAMPs) is that instant, also in the hour that a
//   zone's clocks go back; a text without one is a time in the zone the
//   server gives the import's session (its default), as it always was. An
//   instant needs a statement that runs in UTC: from the first one on,
//   wantsUtc() asks the import to send its statements that way
//   (statementHead()), and from useUtc() on the writer writes every
//   TIMESTAMP value for such statements (the ones without an offset
//   converted from the default zone). Into a DATETIME, DATE or TIME column
//   such an instant goes as its time in the default zone, as the server
//   turns a TIMESTAMP into a DATETIME.
class ImportValueWriter
{
public:
    // Per column of the tuples; `defaultZone`: the session's time zone as
    // the server names it ("SYSTEM", "Europe/Berlin", "+01:00").
    ImportValueWriter(const QList<ImportTarget>& targets, const QString& defaultZone);

    // One value for column `column` of the tuple; false for a value the
    // column cannot take as written (errorString() says why).
    bool appendCsvField(QByteArray& out, int column, QByteArrayView field, bool quoted);
    bool appendJsonCell(QByteArray& out, int column, const JsonCell& cell);

    // What each column would store otherwise than the file says (a
    // DECIMAL's digits, a time's fraction): such a value is refused.
    void setFit(ImportValueFit fit) { m_fit = std::move(fit); }

    bool wantsUtc() const { return m_wantsUtc && !m_utc; }
    void useUtc() { m_utc = true; }
    // "INSERT INTO ..." for the statements, after the switch to UTC prefixed
    // with "SET STATEMENT time_zone = '+00:00' FOR ".
    QByteArray statementHead(const QByteArray& insert) const;

    QString errorString() const { return m_error; }
    // The column of the value that errorString() is about.
    int errorColumn() const { return m_errorColumn; }

private:
    bool appendText(QByteArray& out, int column, QByteArrayView text);
    bool refuseNoHex(int column, const QString& value);
    bool refuseUnfit(int column, QByteArrayView text);
    void appendTimestamp(QByteArray& out, QByteArrayView text);
    void appendDateTime(QByteArray& out, QByteArrayView text);

    QList<ImportTarget> m_targets;
    ImportValueFit m_fit;
    QByteArray m_zoneLiteral; // empty when the default zone is UTC itself
    bool m_wantsUtc = false;
    bool m_utc = false;
    QString m_error;
    int m_errorColumn = -1;
};

// The UTC text of a date and time followed by a UTC offset ("2024-10-27
// 02:30:00.5+02:00", "2024-10-27T00:30:00Z"), the fraction kept as written;
// false for any other text, and for a date that does not exist.
bool instantInUtc(QByteArrayView text, QByteArray* utc);

// A tuple line of the Excel converter, "(...)", turned into a tuple for the
// live session when it is a list of plain literals only: NULL, a number, a
// quoted string ('...', with doubled quotes and backslash escapes) or
// X'..'. False for anything else: the converter's output is data, never SQL.
bool convertPlainTuple(QByteArrayView line, QByteArray* tuple);
