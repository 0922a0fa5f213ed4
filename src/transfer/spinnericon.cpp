/*
 * Draws the spinner image into a transparent pixmap of the same size, turned about its centre, and
 * returns it as an icon for one step of the busy animation.
 */
#include "transfer/spinnericon.h"

#include <QPainter>
#include <QPixmap>

QIcon rotatedSpinnerIcon(int angle)
{
    const QPixmap source(QStringLiteral(":/icons/spinner.svg"));
    QPixmap turned(source.size());
    turned.fill(Qt::transparent);
    QPainter painter(&turned);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QPointF centre(source.width() / 2.0, source.height() / 2.0);
    // Moving the origin to the centre before rotating and back after turns the image in place;
    // without it, the image would swing about its top-left corner.
    painter.translate(centre);
    painter.rotate(angle);
    painter.translate(-centre);
    painter.drawPixmap(0, 0, source);
    painter.end();
    return QIcon(turned);
}
