#pragma once

#include "core/usersql.h"
#include "sqltext/statementpurity.h"

#include <QString>

// How the query tab sends the text of a run, read once from the text.
//
// A single SELECT is shown page by page: each page is the statement alone
// (whatever follows its end — ";", blanks, a comment — left out) with the
// paging clause on a line of its own, and its total comes from a count of
// the statement placed between line breaks, so neither a trailing comment
// nor a second statement can change what a page or the count means.
// Everything else is sent as the user wrote it, once: so is a SELECT whose
// one run a LIMIT would change (it assigns a variable, moves a sequence,
// takes a named lock, calls a stored function). The text is read in the
// session's quoting mode. The first page is the statement's one run; a
// later page or the count runs it again only as ProvenReRun proves it
// (what the words cannot show, a writing function behind a view, is read
// from the server's catalog then).
class QueryPaging
{
public:
    enum class Mode {
        Whole,       // several statements, one that is not a SELECT, or one not to repeat
        CustomLimit, // a SELECT with its own LIMIT, a locking or INTO clause, or FETCH FIRST/NEXT
        Paged,
    };

    // `text` is the run's text, trimmed.
    explicit QueryPaging(const UserSql& text = UserSql(), bool backslashEscapes = true);

    Mode mode() const { return m_mode; }
    bool isPaged() const { return m_mode == Mode::Paged; }
    // The text without one trailing ";": what a run that is not paged sends.
    UserSql runText() const { return m_runText; }
    // The statement without the paging clause (the run text when not paged).
    UserSql statement() const { return m_mode == Mode::Paged ? m_statement : m_runText; }
    // What loads page `page` (from 1) of `pageSize` rows.
    UserSql pageStatement(int page, int pageSize) const;
    // The row count of the statement; empty when not paged.
    UserSql countStatement() const;

private:
    Mode m_mode = Mode::Whole;
    UserSql m_runText;
    UserSql m_statement;
};
