#pragma once
// Device strings as the HID services hand them over: UTF-16 code units in a fixed buffer, ended by a NUL
// unless the text fills the buffer. The console's strings are UTF-8.

#include <cstddef>
#include <cstdint>
#include <string>

namespace hid::windows_os {

// The text before the first NUL among the first `count` units, as UTF-8. A surrogate without its partner
// becomes U+FFFD, so device-supplied units never yield invalid UTF-8.
std::string Utf16ToUtf8(const std::uint16_t* units, std::size_t count);

} // namespace hid::windows_os
