#pragma once

#include <QString>
#include <QStringList>

class ServerSession;

// The columns a dump reads by name and writes back by name, in table order:
// every stored column, invisible ones included (SELECT * would leave them
// out and a restore would reset them to their default). Generated columns
// and the period columns of a system-versioned table are left out: the
// server computes them and accepts no values for them. An empty list with
// the reason in `error` when the columns cannot be read. `dataTypes`, when
// given, receives each column's DATA_TYPE ("int", "decimal", "float", ...).
QStringList loadDumpColumns(ServerSession* session, const QString& database, const QString& table,
                            QString* error = nullptr, QStringList* dataTypes = nullptr);
