#include "grid/enabledlookwarmup.h"

#include <QImage>
#include <QWidget>

namespace EnabledLookWarmup {

void prepare(const QList<QWidget*>& containers, const QList<QWidget*>& controls)
{
    QList<QWidget*> enabled;
    for (QWidget* control : controls) {
        if (!control->isEnabled()) {
            control->setEnabled(true);
            enabled.append(control);
        }
    }
    for (QWidget* container : containers) {
        if (!container->isVisible())
            continue;
        const qreal ratio = container->devicePixelRatioF();
        QImage image(container->size() * ratio, QImage::Format_ARGB32_Premultiplied);
        if (image.isNull())
            continue;
        image.setDevicePixelRatio(ratio);
        container->render(&image);
    }
    for (QWidget* control : std::as_const(enabled))
        control->setEnabled(false);
}

} // namespace EnabledLookWarmup
