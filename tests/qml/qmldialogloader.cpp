/*
 * Opens a QML window from a URL and clicks items in it. The caller owns a returned window, and
 * every failure path deletes what was created.
 */
#include "qmldialogloader.h"

#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QTest>

QQuickWindow* openQmlWindow(QQmlEngine& engine, const QString& url, QString* errors)
{
    // PreferSynchronous loads a resource file at once, so isReady can be checked right away.
    QQmlComponent component(&engine, QUrl(url), QQmlComponent::PreferSynchronous);
    if (!component.isReady()) {
        if (errors)
            *errors = component.errorString();
        return nullptr;
    }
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
    if (!QTest::qWaitForWindowExposed(window)) {
        delete window;
        return nullptr;
    }
    return window;
}

void clickItem(QQuickWindow* window, QQuickItem* item)
{
    // The centre is mapped to scene coordinates, which in a QQuickWindow are window coordinates:
    // an item 80 wide and 30 high at scene (20, 100) is clicked at (60, 115).
    const QPoint centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
    QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, centre);
}
