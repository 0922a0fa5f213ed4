#pragma once

namespace PelvorTest {

// A listening TCP socket on 127.0.0.1 with a port the system chose; the
// socket (-1 on failure) and its port (0 on failure).
struct LoopbackListener
{
    int socket = -1;
    int port = 0;
};

LoopbackListener listenOnLoopback();

} // namespace PelvorTest
