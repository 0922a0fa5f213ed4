#pragma once

// The sql_mode of every session of the program's own (the program's, each
// task's, the side connections): the server's default without
// EMPTY_STRING_IS_NULL, under which every '' the program writes (an
// imported empty text, a look-up's IFNULL(x, '') = '') would be NULL. One
// assignment of a SET statement, made when the session is opened; the
// user's sessions keep the server's default whole.
inline constexpr char programSqlModeAssignment[] =
    "SESSION sql_mode = TRIM(BOTH ',' FROM REPLACE(CONCAT(',', @@SESSION.sql_mode, ','), ',EMPTY_STRING_IS_NULL,', ','))";
