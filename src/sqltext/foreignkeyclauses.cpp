/*
 * Finds the FOREIGN KEY items in the parenthesized list of a CREATE TABLE definition. For each it
 * records the names it parsed and the character spans of its constraint name, referenced table and
 * joining comma. The constructor scans the text once; rename, pointAt and leaveOut only store a
 * change per clause index. definition() turns the changes into span replacements on the stored
 * text, applied from the end back. m_clauses, m_places and m_changes run in parallel, one entry
 * per recognized clause.
 */
#include "sqltext/foreignkeyclauses.h"

#include "sqltext/sqlquoting.h"
#include "sqltext/sqlscanner.h"

#include <algorithm>

namespace {

// One comma-separated entry of the list at depth 1, with the offsets of the commas around it (-1
// where there is none).
struct Item
{
    QList<SqlToken> tokens;
    qsizetype separatorBefore = -1; // the "," that ends the item before
    qsizetype separatorAfter = -1;  // the "," that ends this one
};

// The items of the column list (depth 1), as their tokens.
QList<Item> readItems(const QString& text)
{
    QList<Item> items;
    SqlScanner<QChar> scanner(text.constData(), text.size());
    SqlToken token;
    int depth = 0;
    Item current;
    while (scanner.nextToken(token)) {
        // The outer "(" opens the list and is not stored; nested parentheses stay as tokens of the
        // item.
        if (scanner.isSymbol(token, "(")) {
            if (++depth == 1)
                continue;
        } else if (scanner.isSymbol(token, ")")) {
            // The matching ")" ends the last item and the scan, so text after the list is never
            // read.
            if (--depth == 0) {
                items << current;
                break;
            }
        } else if (depth == 1 && scanner.isSymbol(token, ",")) {
            current.separatorAfter = token.begin;
            items << current;
            current = Item();
            current.separatorBefore = token.begin;
            continue;
        }
        if (depth >= 1)
            current.tokens << token;
    }
    return items;
}

} // namespace

ForeignKeyClauses::ForeignKeyClauses(const QString& definition)
    : m_definition(definition)
{
    SqlScanner<QChar> scanner(m_definition.constData(), m_definition.size());
    const auto isWord = [&](const SqlToken& token, const char* word) { return scanner.isWord(token, word); };
    const auto nameOf = [&](const SqlToken& token) {
        return token.kind == SqlToken::QuotedName ? scanner.unquoted(token) : scanner.textOf(token);
    };
    const auto isName = [](const SqlToken& token) {
        return token.kind == SqlToken::QuotedName || token.kind == SqlToken::Word;
    };
    for (const Item& item : readItems(m_definition)) {
        const QList<SqlToken>& t = item.tokens;
        qsizetype i = 0;
        Clause clause;
        Place place;
        if (t.isEmpty())
            continue;
        // The span runs from the first token to the end of the last, so the blanks around the item
        // stay outside it.
        place.clause.begin = t.first().begin;
        place.clause.end = t.last().end;
        // A bare CONSTRAINT (CONSTRAINT FOREIGN KEY ...) records insertName just after that word,
        // where a name can go.
        if (isWord(t.value(0), "CONSTRAINT")) {
            i = 1;
            if (i < t.size() && isName(t.at(i)) && !isWord(t.at(i), "FOREIGN")) {
                clause.name = nameOf(t.at(i));
                place.name = {t.at(i).begin, t.at(i).end};
                ++i;
            } else {
                place.insertName = t.at(0).end;
            }
        }
        if (i + 1 >= t.size() || !isWord(t.at(i), "FOREIGN") || !isWord(t.at(i + 1), "KEY"))
            continue;
        // The -2 marks a clause without CONSTRAINT. It turns into the clause's start only once the
        // whole clause has been read, so rename puts "CONSTRAINT `n` " there.
        if (place.name.begin < 0 && place.insertName < 0)
            place.insertName = -2; // no CONSTRAINT word: one goes before FOREIGN
        i += 2;
        if (i < t.size() && isName(t.at(i)))
            ++i; // the index's own name
        // Reads "(a, b)" from i, taking the names and skipping the commas, and leaves i after ")".
        // It returns false when no "(" is at i or when the list has no ")".
        const auto readColumns = [&](QStringList* columns) {
            if (i >= t.size() || !scanner.isSymbol(t.at(i), "("))
                return false;
            for (++i; i < t.size() && !scanner.isSymbol(t.at(i), ")"); ++i) {
                if (isName(t.at(i)))
                    *columns << nameOf(t.at(i));
            }
            ++i;
            return i <= t.size();
        };
        // Column definitions, plain keys and other items fail these tests and yield no Clause.
        if (!readColumns(&clause.columns) || i >= t.size() || !isWord(t.at(i), "REFERENCES") || ++i >= t.size()
            || !isName(t.at(i)))
            continue;
        place.reference.begin = t.at(i).begin;
        place.reference.end = t.at(i).end;
        clause.referencedTable = nameOf(t.at(i));
        // For `db`.`tbl` the first name becomes the database, and the reference span widens to
        // cover both names and the dot.
        if (i + 2 < t.size() && scanner.isSymbol(t.at(i + 1), ".") && isName(t.at(i + 2))) {
            clause.referencedDatabase = clause.referencedTable;
            clause.referencedTable = nameOf(t.at(i + 2));
            place.reference.end = t.at(i + 2).end;
            i += 2;
        }
        // Steps past the table name to where the referenced column list must begin.
        ++i;
        if (!readColumns(&clause.referencedColumns))
            continue;
        if (place.insertName == -2)
            place.insertName = place.clause.begin;
        // The comma before the clause is preferred; a first item takes the comma after it. A list
        // of one item has neither, so the span's begin stays -1.
        place.separator = item.separatorBefore >= 0 ? Span{item.separatorBefore, item.separatorBefore + 1}
                                                    : Span{item.separatorAfter, item.separatorAfter + 1};
        m_clauses << clause;
        m_places << place;
    }
    // One empty change per clause, so the change methods index the same range as clauses().
    m_changes.resize(m_clauses.size());
}

