/*
 * Creates a temporary home folder and points HOME and the XDG config, data, cache, state and
 * runtime variables into it, creating each folder. It also selects the offscreen platform unless
 * one is already set. Because it changes process-wide environment variables, it must be built
 * before anything reads them. QTemporaryDir removes the folder when the object goes.
 */
#include "testenvironment.h"

#include <QDir>

#include <cstdio>
#include <cstdlib>

namespace PelvorTest {

TestEnvironment::TestEnvironment()
    : m_home(QDir::tempPath() + QStringLiteral("/pelvor-test-home-XXXXXX"))
{
    // With no folder to point the variables at, the process aborts at once.
    if (!m_home.isValid()) {
        std::fprintf(stderr, "Cannot create a temporary home folder\n");
        std::abort();
    }
    const QByteArray home = QFile::encodeName(m_home.path());
    const struct { const char* name; const char* sub; } folders[] = {
        {"XDG_CONFIG_HOME", "/.config"},
        {"XDG_DATA_HOME", "/.local/share"},
        {"XDG_CACHE_HOME", "/.cache"},
        {"XDG_STATE_HOME", "/.local/state"},
    };
    qputenv("HOME", home);
    for (const auto& folder : folders) {
        const QByteArray path = home + folder.sub;
        QDir().mkpath(QFile::decodeName(path));
        qputenv(folder.name, path);
    }
    // XDG_RUNTIME_DIR must be owner-only, or Qt complains on every start.
    const QByteArray runtime = home + "/.runtime";
    QDir().mkpath(QFile::decodeName(runtime));
    QFile::setPermissions(QFile::decodeName(runtime),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("XDG_RUNTIME_DIR", runtime);
    // A platform that is already set is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
}

QString TestEnvironment::homePath() const
{
    return m_home.path();
}

} // namespace PelvorTest
