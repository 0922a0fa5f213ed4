#pragma once

#include <QQuickWindow>
#include <QString>

class QQmlEngine;
class QQuickItem;

namespace PelvorTest {

// Loads one of the program's QML windows by its resource URL, the way the
// main window does (synchronously, in the engine's root context), shows it
// and waits until it is exposed. Null, with the errors in `errors`, when it
// does not load.
QQuickWindow* openQmlWindow(QQmlEngine& engine, const QString& url, QString* errors = nullptr);

// The item of a window's content with this object name, or null.
QQuickItem* findQmlItem(QQuickWindow* window, const QString& objectName);

// Clicks the middle of an item of a shown window.
void clickItem(QQuickWindow* window, QQuickItem* item);

// What every QML dialog of the program does on its way out, checked on a
// shown dialog whose accepted signal is `acceptedSignal` (as SIGNAL() gives
// it): its "cancelButton" emits rejected, not accepted, and closes it; the
// window's own close button closes it and emits neither. Each leaves the
// dialog hidden. Use QVERIFY(!QTest::currentTestFailed()) after them.
void verifyCancelEmitsRejected(QQuickWindow* dialog, const char* acceptedSignal);
void verifyTitleBarCloseEmitsNothing(QQuickWindow* dialog, const char* acceptedSignal);

} // namespace PelvorTest
