// The SSH password helper. ssh runs it (named by SSH_ASKPASS) when it needs
// a password, with the prompt as its argument; it asks the tunnel that
// started ssh for the password, through the socket named in
// PELVOR_SSH_ASKPASS_SOCKET, and prints it for ssh. The tunnel hands the
// password out once, and only to this program run by its own ssh. The
// helper itself holds no secret and writes none anywhere but to ssh.
//
// A confirmation or a notice (SSH_ASKPASS_PROMPT set) and a key's
// passphrase are not the login password: the helper declines them without
// asking, so the one hand-out is kept for the login. ssh then goes on
// without the key.
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

bool asksForKeyPassphrase(int argc, char** argv)
{
    static const char prefix[] = "Enter passphrase";
    return argc > 1 && std::strncmp(argv[1], prefix, sizeof(prefix) - 1) == 0;
}

// Reads the password from the tunnel into `buffer`; its length, or -1.
long fetchPassword(const char* socketPath, char* buffer, std::size_t capacity)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (std::strlen(socketPath) >= sizeof(address.sun_path))
        return -1;
    std::strcpy(address.sun_path, socketPath);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
        ::close(fd);
        return -1;
    }
    std::size_t length = 0;
    while (length < capacity) {
        const ssize_t n = ::read(fd, buffer + length, capacity - length);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        length += std::size_t(n);
    }
    ::close(fd);
    return length > 0 ? long(length) : -1;
}

bool writeAll(int fd, const char* data, std::size_t size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= std::size_t(n);
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    if (std::getenv("SSH_ASKPASS_PROMPT") || asksForKeyPassphrase(argc, argv))
        return 1;
    const char* socketPath = std::getenv("PELVOR_SSH_ASKPASS_SOCKET");
    if (!socketPath)
        return 1;

    // ssh reads at most 1 KiB of the answer. Written straight to the
    // descriptor: no copy stays in a stdio buffer.
    char answer[1025];
    const long length = fetchPassword(socketPath, answer, sizeof(answer) - 1);
    bool written = length > 0;
    if (written) {
        answer[length] = '\n';
        written = writeAll(STDOUT_FILENO, answer, std::size_t(length) + 1);
    }
    explicit_bzero(answer, sizeof(answer));
    return written ? 0 : 1;
}
