#pragma once

#include <QColor>
#include <QPointer>
#include <QQmlEngine>
#include <QScopedPointer>
#include <QVariant>

class QQuickItem;
class QQuickWindow;

// One QML engine set up like the program's (import path "qrc:/", Basic
// style), with helpers that load QML text and read values from the result.
class QmlFixture
{
public:
    QmlFixture();
    ~QmlFixture();

    QQmlEngine& engine() { return *m_engine; }

    // Sets "ThemeMgr" in the root context. The service must outlive every
    // object created here.
    void setThemeService(QObject* service);

    // Creates the object described by `qml` (a whole QML document). Returns
    // null and records the errors in errors() when it does not load.
    QObject* create(const QByteArray& qml);
    QString errors() const { return m_errors; }

    // Creates a `Window` document, shows it and waits until it is exposed.
    QQuickWindow* showWindow(const QByteArray& qml);

    // The engine's `Theme` instance.
    QObject* theme();

    // Evaluates a JavaScript expression with `scope` as its scope object.
    static QVariant eval(QObject* scope, const QString& expression);
    static QColor color(QObject* scope, const QString& expression);
    static QQuickItem* item(QObject* scope, const QString& expression);
    // The object of the window's content with the given objectName.
    static QQuickItem* find(QQuickWindow* window, const QString& objectName);

    // Theme colour by property name, as a QColor.
    QColor themeColor(const char* name);

private:
    QScopedPointer<QQmlEngine> m_engine;
    QList<QPointer<QObject>> m_created;
    QPointer<QObject> m_themeHolder;
    QString m_errors;
};

// Compares colours by their 8-bit channels, alpha included.
inline bool sameColor(const QColor& a, const QColor& b)
{
    return a.isValid() == b.isValid() && a.rgba() == b.rgba();
}

inline char* colorText(const QColor& c)
{
    return qstrdup(c.name(QColor::HexArgb).toLatin1().constData());
}
