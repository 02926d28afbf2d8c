#include "process_figures.h"

#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace soak {

namespace {

std::size_t EntriesIn(const char* folder) {
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder))
        ++count;
    return count;
}

} // namespace

ProcessFigures ReadProcessFigures() {
    ProcessFigures figures;
    // The iterator's own descriptor on the folder is open while it lists, and counted: the same every time.
    figures.fileDescriptors = EntriesIn("/proc/self/fd");
    figures.threads = EntriesIn("/proc/self/task");
    std::ifstream statm("/proc/self/statm");
    std::size_t sizePages = 0;
    std::size_t residentPages = 0;
    statm >> sizePages >> residentPages;
    figures.residentBytes = residentPages * static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    return figures;
}

std::string ProcessFigures::ToString() const {
    return std::to_string(fileDescriptors) + " fds, " + std::to_string(threads) + " threads, " +
           std::to_string(residentBytes / 1024) + " KiB resident";
}

} // namespace soak
