#pragma once

#include <sys/types.h>

namespace zc::ctl {

// polkit's text agent (pkttyagent) for the time of one command, so that
// polkit can ask for an administrator's password at the terminal: started
// only when none runs for the caller already (--fallback) and standard
// input is a terminal. It is registered when start() returns, and ended
// with the object.
class TextAgent {
public:
    TextAgent() = default;
    ~TextAgent();
    TextAgent(const TextAgent&) = delete;
    TextAgent& operator=(const TextAgent&) = delete;

    // False when no agent could be started (none installed, no terminal):
    // polkit then answers without asking.
    bool start();

private:
    pid_t pid_ = -1;
};

} // namespace zc::ctl
