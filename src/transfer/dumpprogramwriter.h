#pragma once

#include "transfer/dumptablewriter.h"

#include <QString>

#include <functional>

class ServerSession;
class QIODevice;

// The stored procedures, functions, packages and events of a whole
// database's dump and of every backup, after its tables:
//
//     -- ----------------------------
//     -- Procedure structure for <name>
//     -- ----------------------------
//     DROP PROCEDURE IF EXISTS `<name>`;
//     SET SESSION sql_mode = '<its sql_mode>';
//     DELIMITER ;;
//     CREATE DEFINER=... PROCEDURE `<name>`(...) ...
//     ;;
//     DELIMITER ;
//     SET SESSION sql_mode = 'NO_AUTO_VALUE_ON_ZERO';
//
// (functions alike; an event with its time zone too; a package and its
// body with their DROP after the SET, as only their Oracle mode reads it).
// Each program is made under its own sql_mode again, its COMMENT written as
// that mode reads it. The text is the
// server's SHOW CREATE, which names the program without its database, so
// the script makes it in the database it runs in.
//
// Runs its statements on the calling thread (a task's worker). A program
// whose definition cannot be read (the account may not see its body) fails
// the dump: it is never left out unsaid.
class DumpProgramWriter
{
public:
    using Outcome = DumpTableWriter::Outcome;

    DumpProgramWriter(ServerSession* session, QIODevice* device, const QString& database,
                      std::function<bool()> stopRequested);

    Outcome writeRoutines();
    Outcome writeEvents();

    QString errorString() const { return m_error; }

private:
    // One program: `kind` as SHOW CREATE and DROP name it ("PROCEDURE",
    // "FUNCTION", "PACKAGE", "PACKAGE BODY", "EVENT"), `createColumn` where
    // SHOW CREATE puts its text and `zoneColumn` its time zone (-1: none);
    // its comment and body as information_schema holds them.
    struct Program
    {
        QString kind;
        QString name;
        int createColumn;
        int zoneColumn;
        QString comment;
        QString body;
    };

    Outcome writeProgram(const Program& program);
    Outcome fail(const QString& what, const QString& why);
    bool stopRequested() const;

    ServerSession* m_session;
    QIODevice* m_device;
    QString m_database;
    std::function<bool()> m_stopRequested;
    QString m_error;
};
