#include "grid/resultheaderview.h"

#include "grid/kepthintscrollbar.h"

#include <QAbstractItemModel>
#include <QEvent>

#include <algorithm>

ResultHeaderView::ResultHeaderView(QWidget* parent)
    : QHeaderView(Qt::Horizontal, parent)
{
    // As the view's own header.
    setSectionsClickable(true);
    setHighlightSections(true);
    // Never shown, but asked for their sizes whenever the view lays its
    // header out.
    KeptHintScrollBar::fitTo(this);
    connect(this, &QHeaderView::sortIndicatorChanged, this, [this] { m_sizes.clear(); });
}

QSize ResultHeaderView::sizeHint() const
{
    const QSize hint = QHeaderView::sizeHint();
    if (count() > 0) {
        m_heightWithSections = hint.height();
        return hint;
    }
    return QSize(hint.width(), std::max(hint.height(), m_heightWithSections));
}

QSize ResultHeaderView::sectionSizeFromContents(int logicalIndex) const
{
    const QAbstractItemModel* source = model();
    if (!source)
        return QHeaderView::sectionSizeFromContents(logicalIndex);
    for (const int role : {Qt::SizeHintRole, Qt::FontRole, Qt::DecorationRole}) {
        if (source->headerData(logicalIndex, orientation(), role).isValid())
            return QHeaderView::sectionSizeFromContents(logicalIndex);
    }
    const QString text = source->headerData(logicalIndex, orientation(), Qt::DisplayRole).toString();
    auto known = m_sizes.constFind(text);
    if (known == m_sizes.constEnd())
        known = m_sizes.insert(text, QHeaderView::sectionSizeFromContents(logicalIndex));
    return known.value();
}

void ResultHeaderView::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) {
        m_sizes.clear();
        m_heightWithSections = 0;
    }
    QHeaderView::changeEvent(event);
}

bool ResultHeaderView::event(QEvent* event)
{
    // A style sheet reaches the header as a polish.
    if (event->type() == QEvent::Polish) {
        m_sizes.clear();
        m_heightWithSections = 0;
    }
    return QHeaderView::event(event);
}
