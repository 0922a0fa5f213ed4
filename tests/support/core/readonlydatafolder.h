#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

namespace PelvorTest {

// Points the application data folder (and so the connection file) into a
// folder of its own for as long as it lives, and makes that folder
// read-only on demand: by its permissions, or, for root (whom permissions
// do not stop), by mounting a small file system there and then mounting it
// read-only. Everything is put back when it goes.
class ReadOnlyDataFolder
{
public:
    ReadOnlyDataFolder();
    ~ReadOnlyDataFolder();
    ReadOnlyDataFolder(const ReadOnlyDataFolder&) = delete;
    ReadOnlyDataFolder& operator=(const ReadOnlyDataFolder&) = delete;

    // False (with why()) when the folder could not be made read-only here.
    bool makeReadOnly();
    QString why() const { return m_why; }
    // The application data folder inside it.
    QString dataFolder() const;

private:
    QTemporaryDir m_base;
    QByteArray m_oldDataHome;
    bool m_mounted = false;
    bool m_readOnly = false;
    QString m_why;
};

} // namespace PelvorTest
