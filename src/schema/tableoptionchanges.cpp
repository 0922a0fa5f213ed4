/*
 * Supplies the table Options tab with its SQL: the character sets and collations to offer, the
 * statement that reads a table's current options, and the parser that fills a `TableOptions`.
 * `planTableOptionChanges` compares the loaded `TableOptions` with the edited ones and turns each
 * difference into an ALTER TABLE option clause. `shownCharset` maps the server's "utf8mb3" to the
 * "utf8" the form shows, so an untouched table is not seen as changed. Names in the clauses are
 * written unquoted, so the planner admits only plain words and refuses anything else with a
 * problem text.
 */
#include "schema/tableoptionchanges.h"

#include "sqltext/sqlquoting.h"

#include <QRegularExpression>

namespace {

// Only ASCII letters, digits and underscores, at least one of them; an empty string does not
// match.
bool isPlainWord(const QString& text)
{
    static const QRegularExpression word(QStringLiteral("^[A-Za-z0-9_]+$"));
    return word.match(text).hasMatch();
}

bool differs(const QString& a, const QString& b)
{
    // Leading and trailing spaces do not count as a change, but letter case does: " InnoDB" equals
    // "InnoDB", while "innodb" differs from it.
    return a.trimmed() != b.trimmed();
}

} // namespace

QStringList tableCharsets()
{
    return {QStringLiteral("utf8mb4"), QStringLiteral("utf8"),    QStringLiteral("ascii"),  QStringLiteral("latin1"),
            QStringLiteral("binary"),  QStringLiteral("utf16"),   QStringLiteral("utf16le"), QStringLiteral("utf32"),
            QStringLiteral("gbk"),     QStringLiteral("big5"),    QStringLiteral("ujis"),   QStringLiteral("euckr"),
            QStringLiteral("cp850"),   QStringLiteral("cp852"),   QStringLiteral("cp1250"), QStringLiteral("cp1251"),
            QStringLiteral("cp1252"),  QStringLiteral("cp1256"),  QStringLiteral("cp1257")};
}

QString defaultCollationFor(const QString& charset)
{
    // The lookup ignores surrounding spaces and letter case: " UTF8MB4 " finds
    // "utf8mb4_general_ci".
    const QString cs = charset.trimmed().toLower();
    if (cs == QLatin1String("utf8mb4"))
        return QStringLiteral("utf8mb4_general_ci");
    // "utf8mb3" is treated as a synonym of "utf8".
    if (cs == QLatin1String("utf8") || cs == QLatin1String("utf8mb3"))
        return QStringLiteral("utf8_general_ci");
    if (cs == QLatin1String("binary"))
        return QStringLiteral("binary");
    if (cs == QLatin1String("ascii"))
        return QStringLiteral("ascii_general_ci");
    if (cs == QLatin1String("latin1"))
        return QStringLiteral("latin1_swedish_ci");
    // The prefix check covers both "utf16" and "utf16le".
    if (cs.startsWith(QLatin1String("utf16")))
        return QStringLiteral("utf16_general_ci");
    if (cs == QLatin1String("utf32"))
        return QStringLiteral("utf32_general_ci");
    if (cs == QLatin1String("gbk"))
        return QStringLiteral("gbk_chinese_ci");
    if (cs == QLatin1String("big5"))
        return QStringLiteral("big5_chinese_ci");
    // Any other name gets "_general_ci" appended: "cp1251" gives "cp1251_general_ci", and an empty
    // name gives "_general_ci".
    return cs + QStringLiteral("_general_ci");
}

QStringList fallbackCollations(const QString& charset)
{
    const QString cs = charset.trimmed().toLower();
    // The default always comes first. Only "utf8mb4" and "utf8" get more choices; "utf8mb3" gets
    // its default alone.
    QStringList list = {defaultCollationFor(cs)};
    if (cs == QLatin1String("utf8mb4"))
        list += {QStringLiteral("utf8mb4_unicode_ci"), QStringLiteral("utf8mb4_0900_ai_ci"), QStringLiteral("utf8mb4_bin")};
    else if (cs == QLatin1String("utf8"))
        list += {QStringLiteral("utf8_unicode_ci"), QStringLiteral("utf8_bin")};
    list.removeDuplicates();
    return list;
}

QString collationsStatement()
{
    return QStringLiteral("SELECT CHARACTER_SET_NAME, COLLATION_NAME FROM information_schema.COLLATIONS "
                          "ORDER BY COLLATION_NAME");
}

