/*
 * Drives the program's QML windows in tests. A window is loaded from a URL, shown and waited on
 * until it is exposed. Items inside it are found by object name and clicked at their centre with
 * synthetic mouse events. Two checks spy on a dialog's accepted and rejected signals while it is
 * closed by its cancel button or by the window itself. Those checks use QVERIFY and QCOMPARE,
 * which return early from the helper when they fail.
 */
#include "qmldialogloader.h"

#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QSignalSpy>
#include <QTest>

namespace PelvorTest {

QQuickWindow* openQmlWindow(QQmlEngine& engine, const QString& url, QString* errors)
{
    // PreferSynchronous makes a resource or local URL load before the constructor returns, so
    // isReady can be checked at once; a component that is still loading counts as a failure.
    QQmlComponent component(&engine, QUrl(url), QQmlComponent::PreferSynchronous);
    if (!component.isReady()) {
        if (errors)
            *errors = component.errorString();
        return nullptr;
    }
    // The root object may be null or may not be a window; in either case it is deleted (deleting
    // null does nothing) and the component's errors are reported.
    QObject* object = component.create(engine.rootContext());
    auto* window = qobject_cast<QQuickWindow*>(object);
    if (!window) {
        if (errors)
            *errors = component.errorString();
        delete object;
        return nullptr;
    }
    window->show();
    window->requestActivate();
    // A window that never gets exposed is deleted and null is returned, with `errors` left
    // unchanged.
    if (!QTest::qWaitForWindowExposed(window)) {
        delete window;
        return nullptr;
    }
    return window;
}

QQuickItem* findQmlItem(QQuickWindow* window, const QString& objectName)
{
    // The window's own children are searched first, and the content item's tree only when that
    // finds nothing.
    if (auto* found = window->findChild<QQuickItem*>(objectName))
        return found;
    return window->contentItem()->findChild<QQuickItem*>(objectName);
}

void clickItem(QQuickWindow* window, QQuickItem* item)
{
    // The centre is taken in scene coordinates, which are the window coordinates mouseClick
    // expects: a 100×40 item at scene (10,20) is clicked at (60,40).
    const QPoint centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
    QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, centre);
}

void verifyCancelEmitsRejected(QQuickWindow* dialog, const char* acceptedSignal)
{
    QVERIFY(dialog);
    QQuickItem* cancel = findQmlItem(dialog, QStringLiteral("cancelButton"));
    QVERIFY(cancel);
    // `acceptedSignal` must be in SIGNAL() form; only the accepted spy is checked for validity.
    QSignalSpy accepted(dialog, acceptedSignal);
    QSignalSpy rejected(dialog, SIGNAL(rejected()));
    QVERIFY(accepted.isValid());

    clickItem(dialog, cancel);
    QCOMPARE(rejected.count(), 1);
    QCOMPARE(accepted.count(), 0);
    QVERIFY(!dialog->isVisible());
}

void verifyTitleBarCloseEmitsNothing(QQuickWindow* dialog, const char* acceptedSignal)
{
    QVERIFY(dialog);
    QSignalSpy accepted(dialog, acceptedSignal);
    QSignalSpy rejected(dialog, SIGNAL(rejected()));
    QVERIFY(accepted.isValid());

    // What the window system's close button does.
    QVERIFY(dialog->close());
    // Lets the events that follow the close run before the visibility and the spies are read.
    QCoreApplication::processEvents();
    QVERIFY(!dialog->isVisible());
    QCOMPARE(accepted.count(), 0);
    QCOMPARE(rejected.count(), 0);
}

} // namespace PelvorTest
