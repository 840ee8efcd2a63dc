#include "text_agent.h"

#include <cerrno>
#include <csignal>
#include <string>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace zc::ctl {

namespace {
// The agent says it is registered by closing the descriptor it was given.
constexpr int kRegisterMs = 5000;
} // namespace

bool TextAgent::start() {
    if (!::isatty(STDIN_FILENO))
        return false;
    int notify[2];
    if (::pipe2(notify, O_CLOEXEC) != 0)
        return false;
    // The writing end goes to the agent; the reading end stays here.
    const int given = ::fcntl(notify[1], F_DUPFD, 3);
    ::close(notify[1]);
    if (given < 0) {
        ::close(notify[0]);
        return false;
    }
    char program[] = "pkttyagent";
    char notifyFd[] = "--notify-fd";
    char fallback[] = "--fallback";
    std::string fdArg = std::to_string(given);
    char* argv[] = {program, notifyFd, fdArg.data(), fallback, nullptr};
    pid_t pid = -1;
    const int spawned = ::posix_spawnp(&pid, program, nullptr, nullptr, argv, environ);
    ::close(given);
    if (spawned != 0) {
        ::close(notify[0]);
        return false;
    }
    pid_ = pid;
    // Until the agent closes its end, or ends.
    pollfd p{notify[0], POLLIN, 0};
    int rc = 0;
    do {
        rc = ::poll(&p, 1, kRegisterMs);
    } while (rc < 0 && errno == EINTR);
    ::close(notify[0]);
    return rc > 0;
}

TextAgent::~TextAgent() {
    if (pid_ <= 0)
        return;
    ::kill(pid_, SIGTERM);
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
}

} // namespace zc::ctl
