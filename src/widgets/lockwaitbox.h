#pragma once

#include "core/writeunit.h"

#include <QDialog>
#include <QString>

#include <functional>

class DatabaseBridge;
class LockWaitCommand;
class QLabel;
class QPushButton;

// A small window for a command of the tree that waits for another
// session's lock (LockWaitCommand): what the command does, what it waits
// for, and a Stop. It shows itself once the command waits, and goes when
// the command has ended; the main window goes on meanwhile.
class LockWaitBox : public QDialog
{
    Q_OBJECT

public:
    // Watches `command` over `parent`; `doing` such as "Dropping table
    // 't'...". The box deletes itself when the command ends.
    LockWaitBox(QWidget* parent, LockWaitCommand* command, const QString& doing);

    // One statement of a schema command (a drop, a rename) through a command
    // of its own with this box beside it. `done` runs with the result unless
    // the user stopped it, which a box titled `stoppedTitle` tells ("`change`
    // was stopped before the server made it: ..."), or `parent` went.
    static void runSchemaStatement(QWidget* parent, DatabaseBridge* bridge, const QString& statement,
                                   const QString& doing, const QString& change, const QString& stoppedTitle,
                                   std::function<void(const WriteUnitResult&)> done);

    // The text of the box that tells of a stopped command.
    static QString stoppedText(const QString& change);

private:
    void showWait();
    void applyStyle();

    LockWaitCommand* m_command;
    QString m_doing;
    QLabel* m_text;
    QPushButton* m_stop;
};
