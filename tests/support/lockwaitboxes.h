#pragma once

#include <QImage>
#include <QString>

class QWidget;

namespace PelvorTest {

// The "Waiting for a Lock" box shown now (LockWaitBox), null when none is.
QWidget* lockWaitBox();
// Its text, empty when none is shown.
QString lockWaitBoxText();
// A look of a box, kept as <name>.png (spaces as dashes) where
// PELVOR_SHOTS_DIR names a folder.
void saveShot(const QImage& image, const QString& name);

} // namespace PelvorTest