QString tableOptionsStatement(const QString& database, const QString& table)
{
    // The LEFT JOIN keeps the table's row even when its collation has no applicability entry;
    // `parseTableOptions` then derives the character set from the collation name.
    return QStringLiteral("SELECT t.ENGINE, t.TABLE_COLLATION, t.AUTO_INCREMENT, ccsa.CHARACTER_SET_NAME "
                          "FROM information_schema.TABLES t "
                          "LEFT JOIN information_schema.COLLATION_CHARACTER_SET_APPLICABILITY ccsa "
                          "  ON t.TABLE_COLLATION = ccsa.COLLATION_NAME "
                          "WHERE t.TABLE_SCHEMA = %1 AND t.TABLE_NAME = %2")
        .arg(sqlNameLiteral(database), sqlNameLiteral(table));
}

bool parseTableOptions(const QueryResult& result, TableOptions* options)
{
    // On failure or a missing table, `options` is left untouched.
    if (!result.error.isEmpty() || result.rows.isEmpty())
        return false;
    const QVariantList& row = result.rows.first();
    const auto text = [&row](int index) {
        // A missing or NULL column reads as empty text, as with the AUTO_INCREMENT of a table that
        // has none.
        return index >= row.size() || row.at(index).isNull() ? QString() : row.at(index).toString();
    };
    options->engine = text(0);
    options->collation = text(1);
    options->autoIncrement = text(2);
    options->charset = text(3);
    // The prefix before the first "_" stands in for the charset: "latin1_swedish_ci" gives
    // "latin1". A collation with no "_", or one that starts with "_", gives none.
    const qsizetype underscore = options->collation.indexOf(QLatin1Char('_'));
    if (options->charset.isEmpty() && underscore > 0)
        options->charset = options->collation.left(underscore);
    return true;
}

QString shownCharset(const QString& charset)
{
    const QString cs = charset.trimmed();
    return cs == QLatin1String("utf8mb3") ? QStringLiteral("utf8") : cs;
}

OptionChanges planTableOptionChanges(const TableOptions& loaded, const TableOptions& current)
{
    OptionChanges changes;
    // A refusal also clears the clauses already gathered, so any bad field yields a problem and no
    // clauses at all.
    const auto refuse = [&changes](const QString& field, const QString& value) {
        changes.problem = QStringLiteral("%1 cannot be \"%2\".").arg(field, value);
        changes.clauses.clear();
        return changes;
    };

    const QString engine = current.engine.trimmed();
    // An emptied engine field is taken as "no change", not as a clause.
    if (differs(engine, loaded.engine) && !engine.isEmpty()) {
        if (!isPlainWord(engine))
            return refuse(QStringLiteral("Engine"), engine);
        changes.clauses.append(QStringLiteral("ENGINE = ") + engine);
    }

    const QString autoIncrement = current.autoIncrement.trimmed();
    // Clearing the field is allowed and writes 0: "" becomes "AUTO_INCREMENT = 0". "12a" is
    // refused.
    if (differs(autoIncrement, loaded.autoIncrement)) {
        static const QRegularExpression digits(QStringLiteral("^\\d+$"));
        if (!autoIncrement.isEmpty() && !digits.match(autoIncrement).hasMatch())
            return refuse(QStringLiteral("Auto Increment"), autoIncrement);
        changes.clauses.append(QStringLiteral("AUTO_INCREMENT = ")
                               + (autoIncrement.isEmpty() ? QStringLiteral("0") : autoIncrement));
    }

    const QString charset = current.charset.trimmed();
    const QString collation = current.collation.trimmed();
    // The loaded name goes through `shownCharset`, so a "utf8mb3" table shown as "utf8" does not
    // count as changed.
    const bool charsetChanged = differs(charset, shownCharset(loaded.charset));
    const bool collationChanged = differs(collation, loaded.collation);
    if (charsetChanged || collationChanged) {
        if (!charset.isEmpty() && !isPlainWord(charset))
            return refuse(QStringLiteral("Character Set"), charset);
        if (!collation.isEmpty() && !isPlainWord(collation))
            return refuse(QStringLiteral("Collation"), collation);
        // With both fields set, CONVERT TO also converts the existing columns; with only one field
        // set, just the table default changes. When both fields were emptied, no clause results
        // even though they differ.
        if (!charset.isEmpty() && !collation.isEmpty())
            changes.clauses.append(QStringLiteral("CONVERT TO CHARACTER SET %1 COLLATE %2").arg(charset, collation));
        else if (!charset.isEmpty())
            changes.clauses.append(QStringLiteral("DEFAULT CHARACTER SET = ") + charset);
        else if (!collation.isEmpty())
            changes.clauses.append(QStringLiteral("DEFAULT COLLATE = ") + collation);
    }
    return changes;
}
