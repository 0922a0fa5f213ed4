#pragma once

class QWidget;

namespace OffScreenPaint {

// Paints `widget` and its children once into an image of its size, which
// styles them and loads the glyphs of their texts; nothing reaches the
// screen. Does nothing for a widget without a size.
void paint(QWidget* widget);

} // namespace OffScreenPaint
