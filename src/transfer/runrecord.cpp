#include "transfer/runrecord.h"

#include "core/queryresult.h"
#include "sqltext/sqlquoting.h"
#include "sqltext/sqlscript.h"

namespace {

constexpr qsizetype kListedTables = 20;

// A table as a key: its database (when the name gives one) and its name.
QPair<QString, QString> nameOf(const QByteArray& written, const QString& database)
{
    const WrittenName name = splitWrittenName(written);
    return {name.database.isEmpty() ? database : name.database, name.table};
}

QString listed(const QStringList& items)
{
    QString text = QStringList(items.mid(0, kListedTables)).join(QLatin1String(", "));
    if (items.size() > kListedTables)
        text += QStringLiteral(" and %1 more").arg(items.size() - kListedTables);
    return text;
}

QString capitalized(QString text)
{
    if (!text.isEmpty())
        text[0] = text.at(0).toUpper();
    return text;
}

QString fateText(RunRecord::Fate fate)
{
    switch (fate) {
    case RunRecord::Fate::Failed:
        return QStringLiteral("which failed");
    case RunRecord::Fate::Stopped:
        return QStringLiteral("which was stopped");
    case RunRecord::Fate::AnswerLost:
        return QStringLiteral("whose answer was lost");
    case RunRecord::Fate::Ran:
        break;
    }
    return QString();
}

} // namespace

void RunRecord::Span::add(const Place& place)
{
    if (first.isNull())
        first = place;
    last = place;
}

RunRecord::Effects RunRecord::effectsOf(const QByteArray& statement)
{
    Effects effects;
    effects.commits = commitName(statement);
    effects.remade = tableDroppedOrCreated(statement);
    if (effects.commits.isEmpty())
        effects.written = tableWritten(statement);
    return effects;
}

void RunRecord::forgetWritesUpTo()
{
    m_writes.clear();
}

void RunRecord::commitUpTo(const Place& place, const QByteArray& by)
{
    if (place.isNull() || place.number <= m_committed.number)
        return;
    m_committed = place;
    m_committedBy = by;
    forgetWritesUpTo();
}

void RunRecord::noteRemade(const QByteArray& table, const QByteArray& commits)
{
    if (table.isEmpty())
        return;
    // The name is shown, never sent again: decoded for the message.
    const QString name = QString::fromUtf8(table);
    qsizetype i = 0;
    while (i < m_remade.size() && m_remade.at(i).table != name)
        ++i;
    if (i == m_remade.size())
        m_remade.append(Remade{name, false, false});
    Remade& remade = m_remade[i];
    if (commits == "DROP")
        remade.dropped = true;
    else
        remade.created = true;
}

void RunRecord::note(const Place& place, Fate fate, const Effects& effects)
{
    if (!effects.commits.isEmpty()) {
        switch (fate) {
        case Fate::Ran:
            commitUpTo(place, effects.commits);
            noteRemade(effects.remade, effects.commits);
            break;
        case Fate::Failed:
            // The implicit commit comes before the statement runs.
            commitUpTo(m_lastRan, effects.commits);
            break;
        case Fate::Stopped:
        case Fate::AnswerLost:
            if (m_mayHaveCommitted.isNull()) {
                m_mayHaveCommitted = place;
                m_mayHaveCommittedBy = effects.commits;
                m_mayHaveCommittedFate = fate;
            }
            break;
        }
    }
    if (fate == Fate::Ran)
        m_lastRan = place;
    if (fate == Fate::AnswerLost)
        m_unknown.add(place);
    if (effects.written.isEmpty())
        return;
    TableWrites& writes = m_writes[effects.written];
    if (writes.table.isEmpty())
        writes.table = QString::fromUtf8(effects.written);
    writes.steps.add(place);
    switch (fate) {
    case Fate::Ran:
        ++writes.ran;
        writes.ranSteps.add(place);
        break;
    case Fate::Failed:
    case Fate::Stopped:
        if (writes.partly.isNull()) {
            writes.partly = place;
            writes.partlyFate = fate;
        }
        break;
    case Fate::AnswerLost:
        if (writes.lost.isNull())
            writes.lost = place;
        break;
    }
}

QString RunRecord::engineLookup(const QString& database) const
{
    return engineLookup(database, m_writes.keys());
}

