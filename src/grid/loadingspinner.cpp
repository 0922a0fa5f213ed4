/*
 * Paints a faint full ring with a bright three-quarter arc over it, both turned by an angle that a
 * timer moves on while the widget is shown. Hiding the widget stops the timer.
 */
#include "grid/loadingspinner.h"

#include <QColor>
#include <QPainter>
#include <QPen>
#include <QTimer>

namespace {

constexpr int tickIntervalMs = 15;
// Each tick adds 8 degrees, so one full turn takes 45 ticks: about 675 ms at 15 ms a tick.
constexpr int stepDegrees = 8;
// With the 5-pixel pen the ring reaches 19.5 pixels from the centre, inside the 24-pixel
// half-width of the fixed 48x48 size.
constexpr int radius = 17;

} // namespace

LoadingSpinner::LoadingSpinner(QWidget* parent)
    : QWidget(parent)
{
    setFixedSize(48, 48);
    setAttribute(Qt::WA_TranslucentBackground, true);
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    m_timer = new QTimer(this);
    m_timer->setTimerType(Qt::PreciseTimer);
    connect(m_timer, &QTimer::timeout, this, [this] { tick(); });
}

void LoadingSpinner::tick()
{
    if (!isVisible())
        return;
    m_angle = (m_angle + stepDegrees) % 360;
    // repaint() draws at once instead of queueing an update.
    repaint();
}

void LoadingSpinner::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    m_timer->start(tickIntervalMs);
}

void LoadingSpinner::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    m_timer->stop();
}

void LoadingSpinner::paintEvent(QPaintEvent* event)
{
    Q_UNUSED(event);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(width() / 2, height() / 2);
    painter.rotate(m_angle);

    QPen pen(QColor(106, 153, 208, 80));
    pen.setWidth(5);
    pen.setCapStyle(Qt::RoundCap);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(QPoint(0, 0), radius, radius);

    pen.setColor(QColor(106, 153, 208, 255));
    painter.setPen(pen);
    // Arc angles are in sixteenths of a degree: 270 * 16 is three quarters of the ring.
    painter.drawArc(QRect(-radius, -radius, 2 * radius, 2 * radius), 0, 270 * 16);
}
