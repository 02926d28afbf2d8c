#include "hid_os.h"

#include <mutex>
#include <utility>

namespace hid {

namespace {
// The reader threads ask for the backend too, so the choice is guarded.
std::mutex& currentMutex() {
    static std::mutex mutex;
    return mutex;
}
std::shared_ptr<HidOs>& current() {
    static std::shared_ptr<HidOs> os;
    return os;
}
} // namespace

std::shared_ptr<HidOs> CurrentHidOs() {
    std::lock_guard lock(currentMutex());
    if (!current())
        current() = MakeNativeHidOs();
    return current();
}

void SetHidOs(std::shared_ptr<HidOs> os) {
    std::shared_ptr<HidOs> previous;
    {
        std::lock_guard lock(currentMutex());
        previous = std::exchange(current(), std::move(os));
    }
    // `previous` goes here, outside the lock: a backend's destructor may take its own locks.
}

} // namespace hid
