#pragma once

#include "core/queryresult.h"
#include "core/writeunit.h"

#include <QDialog>
#include <QString>

#include <functional>

class DatabaseBridge;
class ServerOperation;
class QCloseEvent;
class QLabel;
class QPushButton;

// A small window for a command of the tree that waits for another
// session's lock (ServerOperation): what the command does, what it waits
// for, and a Stop. It shows itself once the command waits, and goes when
// the command has ended, before anything told of the command's end; the
// main window goes on meanwhile. Closing it (its title bar's button,
// Escape) is its Stop: it never hides a command that still waits.
class LockWaitBox : public QDialog
{
    Q_OBJECT

public:
    // Watches `command` over `parent`; `doing` such as "Dropping table
    // 't'...". The box deletes itself when the command ends.
    LockWaitBox(QWidget* parent, ServerOperation* command, const QString& doing);

    // One statement of a schema command (a drop, a rename, a truncate, a
    // new table) through a command of its own with this box beside it.
    // `done` runs with the result unless the user stopped it, which a box
    // titled `stoppedTitle` tells ("`change` was stopped before the server
    // made it: the `thing` is as it was."), or `parent` went.
    static void runSchemaStatement(QWidget* parent, DatabaseBridge* bridge, const QString& statement,
                                   const QString& doing, const QString& change, const QString& stoppedTitle,
                                   std::function<void(const WriteUnitResult&)> done,
                                   const QString& thing = QStringLiteral("table"));
    // One read of the program's own with this box beside it; `done` runs
    // with the result (a stopped read carries StatementStop::stoppedText())
    // unless `parent` went.
    static void runRead(QWidget* parent, DatabaseBridge* bridge, const QString& statement, const QString& doing,
                        std::function<void(const QueryResult&)> done);

    // The text of the box that tells of a stopped command.
    static QString stoppedText(const QString& change, const QString& thing = QStringLiteral("table"));

protected:
    void closeEvent(QCloseEvent* event) override;
    void reject() override;

private:
    void stopCommand();
    void showWait();
    void applyStyle();

    ServerOperation* m_command;
    QString m_doing;
    QLabel* m_text;
    QPushButton* m_stop;
};
