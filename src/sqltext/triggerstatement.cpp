/*
 * Finds where a trigger's CREATE text puts its body by scanning its tokens with the trigger's own
 * quoting rules, counting the words FOR EACH ROW only once TRIGGER has been seen, then stepping
 * over one FOLLOWS or PRECEDES name.
 */
#include "sqltext/triggerstatement.h"

#include "sqltext/sqlscanner.h"

qsizetype triggerBodyOffset(QStringView createTrigger, ScriptSqlMode::Mode mode)
{
    SqlScanOptions options;
    options.backslashEscapes = mode.escapes;
    options.ansiQuotes = mode.ansiQuotes;
    SqlScanner<QChar> scanner(createTrigger.data(), createTrigger.size(), options);
    SqlToken token;
    if (!scanner.nextToken(token) || !scanner.isWord(token, "CREATE"))
        return -1;
    // The words of "FOR EACH ROW" seen last, in a row.
    const char* const forEachRow[] = {"FOR", "EACH", "ROW"};
    int matched = 0;
    bool sawTrigger = false;
    while (scanner.nextToken(token)) {
        if (token.kind == SqlToken::StatementEnd)
            return -1;
        if (matched == 3) {
            if (scanner.isWord(token, "FOLLOWS") || scanner.isWord(token, "PRECEDES")) {
                // The other trigger's name: the body follows it.
                if (!scanner.nextToken(token))
                    return -1;
                // 4 marks the other trigger's name as passed, so the very next token is the body.
                matched = 4;
                continue;
            }
            return token.begin;
        }
        if (matched == 4)
            return token.begin;
        sawTrigger = sawTrigger || scanner.isWord(token, "TRIGGER");
        if (sawTrigger && token.kind == SqlToken::Word && scanner.isWord(token, forEachRow[matched]))
            ++matched;
        else
            matched = sawTrigger && scanner.isWord(token, "FOR") ? 1 : 0;
    }
    return -1;
}
