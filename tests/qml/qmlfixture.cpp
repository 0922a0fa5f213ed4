/*
 * Owns one QML engine per test and keeps a guarded list of every object created from QML text, so
 * the destructor can delete those still alive. create is the single loader: showWindow and theme
 * build on it, while eval, color, item and find read values from objects already created. theme
 * reaches the Theme singleton through a small holder object made once.
 */
#include "qmlfixture.h"

#include "qmldialogloader.h"

#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlExpression>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

QmlFixture::QmlFixture()
    : m_engine(new QQmlEngine)
{
    // The "qrc:/" import path lets documents import modules such as Pelvor from the resources.
    m_engine->addImportPath(QStringLiteral("qrc:/"));
}

QmlFixture::~QmlFixture()
{
    // QPointer gives null for objects already deleted elsewhere, so each object is deleted at most
    // once; the engine member is destroyed only after this body.
    for (const QPointer<QObject>& object : qAsConst(m_created))
        delete object.data();
}

void QmlFixture::setThemeService(QObject* service)
{
    m_engine->rootContext()->setContextProperty(QStringLiteral("ThemeMgr"), service);
}

QObject* QmlFixture::create(const QByteArray& qml)
{
    QQmlComponent component(m_engine.data());
    // The URL names the text in error messages and serves as the base for relative references.
    component.setData(qml, QUrl(QStringLiteral("qrc:/pelvortest/TestPage.qml")));
    // A component that is not ready is never created; errors() then holds its error text.
    QObject* object = component.isReady() ? component.create() : nullptr;
    if (!object) {
        m_errors = component.errorString();
        return nullptr;
    }
    m_created.append(object);
    return object;
}

QQuickWindow* QmlFixture::showWindow(const QByteArray& qml)
{
    auto* window = qobject_cast<QQuickWindow*>(create(qml));
    if (!window)
        return nullptr;
    window->show();
    window->requestActivate();
    // A window that fails to show is not deleted here; it stays in the created list until the
    // destructor.
    if (!QTest::qWaitForWindowExposed(window))
        return nullptr;
    if (!QTest::qWaitForWindowActive(window))
        return nullptr;
    return window;
}

QObject* QmlFixture::theme()
{
    if (!m_themeHolder)
        m_themeHolder = create("import QtQml\nimport Pelvor\nQtObject { property QtObject theme: Theme }");
    return m_themeHolder ? m_themeHolder->property("theme").value<QObject*>() : nullptr;
}

QVariant QmlFixture::eval(QObject* scope, const QString& expression)
{
    // The expression runs in the context the scope object was created in, so ids and properties
    // resolve as they do in its document.
    QQmlContext* context = qmlContext(scope);
    QQmlExpression expr(context, scope, expression);
    bool undefined = false;
    QVariant value = expr.evaluate(&undefined);
    if (expr.hasError())
        qCritical("%s: %s", qPrintable(expression), qPrintable(expr.error().toString()));
    return value;
}

QColor QmlFixture::color(QObject* scope, const QString& expression)
{
    return eval(scope, expression).value<QColor>();
}

QQuickItem* QmlFixture::item(QObject* scope, const QString& expression)
{
    return qobject_cast<QQuickItem*>(eval(scope, expression).value<QObject*>());
}

QQuickItem* QmlFixture::find(QQuickWindow* window, const QString& objectName)
{
    return PelvorTest::findQmlItem(window, objectName);
}

QColor QmlFixture::themeColor(const char* name)
{
    QObject* t = theme();
    return t ? t->property(name).value<QColor>() : QColor();
}
