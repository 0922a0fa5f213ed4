/*
 * Turns the icon of each connecting item. start and stop add and remove items in a map from item
 * to current angle, and one timer drives tick every 50 ms while that map is not empty. Each tick
 * draws every registered item's icon as a fresh rotated copy of one spinner image, dropping items
 * no longer in the tree. The timer stops once the map empties. No item's previous icon is kept
 * here, so putting it back after stop is the caller's job.
 */
#include "mainwindow/connectspinner.h"

#include <QIcon>
#include <QPainter>
#include <QPixmap>
#include <QSet>
#include <QTimer>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

namespace {

constexpr int intervalMs = 50;
constexpr int stepDegrees = 30;

// Loaded on first use and kept for the life of the process.
const QPixmap& spinnerPixmap()
{
    static const QPixmap* const pixmap = new QPixmap(QStringLiteral(":/icons/spinner.svg"));
    return *pixmap;
}

} // namespace

ConnectSpinner::ConnectSpinner(QTreeWidget* tree, QObject* parent)
    : QObject(parent)
    , tree(tree)
    , timer(new QTimer(this))
{
    connect(timer, &QTimer::timeout, this, &ConnectSpinner::tick);
}

void ConnectSpinner::start(QTreeWidgetItem* item)
{
    if (!item)
        return;
    // A second start keeps the angle already reached, so the icon does not jump back to upright.
    if (!angles.contains(item))
        angles.insert(item, 0);
    if (!timer->isActive())
        timer->start(intervalMs);
}

void ConnectSpinner::stop(QTreeWidgetItem* item)
{
    if (!item)
        return;
    angles.remove(item);
    if (angles.isEmpty())
        timer->stop();
}

void ConnectSpinner::stopAll()
{
    angles.clear();
    timer->stop();
}

bool ConnectSpinner::isSpinning(const QTreeWidgetItem* item) const
{
    return angles.contains(const_cast<QTreeWidgetItem*>(item));
}

void ConnectSpinner::tick()
{
    const QPixmap& spinner = spinnerPixmap();
    // With no image loaded, icons are left alone and the timer is not stopped here.
    if (spinner.isNull())
        return;

    // Registered items are looked up among the tree's items rather than
    // followed, so one taken out of the tree is forgotten here.
    QSet<const QTreeWidgetItem*> inTree;
    for (QTreeWidgetItemIterator it(tree); *it; ++it)
        inTree.insert(*it);

    for (auto it = angles.begin(); it != angles.end();) {
        QTreeWidgetItem* item = it.key();
        if (!item || !inTree.contains(item)) {
            it = angles.erase(it);
            continue;
        }
        // Example: 330 + 30 wraps to 0, so twelve ticks (600 ms) make one full turn.
        it.value() = (it.value() + stepDegrees) % 360;

        QPixmap frame(spinner.size());
        frame.fill(Qt::transparent);
        QPainter painter(&frame);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        // Rotates about the frame's centre: move the origin there, turn, then move it back before
        // drawing.
        painter.translate(frame.width() / 2.0, frame.height() / 2.0);
        painter.rotate(it.value());
        painter.translate(-frame.width() / 2.0, -frame.height() / 2.0);
        painter.drawPixmap(0, 0, spinner);
        painter.end();
        item->setIcon(0, QIcon(frame));
        ++it;
    }
    if (angles.isEmpty())
        timer->stop();
}
