/*
 * Builds the EXISTS probes that read a write's rows back, and sends them in batches of UNION ALL
 * selects on the given session. existsProbe appends each condition's values to one shared
 * parameter list, so terms must be built in placeholder order. Each answer is filed by the probe
 * index that its row returns first.
 */
#include "grid/gridreadback.h"

#include "core/serversession.h"

namespace {

// The most of probes (text and values) sent at once, well below the
// server's smallest packet limit.
constexpr qsizetype kProbeSize = 1024 * 1024;

// An empty condition becomes the constant 0, which reads as false and adds no values. Byte arrays
// count at twice their length toward the batch size, and other values count by their text length.
QString existsProbe(const QString& target, const QString& condition, const QList<QVariant>& conditionParams,
                    QList<QVariant>* params, qsizetype* size)
{
    if (condition.isEmpty())
        return QStringLiteral("0");
    params->append(conditionParams);
    for (const QVariant& value : conditionParams)
        *size += value.typeId() == QMetaType::QByteArray ? value.toByteArray().size() * 2 : value.toString().size();
    return QStringLiteral("EXISTS(SELECT 1 FROM %1 WHERE %2)").arg(target, condition);
}

} // namespace

namespace GridReadBack {

bool ask(ServerSession* session, const QString& target, const QList<Probe>& probes, QList<Answer>* answers,
         QString* error)
{
    // Every answer starts unknown. When a batch fails, earlier batches keep their answers and the
    // rest stay unknown.
    answers->fill(Answer(), probes.size());
    qsizetype next = 0;
    while (next < probes.size()) {
        // SELECT i, EXISTS(...), EXISTS(...) UNION ALL SELECT ..., one row per probe.
        QString text;
        QList<QVariant> params;
        qsizetype valuesSize = 0;
        const qsizetype first = next;
        // The size is checked before a probe is added, so each batch holds at least one probe and
        // may pass kProbeSize by the last one.
        for (; next < probes.size() && text.size() + valuesSize < kProbeSize; ++next) {
            const Probe& probe = probes.at(next);
            if (!text.isEmpty())
                text += QStringLiteral(" UNION ALL ");
            // In this order: the values follow their placeholders.
            const QString written = existsProbe(target, probe.written, probe.writtenParams, &params, &valuesSize);
            const QString before = existsProbe(target, probe.before, probe.beforeParams, &params, &valuesSize);
            text += QStringLiteral("SELECT %1, %2, %3").arg(next).arg(written, before);
        }
        const QueryResult result = session->executeNativeQuerySync(text, params);
        if (!result.error.isEmpty()) {
            *error = result.error;
            return false;
        }
        for (const QList<QVariant>& row : result.rows) {
            const qsizetype index = row.value(0).toLongLong();
            // A row that lacks the two EXISTS columns, or whose index falls outside this batch, is
            // skipped and its answer stays unknown.
            if (row.size() < 3 || index < first || index >= next)
                continue;
            (*answers)[index] = Answer{true, row.at(1).toLongLong() != 0, row.at(2).toLongLong() != 0};
        }
    }
    return true;
}

} // namespace GridReadBack
