/*
 * Converts connection profiles to and from QVariantMap. Writing puts 18 fields in the map. Reading
 * starts from a given base profile and overwrites a field only when its key is present with the
 * expected type, through three typed readers for text, booleans and whole numbers. The `database`
 * field and the three save switches are neither written nor read here.
 */
#include "core/connectioninfomap.h"

#include <cmath>
#include <limits>

namespace {

void readText(const QVariantMap& map, const char* key, QString& field)
{
    const auto it = map.constFind(QLatin1String(key));
    // A key present with another type, such as a number under "host", leaves the field unchanged.
    if (it != map.constEnd() && it->typeId() == QMetaType::QString)
        field = it->toString();
}

void readSwitch(const QVariantMap& map, const char* key, bool& field)
{
    const auto it = map.constFind(QLatin1String(key));
    if (it != map.constEnd() && it->typeId() == QMetaType::Bool)
        field = it->toBool();
}

// JSON numbers arrive as doubles: a whole number in int range is taken.
void readNumber(const QVariantMap& map, const char* key, int& field)
{
    const auto it = map.constFind(QLatin1String(key));
    if (it == map.constEnd())
        return;
    // Strings and other non-numeric types are refused even when they would convert, so "3306" as
    // text leaves the port unchanged.
    switch (it->typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Double:
    case QMetaType::Float:
        break;
    default:
        return;
    }
    // A fractional or out-of-range value leaves the field as it was: 3306.0 gives 3306, while
    // 3306.5, 3e9 or NaN are ignored.
    const double value = it->toDouble();
    if (value == std::floor(value) && value >= double(std::numeric_limits<int>::min())
        && value <= double(std::numeric_limits<int>::max()))
        field = int(value);
}

} // namespace

QVariantMap connectionInfoToMap(const ConnectionInfo& info)
{
    // Ports stay ints and switches stay bools, which are types the readers below accept back.
    return {
        {QStringLiteral("displayName"), info.displayName},
        {QStringLiteral("host"), info.host},
        {QStringLiteral("port"), info.port},
        {QStringLiteral("username"), info.username},
        {QStringLiteral("password"), info.password},
        {QStringLiteral("defaultDatabase"), info.defaultDatabase},
        {QStringLiteral("useSsh"), info.useSsh},
        {QStringLiteral("sshHost"), info.sshHost},
        {QStringLiteral("sshPort"), info.sshPort},
        {QStringLiteral("sshUser"), info.sshUser},
        {QStringLiteral("sshPassword"), info.sshPassword},
        {QStringLiteral("sshAuthMethod"), info.sshAuthMethod},
        {QStringLiteral("sshKeyPath"), info.sshKeyPath},
        {QStringLiteral("sshPassphrase"), info.sshPassphrase},
        {QStringLiteral("useHttp"), info.useHttp},
        {QStringLiteral("httpUrl"), info.httpUrl},
        {QStringLiteral("httpUseBase64"), info.httpUseBase64},
        {QStringLiteral("group"), info.group},
    };
}

ConnectionInfo connectionInfoFromMap(const QVariantMap& map, ConnectionInfo base)
{
    // Each key is read on its own, so a map that holds only a few keys updates only those fields
    // of base.
    readText(map, "displayName", base.displayName);
    readText(map, "host", base.host);
    readNumber(map, "port", base.port);
    readText(map, "username", base.username);
    readText(map, "password", base.password);
    readText(map, "defaultDatabase", base.defaultDatabase);
    readSwitch(map, "useSsh", base.useSsh);
    readText(map, "sshHost", base.sshHost);
    readNumber(map, "sshPort", base.sshPort);
    readText(map, "sshUser", base.sshUser);
    readText(map, "sshPassword", base.sshPassword);
    readText(map, "sshAuthMethod", base.sshAuthMethod);
    readText(map, "sshKeyPath", base.sshKeyPath);
    readText(map, "sshPassphrase", base.sshPassphrase);
    readSwitch(map, "useHttp", base.useHttp);
    readText(map, "httpUrl", base.httpUrl);
    readSwitch(map, "httpUseBase64", base.httpUseBase64);
    readText(map, "group", base.group);
    return base;
}
