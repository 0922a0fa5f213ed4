#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QList>
#include <QString>
#include <QStringList>

// One table of a table clipboard document, as read back.
struct ClipboardTable
{
    QString name;
    // The database it was copied from ("source_db"); empty when not said.
    QString sourceDatabase;
    QString createSql;
    QJsonArray rows;
    // The columns the cells of each row belong to, in order; empty in a
    // document that does not name them (its cells are in table order).
    QStringList columns;
    // Per column: true where cells are Base64 bytes.
    QList<bool> binaryColumns;
    // The zone its TIMESTAMP values and defaults were read in ("+00:00");
    // empty in a document that does not say (they were read in the copying
    // session's zone, and are written in the pasting session's).
    QString timeZone;

    bool isBinaryColumn(int column) const { return column < binaryColumns.size() && binaryColumns.at(column); }
};

// Reading the table clipboard document: {"type": "pelvor_tables",
// "tables": [...]} or one table object of type "pelvor_table". "version"
// and "total_rows" are not needed to paste.
class TableClipboardDocument
{
public:
    enum class Status {
        Ok,
        NotJson,       // no JSON object
        NotTableData,  // a JSON object of another kind
    };

    static Status parse(const QByteArray& text, QList<ClipboardTable>* tables);

    // The table definition of a CREATE TABLE statement, from its "(" on,
    // for putting behind a name of the paster's choosing. Empty when the
    // text is anything but exactly one CREATE TABLE statement of the form
    // SHOW CREATE TABLE writes: the document comes from the clipboard, and
    // any program may have put it there.
    static QString tableDefinition(const QString& createSql);
};
