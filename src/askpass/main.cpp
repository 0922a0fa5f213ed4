// The SSH password helper. ssh runs it (named by SSH_ASKPASS) whenever it
// needs a password; it prints the one the tunnel handed to ssh in the
// PELVOR_SSH_ASKPASS_SECRET variable of ssh's own environment, whatever the
// prompt. The helper itself holds no secret and writes none anywhere.
#include <cstdio>
#include <cstdlib>
#include <cstring>

int main()
{
    const char* secret = std::getenv("PELVOR_SSH_ASKPASS_SECRET");
    if (!secret)
        return 1;
    const std::size_t length = std::strlen(secret);
    if (std::fwrite(secret, 1, length, stdout) != length || std::fputc('\n', stdout) == EOF)
        return 1;
    return std::fflush(stdout) == 0 ? 0 : 1;
}
