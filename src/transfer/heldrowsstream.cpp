/*
 * Replays a held QueryResult through the same raw header and row callbacks the server stream
 * feeds, turning each stored QVariant back into bytes. run pads the raw kinds to the column count,
 * with Text for extra columns, and fills the caller's value kinds. It then calls onHeader once and
 * reuses three per-column buffers for every row, so the pointers handed to onRow hold only during
 * that call.
 */
#include "transfer/heldrowsstream.h"

#include "sql/floattext.h"

#include <QLocale>

#include <vector>

namespace HeldRowsStream {

namespace {

// The server's text of a cell that the run read as `value`: a YEAR in its
// four digits, as the server writes it (0000 is no 0, which reads as 2000).
QByteArray cellBytes(const QVariant& value, ColumnValueKind kind)
{
    // A YEAR held as a number is zero-padded to four digits, so 7 becomes "0007"; a YEAR held as
    // text goes on to the switch and keeps its text.
    if (kind == ColumnValueKind::Year && value.typeId() != QMetaType::QString)
        return QByteArray::number(value.toInt()).rightJustified(4, '0');
    switch (value.typeId()) {
    case QMetaType::QByteArray:
        return value.toByteArray();
    case QMetaType::QString:
        return value.toString().toUtf8();
    case QMetaType::Float: {
        char text[FloatText::maxLength];
        // The returned pointer minus the buffer's start gives the written length.
        return QByteArray(text, FloatText::write(text, value.toFloat()) - text);
    }
    case QMetaType::Double:
        return QByteArray::number(value.toDouble(), 'g', QLocale::FloatingPointShortest);
    default:
        return value.toString().toUtf8(); // integers
    }
}

} // namespace

qint64 run(const QueryResult& rows, const ServerSession::RawHeaderCallback& onHeader,
           const ServerSession::RawRowCallback& onRow, QList<ColumnValueKind>* valueKinds)
{
    const qsizetype count = rows.columns.size();
    QList<ServerSession::RawFieldKind> kinds = rows.rawKinds;
    kinds.resize(count, RawField::Text);
    if (valueKinds) {
        *valueKinds = rows.columnKinds;
        valueKinds->resize(count, ColumnValueKind::Other);
    }
    if (onHeader)
        onHeader(rows.columns, kinds);
    std::vector<QByteArray> bytes(static_cast<size_t>(count));
    std::vector<const char*> cells(static_cast<size_t>(count));
    std::vector<unsigned long> lengths(static_cast<size_t>(count));
    qint64 handed = 0;
    for (const QVariantList& row : rows.rows) {
        for (qsizetype i = 0; i < count; ++i) {
            const QVariant value = row.value(i);
            const size_t k = size_t(i);
            // An invalid value, including a cell past the row's end that row.value(i) reads as
            // invalid, is handed on as a null pointer of length zero.
            if (!value.isValid()) {
                cells[k] = nullptr;
                lengths[k] = 0;
                continue;
            }
            bytes[k] = cellBytes(value, rows.columnKinds.value(i, ColumnValueKind::Other));
            cells[k] = bytes[k].constData();
            lengths[k] = (unsigned long)bytes[k].size();
        }
        // The row is counted before onRow sees it, so the row onRow rejects is included: stopping
        // on the third row returns 3.
        ++handed;
        if (onRow && !onRow(int(count), cells.data(), lengths.data(), kinds.constData()))
            break;
    }
    return handed;
}

} // namespace HeldRowsStream
