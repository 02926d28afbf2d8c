#pragma once
// hidraw hands over the reports of a device without numbered reports without their report-ID byte; the
// layer above always gets byte 0 the report ID, so for such devices the read lands one byte further on and
// a 0 goes in front. Devices with numbered reports already start with the ID.

#include <cstddef>
#include <cstdint>

namespace hid::linux_os {

// `read(buffer, length)` reads one raw report as read(2) does (bytes stored, or -1). Returns the framed
// length stored in `buffer` (at most `length`), or -1.
template <class RawRead>
long ReadFramed(bool numbered, std::uint8_t* buffer, std::size_t length, RawRead&& read) {
    if (numbered || length == 0)
        return read(buffer, length);
    const long count = read(buffer + 1, length - 1);
    if (count < 0)
        return -1;
    buffer[0] = 0;
    return count + 1;
}

} // namespace hid::linux_os
