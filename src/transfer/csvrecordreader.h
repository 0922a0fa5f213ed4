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
// ends a record is dropped. Outside quotes, a byte-order mark at the start
// of a line is dropped and blank lines are skipped; a "sep=" line is the
// file's delimiter hint only before the first record (below it, it is data).
// Memory holds one record.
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
    // A file that ends inside a quoted field, or that cannot be read.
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
    QString m_error;
};
