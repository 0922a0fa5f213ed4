#include "grid/hiddenpanewarmup.h"

#include "grid/offscreenpaint.h"

#include <QCoreApplication>
#include <QEvent>
#include <QSplitter>

namespace HiddenPaneWarmup {

void prepare(QSplitter* splitter, QWidget* pane)
{
    if (!splitter->isVisible() || !pane->isHidden() || splitter->indexOf(pane) < 0)
        return;
    // Shown and hidden again before the event loop turns: no paint falls in
    // between. The splitter places it as it will when the pane is shown for
    // real.
    pane->show();
    QCoreApplication::sendPostedEvents(splitter, QEvent::LayoutRequest);
    const QRect place = pane->geometry();
    OffScreenPaint::paint(pane);
    pane->hide();
    QCoreApplication::sendPostedEvents(splitter, QEvent::LayoutRequest);
    // The splitter shrinks a hidden pane to nothing; it keeps its place, so
    // that showing it lays nothing out again.
    pane->setGeometry(place);
}

} // namespace HiddenPaneWarmup
