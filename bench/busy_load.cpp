#include "busy_load.h"

#include <csignal>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

namespace bench {

BusyLoad::BusyLoad(int processes) {
    for (int i = 0; i < processes; ++i) {
        const pid_t child = fork();
        if (child < 0) {
            this->~BusyLoad();
            throw std::runtime_error("cannot start a busy process");
        }
        if (child == 0) {
            // Only arithmetic here: the parent's threads and locks are not ours to touch after fork.
            volatile unsigned long spin = 0;
            for (;;)
                spin = spin + 1;
        }
        children_.push_back(child);
    }
}

BusyLoad::~BusyLoad() {
    for (const pid_t child : children_)
        kill(child, SIGKILL);
    for (const pid_t child : children_)
        waitpid(child, nullptr, 0);
    children_.clear();
}

} // namespace bench
