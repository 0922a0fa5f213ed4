#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// The FOREIGN KEY clauses of a table definition, the text of a CREATE
// TABLE statement from its "(" on, as SHOW CREATE TABLE writes it (names
// in backticks), and that text with clauses renamed, pointed at another
// table or left out: what a paste of tables keeps of their foreign keys.
class ForeignKeyClauses
{
public:
    struct Clause
    {
        QString name;               // the constraint's name; empty when the clause names none
        QStringList columns;        // of the table
        QString referencedDatabase; // empty when the clause names none (the table's own)
        QString referencedTable;
        QStringList referencedColumns;
    };

    explicit ForeignKeyClauses(const QString& definition);

    const QList<Clause>& clauses() const { return m_clauses; }

    // The clause gets the constraint name `name`.
    void rename(int clause, const QString& name);
    // The clause refers to `table`, named without a database.
    void pointAt(int clause, const QString& table);
    // The clause is left out of the definition.
    void leaveOut(int clause);

    // The definition with the changes made.
    QString definition() const;

private:
    struct Span
    {
        qsizetype begin = -1; // -1: none
        qsizetype end = -1;
    };
    struct Place
    {
        Span clause;     // from its first word to its last token
        Span separator;  // the "," before it (or after it, for a first item)
        Span name;       // the constraint's name
        qsizetype insertName = -1; // where a name goes when it has none
        Span reference;  // the referenced table, database and "." included
    };
    struct Change
    {
        QString name;
        QString table;
        bool leftOut = false;
    };

    QString m_definition;
    QList<Clause> m_clauses;
    QList<Place> m_places;
    QList<Change> m_changes;
};
