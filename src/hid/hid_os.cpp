#include "hid_os.h"

#include <utility>

namespace hid {

namespace {
std::shared_ptr<HidOs>& current() {
    static std::shared_ptr<HidOs> os;
    return os;
}
} // namespace

std::shared_ptr<HidOs> CurrentHidOs() {
    if (!current())
        current() = MakeNativeHidOs();
    return current();
}

void SetHidOs(std::shared_ptr<HidOs> os) { current() = std::move(os); }

// Placeholder until the platform backends land.
std::shared_ptr<HidOs> MakeNativeHidOs() { return nullptr; }

} // namespace hid
