/*
 * Lowers the soft file-size limit for the object's lifetime, keeping the hard limit, and ignores
 * SIGXFSZ meanwhile; the destructor puts both back.
 */
#include "filesizelimit.h"

#include <cerrno>
#include <cstring>

namespace PelvorTest {

FileSizeLimit::FileSizeLimit(qint64 bytes)
{
    // When the limits can't be read nothing changes and isSet() stays false.
    if (getrlimit(RLIMIT_FSIZE, &m_previous) != 0)
        return;
    m_previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    const rlimit small{rlim_t(bytes), m_previous.rlim_max};
    m_set = setrlimit(RLIMIT_FSIZE, &small) == 0;
}

FileSizeLimit::~FileSizeLimit()
{
    if (m_set)
        setrlimit(RLIMIT_FSIZE, &m_previous);
    std::signal(SIGXFSZ, m_previousHandler);
}

QString FileSizeLimit::refusedText()
{
    return QString::fromLocal8Bit(std::strerror(EFBIG));
}

} // namespace PelvorTest
