#pragma once

// Binds the client library's per-thread state to the current thread for the
// length of one bridge operation. Pool workers change from task to task, so
// every operation sets up and cleans up its own.
class MySqlThreadGuard
{
public:
    MySqlThreadGuard();
    ~MySqlThreadGuard();

    MySqlThreadGuard(const MySqlThreadGuard&) = delete;
    MySqlThreadGuard& operator=(const MySqlThreadGuard&) = delete;
};
