// Process entry: standard descriptors that are closed at start are reopened on /dev/null,
// SIGPIPE is ignored (a write to a child that has exited then fails with EPIPE), then run().
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "shell/run.h"

int main() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        int opened = open("/dev/null", O_RDWR);
        if (opened < 0) std::abort();
        if (opened != fd) {
            if (dup2(opened, fd) < 0) std::abort();
            close(opened);
        }
    }
    if (signal(SIGPIPE, SIG_IGN) == SIG_ERR) {
        std::fputs("fatal runtime error: failed to ignore SIGPIPE\n", stderr);
        std::abort();
    }
    int code = tw::run();
    std::fflush(stdout);
    std::fflush(stderr);
    _exit(code);
}
