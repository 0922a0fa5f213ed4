#pragma once

class QSplitter;
class QWidget;

// Readies a pane that a splitter keeps hidden until it is first wanted, so
// that showing it then costs what showing it again does.
namespace HiddenPaneWarmup {

// Gives `pane`, a hidden widget of `splitter`, the place the splitter gives
// it when shown, lays it out there and paints it once off screen, which
// styles its widgets and loads the glyphs of their texts. The pane stays
// hidden: nothing of this reaches the screen, and the splitter's other
// panes keep their place. Does nothing unless the splitter is shown and the
// pane hidden.
void prepare(QSplitter* splitter, QWidget* pane);

} // namespace HiddenPaneWarmup
