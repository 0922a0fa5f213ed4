#include "grid/tablecolumnheader.h"

#include "core/themecolors.h"

#include <QColor>
#include <QMouseEvent>
#include <QPainter>

namespace {

constexpr int headerHeight = 42;

} // namespace

TableColumnHeader::TableColumnHeader(Qt::Orientation orientation, QWidget* parent)
    : QHeaderView(orientation, parent)
{
    setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    setMouseTracking(true);
}

QRect TableColumnHeader::menuButtonRect(const QRect& section)
{
    return QRect(section.right() - 25, section.top() + 5, 20, 20);
}

QSize TableColumnHeader::sizeHint() const
{
    QSize size = QHeaderView::sizeHint();
    size.setHeight(headerHeight);
    return size;
}

QSize TableColumnHeader::sectionSizeFromContents(int logicalIndex) const
{
    QSize size = QHeaderView::sectionSizeFromContents(logicalIndex);
    size.setHeight(headerHeight);
    return size;
}

void TableColumnHeader::mousePressEvent(QMouseEvent* event)
{
    menuButtonPressed = false;
    const QPoint position = event->position().toPoint();
    const int index = logicalIndexAt(position);
    if (index < 0) {
        QHeaderView::mousePressEvent(event);
        return;
    }
    const QRect section(sectionViewportPosition(index), 0, sectionSize(index), height());
    if (menuButtonRect(section).contains(position)) {
        // The button owns the press: no sort, selection or drag starts.
        menuButtonPressed = true;
        event->accept();
        emit menuButtonClicked(index, event->globalPosition().toPoint());
        return;
    }
    QHeaderView::mousePressEvent(event);
}

void TableColumnHeader::mouseReleaseEvent(QMouseEvent* event)
{
    if (menuButtonPressed) {
        menuButtonPressed = false;
        event->accept();
        return;
    }
    QHeaderView::mouseReleaseEvent(event);
}

void TableColumnHeader::mouseMoveEvent(QMouseEvent* event)
{
    const int index = logicalIndexAt(event->position().toPoint());
    if (index != hoveredSection) {
        hoveredSection = index;
        viewport()->update();
    }
    QHeaderView::mouseMoveEvent(event);
}

void TableColumnHeader::leaveEvent(QEvent* event)
{
    hoveredSection = -1;
    viewport()->update();
    QHeaderView::leaveEvent(event);
}

void TableColumnHeader::paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const
{
    if (!rect.isValid())
        return;
    if (!model() || logicalIndex < 0 || logicalIndex >= model()->columnCount()) {
        QHeaderView::paintSection(painter, rect, logicalIndex);
        return;
    }

    painter->save();
    painter->fillRect(rect, QColor(themeColor(bgControl)));
    painter->setPen(QColor(themeColor(border)));
    painter->drawRect(rect);
    painter->restore();

    ColumnHeaderInfo info = columnInfo.value(logicalIndex);
    if (info.name.isEmpty())
        info.name = model()->headerData(logicalIndex, orientation(), Qt::DisplayRole).toString();

    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);

    QFont font = painter->font();
    font.setBold(true);
    font.setPointSize(9);
    painter->setFont(font);
    painter->setPen(QColor(themeColor(textWhite)));
    painter->drawText(rect.adjusted(8, 4, -30, -(rect.height() / 2)), Qt::AlignLeft | Qt::AlignBottom, info.name);

    font.setBold(false);
    font.setPointSize(8);
    painter->setFont(font);
    painter->setPen(QColor(accentHover));
    const QString type = info.type.isEmpty() ? QStringLiteral("unknown") : info.type;
    painter->drawText(rect.adjusted(8, rect.height() / 2, -30, -4), Qt::AlignLeft | Qt::AlignTop,
                      QStringLiteral("%1  %2").arg(info.badge, type));

    if (hoveredSection == logicalIndex) {
        QPen dots{QColor(accentHover)};
        dots.setWidth(2);
        painter->setPen(dots);
        const QPoint centre = menuButtonRect(rect).center();
        painter->drawPoint(centre.x() - 5, centre.y());
        painter->drawPoint(centre.x(), centre.y());
        painter->drawPoint(centre.x() + 5, centre.y());
    }
    painter->restore();
}
