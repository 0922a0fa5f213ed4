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

GridCellClipboard::Pasted GridCellClipboard::pasted(const QMimeData* data)
{
    if (!data)
        return {};
    const Pasted asText{data->text(), false};
    if (!data->hasFormat(mimeType))
        return asText;
    QDataStream in(data->data(mimeType));
    in.setVersion(QDataStream::Qt_6_4);
    quint32 version = 0;
    qint32 count = 0;
    in >> version >> count;
    if (version != formVersion || count != 1)
        return asText;
    qint32 row = 0;
    qint32 column = 0;
    QVariant value;
    in >> row >> column >> value;
    if (in.status() != QDataStream::Ok)
        return asText;
    return {value, true};
}
