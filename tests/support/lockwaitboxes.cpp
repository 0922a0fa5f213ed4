/*
 * Finds the visible top-level widget named "lockWaitBox" and reads its text label, and saves
 * images of boxes to the folder PELVOR_SHOTS_DIR names.
 */
#include "lockwaitboxes.h"

#include <QApplication>
#include <QLabel>
#include <QWidget>

namespace PelvorTest {

QWidget* lockWaitBox()
{
    const QWidgetList widgets = QApplication::topLevelWidgets();
    for (QWidget* widget : widgets) {
        if (widget->objectName() == QLatin1String("lockWaitBox") && widget->isVisible())
            return widget;
    }
    return nullptr;
}

QString lockWaitBoxText()
{
    QWidget* box = lockWaitBox();
    auto* label = box ? box->findChild<QLabel*>(QStringLiteral("lockWaitText")) : nullptr;
    return label ? label->text() : QString();
}

void saveShot(const QImage& image, const QString& name)
{
    const QString dir = qEnvironmentVariable("PELVOR_SHOTS_DIR");
    if (!dir.isEmpty())
        image.save(dir + QLatin1Char('/') + QString(name).replace(QLatin1Char(' '), QLatin1Char('-')) + ".png");
}

} // namespace PelvorTest
