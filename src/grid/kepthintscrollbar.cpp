#include "grid/kepthintscrollbar.h"

#include <QAbstractScrollArea>
#include <QEvent>

KeptHintScrollBar::KeptHintScrollBar(Qt::Orientation orientation, QWidget* parent)
    : QScrollBar(orientation, parent)
{
}

void KeptHintScrollBar::fitTo(QAbstractScrollArea* area)
{
    area->setVerticalScrollBar(new KeptHintScrollBar(Qt::Vertical, area));
    area->setHorizontalScrollBar(new KeptHintScrollBar(Qt::Horizontal, area));
}

QSize KeptHintScrollBar::sizeHint() const
{
    if (!m_hint.isValid() || m_hintOrientation != orientation()) {
        m_hint = QScrollBar::sizeHint();
        m_hintOrientation = orientation();
    }
    return m_hint;
}

bool KeptHintScrollBar::event(QEvent* event)
{
    switch (event->type()) {
    // A style sheet reaches the bar as a polish; its rules may size the
    // bar by state (disabled, under the mouse).
    case QEvent::Polish:
    case QEvent::StyleChange:
    case QEvent::FontChange:
    case QEvent::EnabledChange:
    case QEvent::HoverEnter:
    case QEvent::HoverLeave:
    case QEvent::LayoutDirectionChange:
        m_hint = QSize();
        break;
    default:
        break;
    }
    return QScrollBar::event(event);
}
