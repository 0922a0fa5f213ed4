#pragma once

#include <QString>
#include <QtGlobal>

namespace PelvorTest {

// A file system of a few hundred KB of its own (a tmpfs) that a test can
// fill up; mounting needs root, so isMounted() is false elsewhere.
class SmallFileSystem
{
public:
    explicit SmallFileSystem(const QString& path);
    ~SmallFileSystem();

    SmallFileSystem(const SmallFileSystem&) = delete;
    SmallFileSystem& operator=(const SmallFileSystem&) = delete;

    bool isMounted() const { return m_mounted; }
    QString why() const { return m_why; }

    // Writes a filler file until the file system refuses another byte, then
    // gives `leave` bytes of it back: a later write of more than that is
    // taken in part, then refused, as on a disk that fills up while a file
    // is written.
    bool fill(qint64 leave = 0) const;

private:
    QString m_path;
    QString m_why;
    bool m_mounted = false;
};

} // namespace PelvorTest
