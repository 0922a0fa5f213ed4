#pragma once

#include <QList>

class QWidget;

// Readies the enabled look of controls that stay disabled until something
// runs (a Stop button, a pager's buttons), so that the first paint that
// shows them enabled costs what painting them again does.
namespace EnabledLookWarmup {

// Draws each of `containers` once off screen with every one of `controls`
// enabled, which reads their style sheets' rules for that state and the
// glyphs it draws. The controls that were disabled are disabled again
// before this returns: nothing of it reaches the screen, and no control
// can be used meanwhile. Does nothing for a container that is not shown.
void prepare(const QList<QWidget*>& containers, const QList<QWidget*>& controls);

} // namespace EnabledLookWarmup
