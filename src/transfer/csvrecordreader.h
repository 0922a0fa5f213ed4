#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>

class QIODevice;

// Reads the records of a CSV file one at a time, as bytes, with the rules
// of the CSV reading helpers: a double quote anywhere opens a quoted part,
// "" inside one is a quote, a quoted part may run over lines (its line ends
// are kept as they are, CR included), the separator and a line feed end a
// field and a record outside quotes; a CR right before the line feed that
// ends a record is dropped. A byte-order mark at the start of the file is
// dropped (one at the start of a later line is data); blank lines above the first record are skipped, and
// a "sep=" line there is the file's delimiter hint (below it, it is data).
// The first record sets the width of every other one: a record of another
// width is an error that names its lines (an unquoted separator inside a
// value). Below the first record, a line of blanks is data, and an empty
// line is skipped, except in a file of one column, where it is a record of
// one empty field (a NULL, as the export writes it). Memory holds one
// record.
class CsvRecordReader
{
public:
    enum class Status { Record, End, Error };

    CsvRecordReader(QIODevice* device, char separator);

    Status next();
    int fieldCount() const { return int(m_ends.size()); }
    QByteArrayView field(int index) const;
    // Whether a quoted part opened in the field: "" is an empty text, an
    // empty field without quotes is none.
    bool isQuoted(int index) const { return m_quoted.at(index); }
    // Lines of the current record in the file, counted from 1.
    qint64 firstLine() const { return m_firstLine; }
    qint64 lastLine() const { return m_line; }
    // A file that ends inside a quoted field, a record of another width
    // than the first, or a file that cannot be read.
    QString errorString() const { return m_error; }

private:
    bool readLine();

    QIODevice* m_device;
    char m_separator;
    QByteArray m_lineBuffer;
    qsizetype m_lineLength = 0;
    QByteArray m_data;      // the fields' bytes, one after the other
    QList<qsizetype> m_ends; // where each field ends in m_data
    QList<bool> m_quoted;
    qint64 m_line = 0;
    qint64 m_firstLine = 0;
    bool m_recordSeen = false;
    int m_width = 0; // the fields of the first record
    QString m_error;
};