void ForeignKeyClauses::rename(int clause, const QString& name)
{
    m_changes[clause].name = name;
}

void ForeignKeyClauses::pointAt(int clause, const QString& table)
{
    m_changes[clause].table = table;
}

void ForeignKeyClauses::leaveOut(int clause)
{
    m_changes[clause].leftOut = true;
}

QString ForeignKeyClauses::definition() const
{
    // Each change as a replacement of a span, made from the end back.
    struct Edit
    {
        qsizetype begin;
        qsizetype end;
        QString text;
    };
    QList<Edit> edits;
    for (qsizetype i = 0; i < m_places.size(); ++i) {
        const Place& place = m_places.at(i);
        const Change& change = m_changes.at(i);
        // For ", CONSTRAINT `f` FOREIGN KEY ..." the removal runs from the comma before the clause
        // to its end; a first item loses the comma after it instead. A clause left out ignores its
        // other changes.
        if (change.leftOut) {
            // With the "," that joins it to the list (and the blanks
            // between).
            const bool before = place.separator.begin >= 0 && place.separator.begin < place.clause.begin;
            if (place.separator.begin < 0)
                edits.append({place.clause.begin, place.clause.end, QString()});
            else if (before)
                edits.append({place.separator.begin, place.clause.end, QString()});
            else
                edits.append({place.clause.begin, place.separator.end, QString()});
            continue;
        }
        // An existing name is replaced. A clause without CONSTRAINT gets "CONSTRAINT `n` " before
        // FOREIGN. After a bare CONSTRAINT, " `n`" goes in after the word.
        if (!change.name.isEmpty()) {
            if (place.name.begin >= 0)
                edits.append({place.name.begin, place.name.end, quotedName(change.name)});
            else if (place.insertName == place.clause.begin)
                edits.append({place.insertName, place.insertName, QStringLiteral("CONSTRAINT %1 ").arg(quotedName(change.name))});
            else
                edits.append({place.insertName, place.insertName, QLatin1Char(' ') + quotedName(change.name)});
        }
        // The whole reference span is replaced, so a database qualifier is dropped: `db`.`t`
        // becomes `new`.
        if (!change.table.isEmpty())
            edits.append({place.reference.begin, place.reference.end, quotedName(change.table)});
    }
    // Applying the edits from the highest begin down keeps the offsets of the edits not yet
    // applied valid, since each edit changes text only from its begin on.
    std::sort(edits.begin(), edits.end(), [](const Edit& a, const Edit& b) { return a.begin > b.begin; });
    QString text = m_definition;
    for (const Edit& edit : std::as_const(edits))
        text.replace(edit.begin, edit.end - edit.begin, edit.text);
    return text;
}
