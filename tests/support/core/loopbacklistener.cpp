/*
 * Opens a listening TCP socket on the loopback address with a port the system picks, then reads
 * that port back with getsockname.
 */
#include "loopbacklistener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace PelvorTest {

LoopbackListener listenOnLoopback()
{
    LoopbackListener listener;
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return listener;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    socklen_t length = sizeof(address);
    // On any failure the descriptor is closed and the default listener (socket -1, port 0) is
    // returned.
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 || ::listen(fd, 16) != 0
        || ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ::close(fd);
        return listener;
    }
    listener.socket = fd;
    listener.port = ntohs(address.sin_port);
    return listener;
}

} // namespace PelvorTest
