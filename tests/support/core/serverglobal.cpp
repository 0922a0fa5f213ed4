#include "serverglobal.h"

namespace PelvorTest {

bool runsAlone()
{
    return !qEnvironmentVariableIsEmpty("PELVOR_TEST_ALONE");
}

ServerGlobal::ServerGlobal(const QString& name, const QString& value)
    : m_name(name)
{
    // As SQL text: a number bare (a numeric variable takes no string), any
    // other value quoted.
    m_before = m_admin.scalar(
        QStringLiteral("SELECT IF(@@GLOBAL.%1 REGEXP '^[0-9]+$', @@GLOBAL.%1, QUOTE(@@GLOBAL.%1))").arg(name));
    m_set = !m_before.isNull() && m_admin.exec(QStringLiteral("SET GLOBAL %1 = %2").arg(name, value));
}

ServerGlobal::~ServerGlobal()
{
    if (m_set)
        m_admin.exec(QStringLiteral("SET GLOBAL %1 = %2").arg(m_name, QString::fromUtf8(m_before)));
}

} // namespace PelvorTest
