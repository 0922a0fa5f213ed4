/*
 * Sets the options and client flags that every connection starts with, and turns a failed connect
 * into text for the user. applyClientOptions must run on an initialised handle before connecting.
 * connectFailureText reads that handle's last error afterwards. The restricted-auth option and the
 * failure text share one allowed plugin list, so they always name the same methods.
 */
#include "clientoptions.h"

#include <mysql.h>
#include <errmsg.h>

namespace {

constexpr unsigned int kConnectTimeoutSeconds = 10;

} // namespace

const char* allowedAuthPlugins()
{
    return "mysql_native_password,client_ed25519,parsec,caching_sha2_password,sha256_password,auth_gssapi_client";
}

unsigned long clientConnectFlags(StatementsPerText statements)
{
    // CLIENT_FOUND_ROWS is set in both cases; CLIENT_MULTI_STATEMENTS is added only for Several.
    return statements == StatementsPerText::Several ? CLIENT_MULTI_STATEMENTS | CLIENT_FOUND_ROWS : CLIENT_FOUND_ROWS;
}

void applyClientOptions(st_mysql* mysql)
{
    const my_bool off = 0;
    const unsigned int timeout = kConnectTimeoutSeconds;
    mysql_options(mysql, MYSQL_OPT_SSL_ENFORCE, &off);
    mysql_options(mysql, MYSQL_OPT_SSL_VERIFY_SERVER_CERT, &off);
    mysql_options(mysql, MYSQL_OPT_CONNECT_TIMEOUT, &timeout);
    mysql_options(mysql, MYSQL_OPT_RECONNECT, &off);
    mysql_options(mysql, MYSQL_SET_CHARSET_NAME, "utf8mb4");
    mysql_optionsv(mysql, MARIADB_OPT_RESTRICTED_AUTH, allowedAuthPlugins());
}

QString connectFailureText(st_mysql* mysql)
{
    const QString library = QString::fromUtf8(mysql_error(mysql));
    // Only this error gets the longer text: the allowed list is shown with ", " between names
    // (e.g. "mysql_native_password, client_ed25519, ..."), followed by the library's own message.
    if (mysql_errno(mysql) == CR_PLUGIN_NOT_ALLOWED) {
        return QStringLiteral("Connection error: the server asked for a login method that would send the password "
                              "in clear text, so the password was not sent. Allowed methods: %1. (%2)")
            .arg(QString::fromLatin1(allowedAuthPlugins()).replace(QLatin1Char(','), QLatin1String(", ")), library);
    }
    return QStringLiteral("Connection error: %1").arg(library);
}
