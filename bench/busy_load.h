#pragma once
// Competing load for the "busy machine" row: processes that spin on a core each at normal priority, as
// compilers or a browser would on the operator's laptop. Started by the constructor, killed and reaped by
// the destructor.

#include <sys/types.h>
#include <vector>

namespace bench {

class BusyLoad {
public:
    explicit BusyLoad(int processes);
    ~BusyLoad();
    BusyLoad(const BusyLoad&) = delete;
    BusyLoad& operator=(const BusyLoad&) = delete;

    int Processes() const { return static_cast<int>(children_.size()); }

private:
    std::vector<pid_t> children_;
};

} // namespace bench