QString RunRecord::engineLookup(const QString& database, const QList<QByteArray>& written)
{
    if (written.isEmpty())
        return QString();
    QStringList names;
    for (const QByteArray& table : written) {
        const auto name = nameOf(table, database);
        names << QStringLiteral("(%1, %2)").arg(sqlNameLiteral(name.first), sqlNameLiteral(name.second));
    }
    return QStringLiteral("SELECT t.TABLE_SCHEMA, t.TABLE_NAME, t.ENGINE, e.TRANSACTIONS FROM information_schema.TABLES t"
                          " JOIN information_schema.ENGINES e ON e.ENGINE = t.ENGINE"
                          " WHERE (t.TABLE_SCHEMA, t.TABLE_NAME) IN (%1)")
        .arg(names.join(QLatin1String(", ")));
}

void RunRecord::setEngines(const QString& database, const QueryResult& answer)
{
    for (auto it = m_writes.begin(); it != m_writes.end(); ++it) {
        TableWrites& writes = it.value();
        writes.engine = Engine::Unknown;
        writes.engineName.clear();
        if (!answer.error.isEmpty())
            continue;
        // Not named: no such table any more, or a view, whose rows are those
        // of its tables.
        writes.engine = Engine::Transactional;
        const auto name = nameOf(it.key(), database);
        for (const QVariantList& row : answer.rows) {
            if (row.value(0).toString() != name.first || row.value(1).toString() != name.second)
                continue;
            writes.engineName = row.value(2).toString();
            writes.engine = row.value(3).toString() == QLatin1String("NO") ? Engine::WithoutTransactions
                                                                             : Engine::Transactional;
        }
    }
}

QList<RunRecord::TableWrites> RunRecord::keptWrites() const
{
    QList<TableWrites> kept;
    if (m_end == End::Committed)
        return kept;
    for (const TableWrites& writes : m_writes) {
        if (writes.engine != Engine::Transactional)
            kept.append(writes);
    }
    return kept;
}

bool RunRecord::nothingStays() const
{
    if (m_end == End::Committed || m_end == End::CommitUnknown)
        return false;
    return m_committed.isNull() && m_mayHaveCommitted.isNull() && keptWrites().isEmpty();
}

QString RunRecord::placeText(const Place& first, const Place& last, const Units& units)
{
    if (!units.numbered) {
        if (first.firstLine == last.lastLine)
            return QStringLiteral("%1 %2").arg(units.line).arg(first.firstLine);
        return QStringLiteral("%1 %2-%3").arg(units.lines).arg(first.firstLine).arg(last.lastLine);
    }
    if (first.number == last.number)
        return QStringLiteral("statement %1 (line %2)").arg(first.number).arg(first.firstLine);
    return QStringLiteral("statements %1 to %2 (lines %3 to %4)")
        .arg(first.number)
        .arg(last.number)
        .arg(first.firstLine)
        .arg(last.firstLine);
}

QString RunRecord::committedText() const
{
    const QByteArray& by = m_committedBy;
    QString why;
    if (by == "autocommit")
        why = QStringLiteral("the file turned autocommit on, so each statement committed by itself");
    else if (by == "COMMIT")
        why = QStringLiteral("the file's COMMIT committed them");
    else if (by == "BEGIN" || by == "START TRANSACTION")
        why = QStringLiteral("the file's %1 committed what ran before it").arg(QString::fromLatin1(by));
    else
        why = QStringLiteral("%1 commits at once on the server").arg(QString::fromLatin1(by));
    if (m_remade.isEmpty())
        return why;
    // Each table named once, with what the file did to it.
    QStringList parts;
    for (const auto& [dropped, created] : {std::pair{true, true}, std::pair{false, true}, std::pair{true, false}}) {
        QStringList tables;
        for (const Remade& remade : m_remade) {
            if (remade.dropped == dropped && remade.created == created)
                tables << remade.table;
        }
        if (tables.isEmpty())
            continue;
        const QString what = dropped && created ? QStringLiteral("DROP and CREATE") : dropped ? QStringLiteral("DROP")
                                                                                              : QStringLiteral("CREATE");
        parts << QStringLiteral("the %1 of %2 %3")
                     .arg(what, tables.size() == 1 ? QStringLiteral("table") : QStringLiteral("tables"),
                          listed(tables));
    }
    return why + QStringLiteral(": among them ") + parts.join(QLatin1String(", "));
}

