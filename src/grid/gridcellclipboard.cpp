#include "grid/gridcellclipboard.h"

#include <QDataStream>
#include <QIODevice>
#include <QMimeData>

#include <algorithm>

namespace {

// Raised when the form changes; a form this build does not know is read
// as text.
constexpr quint32 formVersion = 1;

QString cellText(const QVariant& value)
{
    return value.isNull() ? QStringLiteral("(null)") : value.toString();
}

} // namespace

const QString GridCellClipboard::mimeType = QStringLiteral("application/x-pelvor-grid-cells");

QString GridCellClipboard::text(const QModelIndexList& cells)
{
    QString text;
    for (qsizetype i = 0; i < cells.size(); ++i) {
        if (i > 0)
            text += cells.at(i).row() != cells.at(i - 1).row() ? QLatin1Char('\n') : QLatin1Char('\t');
        text += cellText(cells.at(i).data(Qt::EditRole));
    }
    return text;
}

QMimeData* GridCellClipboard::copy(QModelIndexList cells)
{
    if (cells.isEmpty())
        return nullptr;
    std::sort(cells.begin(), cells.end(), [](const QModelIndex& a, const QModelIndex& b) {
        return a.row() != b.row() ? a.row() < b.row() : a.column() < b.column();
    });

    // Each cell with its place relative to the first one.
    QByteArray form;
    QDataStream out(&form, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_6_4);
    out << formVersion << qint32(cells.size());
    const QModelIndex first = cells.first();
    for (const QModelIndex& cell : std::as_const(cells))
        out << qint32(cell.row() - first.row()) << qint32(cell.column() - first.column()) << cell.data(Qt::EditRole);

    auto* data = new QMimeData;
    data->setText(text(cells));
    data->setData(mimeType, form);
    return data;
}

namespace {

// Tab-separated lines as a block: one trailing line break (a spreadsheet's
// copy ends with one) is not a line, and a line may end in CR LF.
QList<GridCellClipboard::Pasted::Cell> textBlock(const QString& text)
{
    QList<GridCellClipboard::Pasted::Cell> block;
    QStringView rest(text);
    if (rest.endsWith(QLatin1Char('\n')))
        rest.chop(1);
    int line = 0;
    for (QStringView lineText : rest.split(QLatin1Char('\n'))) {
        if (lineText.endsWith(QLatin1Char('\r')))
            lineText.chop(1);
        int column = 0;
        for (QStringView cell : lineText.split(QLatin1Char('\t')))
            block.append({line, column++, cell.toString()});
        ++line;
    }
    return block;
}

} // namespace

GridCellClipboard::Pasted GridCellClipboard::pasted(const QMimeData* data)
{
    if (!data)
        return {};
    const QString text = data->text();
    Pasted asText{text, false, {}};
    const QString trimmed = text.trimmed();
    if (trimmed.contains(QLatin1Char('\t')) || trimmed.contains(QLatin1Char('\n')))
        asText.block = textBlock(text);
    if (!data->hasFormat(mimeType))
        return asText;
    QDataStream in(data->data(mimeType));
    in.setVersion(QDataStream::Qt_6_4);
    quint32 version = 0;
    qint32 count = 0;
    in >> version >> count;
    if (version != formVersion || count < 1)
        return asText;
    QList<Pasted::Cell> cells;
    // The copied rows, in order, become lines: rows the search hid between
    // them were never copied.
    int line = -1;
    qint32 lastRow = -1;
    for (qint32 i = 0; i < count; ++i) {
        qint32 row = 0;
        qint32 column = 0;
        QVariant value;
        in >> row >> column >> value;
        if (in.status() != QDataStream::Ok)
            return asText;
        if (i == 0 || row != lastRow)
            ++line;
        lastRow = row;
        cells.append({line, int(column), value});
    }
    if (cells.size() == 1)
        return {cells.first().value, true, {}};
    // The leftmost copied column is the block's first.
    const auto leftmost = std::min_element(cells.cbegin(), cells.cend(), [](const Pasted::Cell& a, const Pasted::Cell& b) {
        return a.column < b.column;
    });
    const int shift = leftmost->column;
    for (Pasted::Cell& cell : cells)
        cell.column -= shift;
    return {QVariant(), true, cells};
}
