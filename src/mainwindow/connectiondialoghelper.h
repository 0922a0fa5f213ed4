#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>

class MainWindow;

// Receives the result of one QML connection dialog and stores the profile:
// a new one (empty previousName) or the edit of the profile stored under
// previousName. It lives, as a child of the window, until the dialog ends.
class ConnectionDialogHelper : public QObject
{
    Q_OBJECT

public:
    ConnectionDialogHelper(MainWindow* window, QObject* dialog, const QString& previousName);

public slots:
    void onAccepted(QVariant infoVar);
    void onRejected();

private:
    // Closes the dialog for good: it and this object go once control is
    // back in the event loop (the dialog still hides itself first).
    void finish();
    // Opens the dialog again, as the user left it, once it has hidden itself.
    void reopen();

    MainWindow* window;
    QPointer<QObject> dialog;
    QString previousName;
};
