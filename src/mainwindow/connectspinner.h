#pragma once

#include <QMap>
#include <QObject>

class QTimer;
class QTreeWidget;
class QTreeWidgetItem;

// The turning icon of the tree's items that are connecting: one timer for
// all of them, running only while at least one item turns.
class ConnectSpinner : public QObject
{
    Q_OBJECT

public:
    explicit ConnectSpinner(QTreeWidget* tree, QObject* parent = nullptr);

    // Registers an item (a registered one keeps its angle). Null does nothing.
    void start(QTreeWidgetItem* item);
    // Unregisters an item; its icon is left to the caller. Null does nothing.
    void stop(QTreeWidgetItem* item);
    void stopAll();
    bool isSpinning(const QTreeWidgetItem* item) const;

private:
    void tick();

    QTreeWidget* tree;
    QTimer* timer;
    QMap<QTreeWidgetItem*, int> angles;
};
