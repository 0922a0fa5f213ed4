/*
 * Control+wheel zooms by a 1.15 step in or out, clamped to MinScale..MaxScale, and hands the new
 * scale to the callback set through setScaleCallback; without Control the wheel goes to the base
 * view.
 */
#include "schema/diagramgraphicsview.h"

#include <QWheelEvent>

#include <algorithm>

namespace {

constexpr double WheelStep = 1.15;

} // namespace

DiagramGraphicsView::DiagramGraphicsView(QGraphicsScene* scene, QWidget* parent)
    : QGraphicsView(scene, parent)
{
}

void DiagramGraphicsView::setScaleCallback(std::function<void(double)> callback)
{
    m_scaleCallback = std::move(callback);
}

void DiagramGraphicsView::wheelEvent(QWheelEvent* event)
{
    if (!(event->modifiers() & Qt::ControlModifier)) {
        QGraphicsView::wheelEvent(event);
        return;
    }
    const double factor = event->angleDelta().y() > 0 ? WheelStep : 1.0 / WheelStep;
    // m11 is taken as the zoom; at 3.8 a step in gives 4.37, clamped to 4.0, so the view scales by
    // 4.0/3.8.
    const double current = transform().m11();
    const double next = std::clamp(current * factor, MinScale, MaxScale);
    if (current > 0)
        scale(next / current, next / current);
    if (m_scaleCallback)
        m_scaleCallback(next);
    event->accept();
}
