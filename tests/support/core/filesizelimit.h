#pragma once

#include <QString>
#include <QtGlobal>

#include <csignal>

#include <sys/resource.h>

namespace PelvorTest {

// A disk that fills up, without mounting one (which needs root): while the
// object lives, no file this process writes may grow past `bytes`
// (RLIMIT_FSIZE, with SIGXFSZ ignored, so that a write past the limit fails
// instead of ending the process). A write across the limit is taken in
// part and the next one refused, as on a disk that fills up while a file is
// written; the program meets it through its own write calls. The refusal
// reads as refusedText() (EFBIG, "File too large") where a full disk says
// ENOSPC.
class FileSizeLimit
{
public:
    explicit FileSizeLimit(qint64 bytes);
    ~FileSizeLimit();

    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

    bool isSet() const { return m_set; }
    static QString refusedText();

private:
    rlimit m_previous{};
    void (*m_previousHandler)(int) = SIG_DFL;
    bool m_set = false;
};

} // namespace PelvorTest
