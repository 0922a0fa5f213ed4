#pragma once

#include "core/usersql.h"
#include "sqltext/sqlrepetition.h"

#include <QString>

// How the query tab sends the text of a run, read once from the text.
//
// A single SELECT is shown page by page: each page is the statement alone
// (whatever follows its end — ";", blanks, a comment — left out) with the
// paging clause on a line of its own, and its total comes from a count of
// the statement placed between line breaks, so neither a trailing comment
// nor a second statement can change what a page or the count means.
// Everything else is sent as the user wrote it, once: so is a SELECT whose
// text shows that its repetition could change data (a function that is not
// the server's own, a sequence, a variable assigned with ":="), which
// neither a count nor another page may run again. The text is read in the
// session's quoting mode. What the text cannot show (a writing function
// behind a view, or named like one of the server's) the server refuses
// when a count or a later page runs it again as a proven read.
class QueryPaging
{
public:
    enum class Mode {
        Whole,       // several statements, one that is not a SELECT, or one not to repeat
        CustomLimit, // a SELECT with its own LIMIT, a locking or INTO clause, or FETCH FIRST/NEXT
        Paged,
    };

    // `text` is the run's text, trimmed.
    explicit QueryPaging(const UserSql& text = UserSql(), const RepetitionContext& session = {});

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
