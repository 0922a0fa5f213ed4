/*
 * Enables each disabled control, paints every visible container off screen so that the enabled
 * state is drawn once, then disables again only the controls it switched on.
 */
#include "grid/enabledlookwarmup.h"

#include "grid/offscreenpaint.h"

#include <QWidget>

namespace EnabledLookWarmup {

void prepare(const QList<QWidget*>& containers, const QList<QWidget*>& controls)
{
    QList<QWidget*> enabled;
    for (QWidget* control : controls) {
        // Controls that were already enabled stay off the list, so the last loop never disables
        // them.
        if (!control->isEnabled()) {
            control->setEnabled(true);
            enabled.append(control);
        }
    }
    for (QWidget* container : containers) {
        if (container->isVisible())
            OffScreenPaint::paint(container);
    }
    for (QWidget* control : std::as_const(enabled))
        control->setEnabled(false);
}

} // namespace EnabledLookWarmup
