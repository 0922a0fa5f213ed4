#pragma once

#include <QQuickWindow>
#include <QString>

class QQmlEngine;
class QQuickItem;

// Loads one of the program's QML windows by its resource URL, the way the
// main window does (synchronously, in the engine's root context), shows it
// and waits until it is exposed. Null, with the errors in `errors`, when it
// does not load.
QQuickWindow* openQmlWindow(QQmlEngine& engine, const QString& url, QString* errors = nullptr);

// Clicks the middle of an item of a shown window.
void clickItem(QQuickWindow* window, QQuickItem* item);
