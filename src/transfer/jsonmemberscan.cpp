/*
 * Reads a JSON import file and collects the member names of its objects for the column mapping,
 * and matches a name against a table's column. run() opens the file and reads array elements one
 * at a time, skipping any element that is not an object. It records each new name once and crosses
 * off every column that name matches. It stops at the end of the file, when a stop is requested,
 * or once no column is left unmatched.
 */
#include "transfer/jsonmemberscan.h"

#include "transfer/importsourcetext.h"
#include "transfer/jsonarrayreader.h"
#include "transfer/membernameset.h"


#include <algorithm>

bool importHeaderMatches(const QString& header, const QString& column)
{
    // An exact name in any letter case matches first. Otherwise simplified() trims the name and
    // makes each whitespace run one space, and each space becomes an underscore: "first  name" is
    // compared as "first_name".
    if (header.compare(column, Qt::CaseInsensitive) == 0)
        return true;
    QString simplified = header.simplified();
    simplified.replace(QLatin1Char(' '), QLatin1Char('_'));
    return simplified.compare(column, Qt::CaseInsensitive) == 0;
}

JsonMemberScan::JsonMemberScan(QString path, QStringList columns)
    : m_path(std::move(path))
    , m_columns(std::move(columns))
{
}

QStringList JsonMemberScan::run()
{
    MemberNameSet seen;
    QStringList names;
    ImportSourceText text(m_path);
    // A file that cannot be opened gives an empty list.
    if (!text.open())
        return names;
    QStringList unmatched = m_columns;
    JsonArrayReader reader(text.device());
    while (!m_stop.load(std::memory_order_relaxed) && reader.next() == JsonArrayReader::Status::Element) {
        if (reader.kind() != JsonArrayReader::Kind::Object)
            continue;
        bool added = false;
        for (int i = 0; i < reader.valueCount(); ++i) {
            const QByteArrayView name = reader.name(i);
            if (!seen.insert(name))
                continue;
            const QString header = QString::fromUtf8(name);
            names << header;
            // A single name may cross off several columns, and a column is crossed off only once.
            unmatched.removeIf([&](const QString& column) { return importHeaderMatches(header, column); });
            added = true;
        }
        // The early stop needs at least one column: with none, unmatched is empty from the start
        // and the whole file is read.
        if (added && unmatched.isEmpty() && !m_columns.isEmpty())
            break;
    }
    std::sort(names.begin(), names.end());
    return names;
}