QString RunRecord::unknownText(const Units& units) const
{
    if (m_unknown.isEmpty())
        return QString();
    if (m_unknown.first.number == m_unknown.last.number) {
        return QStringLiteral("It is not known whether %1 ran: its answer was lost.")
            .arg(placeText(m_unknown.first, m_unknown.last, units));
    }
    return QStringLiteral("%1 went out in one text whose answer was lost: it is not known which of them ran.")
        .arg(capitalized(placeText(m_unknown.first, m_unknown.last, units)));
}

QString RunRecord::keptText(const Units& units) const
{
    const QList<TableWrites> kept = keptWrites();
    QString text;
    if (!units.numbered) {
        // One table, named by the report: its lines alone.
        for (const TableWrites& writes : kept) {
            if (writes.engine == Engine::Unknown) {
                text += QStringLiteral("\nThe table's engine could not be read: the rows of %1 may have stayed in it.")
                            .arg(placeText(writes.steps.first, writes.steps.last, units));
                continue;
            }
            if (writes.ran > 0) {
                text += QStringLiteral("\nThe table does not support transactions: the rows of %1 stayed in it.")
                            .arg(placeText(writes.ranSteps.first, writes.ranSteps.last, units));
            }
            if (!writes.partly.isNull()) {
                text += QStringLiteral("\nThe statement for the rows of %1 %2: the table does not support "
                                       "transactions, so it may hold part of them.")
                            .arg(placeText(writes.partly, writes.partly, units),
                                 writes.partlyFate == Fate::Stopped ? QStringLiteral("was stopped")
                                                                    : QStringLiteral("failed"));
            }
            if (!writes.lost.isNull()) {
                text += QStringLiteral("\nThe connection was lost with the answer for the rows of %1: the table does not "
                                       "support transactions, so it may hold them. Look at the table before importing "
                                       "again.")
                            .arg(placeText(writes.lost, writes.lost, units));
            }
        }
        return text;
    }

    QStringList stay;
    QStringList perhaps;
    QStringList unknownEngine;
    for (const TableWrites& writes : kept) {
        if (writes.engine == Engine::Unknown) {
            unknownEngine << QStringLiteral("%1 by %2").arg(writes.table,
                                                            placeText(writes.steps.first, writes.steps.last, units));
            continue;
        }
        const QString table = QStringLiteral("%1 (%2)").arg(writes.table, writes.engineName);
        if (writes.ran > 0)
            stay << QStringLiteral("%1 by %2").arg(table, placeText(writes.ranSteps.first, writes.ranSteps.last, units));
        if (!writes.partly.isNull()) {
            perhaps << QStringLiteral(" Part of the rows of %1, %2, may have stayed in %3.")
                           .arg(placeText(writes.partly, writes.partly, units), fateText(writes.partlyFate), table);
        }
        if (!writes.lost.isNull()) {
            perhaps << QStringLiteral(" The rows of %1, %2, may have stayed in %3.")
                           .arg(placeText(writes.lost, writes.lost, units), fateText(Fate::AnswerLost), table);
        }
    }
    if (!stay.isEmpty())
        text += QStringLiteral(" The rows written into tables without transactions stay: %1.").arg(stay.join(QLatin1String("; ")));
    text += perhaps.join(QString());
    if (!unknownEngine.isEmpty()) {
        text += QStringLiteral(" The engines of these tables could not be read, so the rows written into them may have "
                               "stayed: %1.")
                    .arg(unknownEngine.join(QLatin1String("; ")));
    }
    if (!m_mayHaveCommitted.isNull()) {
        text += QStringLiteral(" %1 is a %2 %3: it may have committed what ran before it.")
                    .arg(capitalized(placeText(m_mayHaveCommitted, m_mayHaveCommitted, units)),
                         QString::fromLatin1(m_mayHaveCommittedBy),
                         m_mayHaveCommittedFate == Fate::Stopped ? QStringLiteral("that was stopped")
                                                                 : QStringLiteral("whose answer was lost"));
    }
    return text;
}
