#pragma once
// The device-change message as the device table handles it, the same on every platform, and the
// sender-only notify event of the HID layer.

#include <cstdint>
#include <functional>

namespace hid {

// A notify event: the sender is the object that fires it.
using TNotifyEvent = std::function<void(const void* Sender)>;

struct TMessage {
    std::uint32_t Msg = 0;
    std::int64_t WParam = 0;
    std::int64_t LParam = 0;
    std::int64_t Result = 0;
};

// The device-change message and the one event code the watch acts on: the set of devices changed.
constexpr std::uint32_t WM_DEVICECHANGE = 0x219;
constexpr std::int64_t DBT_DEVNODES_CHANGED = 7;

} // namespace hid
