#pragma once

#include <QObject>
#include <QString>

class QStatusBar;

// The window's status bar: what commands report, and the statements that
// went out ("[SQL]" the user's, "[System SQL]" the program's own). A
// statement never replaces a report still shown for its time (a save's
// "Changes saved successfully." and the page read that follows the save);
// it waits for nothing either: once the report is gone, the next statement
// shows.
class StatusLine : public QObject
{
    Q_OBJECT

public:
    explicit StatusLine(QStatusBar* bar, QObject* parent = nullptr);

    // A report, shown for `timeout` ms (0: until the next message).
    void showMessage(const QString& text, int timeout = 0);
    // A statement, unless a timed report is still shown.
    void showStatement(const QString& text);

private:
    QStatusBar* m_bar;
    // The timed report on show, empty when none is.
    QString m_report;
};
