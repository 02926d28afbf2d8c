#pragma once
// What the running process holds, read from /proc/self: open file descriptors, threads and resident memory.
#include <cstddef>
#include <string>

namespace soak {

struct ProcessFigures {
    std::size_t fileDescriptors = 0;
    std::size_t threads = 0;
    std::size_t residentBytes = 0;

    std::string ToString() const;
};

ProcessFigures ReadProcessFigures();

} // namespace soak
