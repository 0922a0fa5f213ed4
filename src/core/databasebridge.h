#pragma once

#include "connectioninfo.h"
#include "databasecharsetinfo.h"
#include "queryresult.h"

#include <QMutex>
#include <QObject>
#include <QVariant>

#include <atomic>

struct st_mysql;
struct st_mysql_field;

// The one road to a server: one object per opened connection profile, lent
// to every tab, dialog and task of that connection.
class DatabaseBridge : public QObject
{
    Q_OBJECT

public:
    // Column kind handed with the raw row stream.
    enum RawFieldKind : qint32 {
        Integer = 0,
        Decimal = 1,
        DateTime = 2,
        Binary = 3,
        Text = 4,
    };
    Q_ENUM(RawFieldKind)

    explicit DatabaseBridge(QObject* parent = nullptr);
    ~DatabaseBridge() override;

    const ConnectionInfo& connectionInfo() const;
    bool isCancelled() const;
    QString lastError() const;

    // The binary test: BIT and GEOMETRY always, the blob and string types
    // with the binary character set (63), JSON never.
    static bool isBinaryField(const st_mysql_field& field);
    // The cell rule: one cell of a fetched row to a value.
    static QVariant cellToVariant(const char* data, unsigned long length, const st_mysql_field& field);
    // The kind of a column in the raw row stream.
    static RawFieldKind rawFieldKind(const st_mysql_field& field);
    // Row assembly: one value per column, the invalid value for SQL NULL.
    static QVariantList rowToVariants(char** row, const unsigned long* lengths,
                                      const st_mysql_field* fields, unsigned int fieldCount);

private:
    st_mysql* m_mysql = nullptr;
    QString m_lastError;
    QMutex m_mutex;
    ConnectionInfo m_connectionInfo;
    std::atomic<bool> m_cancelled{false};
};
