#pragma once

#include "queryresult.h"
#include "sqltext/statementpurity.h"

#include <QByteArray>
#include <QHash>
#include <QSet>
#include <QStringList>
#include <QString>

#include <functional>

// Completes what a statement's words tell of its purity (PurityReading)
// with the server's catalog: the code of every stored function it calls and
// the definition of every view it reads, each read by the same rules, and
// what they call and read in turn. A statement is proven pure only when
// all of it is; a function the catalog does not list (a loadable one), a
// definition hidden from the account or a chain deeper than the proof
// follows is not proven.
class PurityProof
{
public:
    // Runs one statement of the proof's own (a catalog read) and gives its
    // rows; false when it failed.
    using Lookup = std::function<bool(const QByteArray& statement, QueryResult* result)>;

    explicit PurityProof(Lookup lookup);

    // Whether the statement read as `reading`, run in `database` (none when
    // empty), is pure; otherwise false, with why in *reason as a phrase for
    // the user ("it calls GET_LOCK(), which ...").
    bool prove(const PurityReading& reading, const QString& database, QString* reason);

    // The catalog read for the functions and names of one round: each name
    // looked up on its own, so that the server opens only what it names.
    // For a test of its words.
    struct Pending
    {
        SqlObjectName name; // its schema resolved
        bool function = false;
        bool builtinNamed = false;
        // The views and functions it was reached through, as shown.
        QStringList through;
    };
    static QByteArray catalogStatement(const QList<Pending>& pending);

private:
    bool proveRound(QList<Pending>& pending, QString* reason);
    bool proveItem(const Pending& item, const QHash<QString, QVariantList>& found, QList<Pending>& pending,
                   QString* reason);
    void addPending(QList<Pending>& pending, const PurityReading& reading, const QString& schema,
                    const QStringList& through = {});

    Lookup m_lookup;
    // What is in hand or proven already ("F" or "V", schema, name).
    QSet<QString> m_seen;
};
