/*
 * Renders a widget into a throwaway image sized in device pixels, and returns early when that
 * image is null.
 */
#include "grid/offscreenpaint.h"

#include <QImage>
#include <QWidget>

namespace OffScreenPaint {

void paint(QWidget* widget)
{
    const qreal ratio = widget->devicePixelRatioF();
    QImage image(widget->size() * ratio, QImage::Format_ARGB32_Premultiplied);
    if (image.isNull())
        return;
    image.setDevicePixelRatio(ratio);
    widget->render(&image);
}

} // namespace OffScreenPaint
