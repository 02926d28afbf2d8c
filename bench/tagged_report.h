#pragma once
// Position reports that carry a sequence number, so that the report stream of a benchmark can be told apart
// from the controller's own reports and each report's latency looked up. The controller leaves byte 1 of a
// position report 0; the stream marks it and puts the number in the six position bytes (RA high, DE low).

#include "hid_os.h"

#include <cstdint>
#include <optional>

namespace bench {

inline constexpr std::uint8_t kPositionKind = 0x05;
inline constexpr std::uint8_t kStreamMark = 0xB5;
inline constexpr std::uint8_t kTextKind = 0x06; // the controller's own text reports carry no mark

inline hid::THidData TaggedPosition(std::uint64_t sequence) {
    hid::THidData payload{kPositionKind, kStreamMark};
    for (int i = 7; i >= 2; --i) {
        payload[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(sequence);
        sequence >>= 8;
    }
    return payload;
}

inline std::optional<std::uint64_t> TagOf(const hid::THidData& payload) {
    if (payload[0] != kPositionKind || payload[1] != kStreamMark)
        return std::nullopt;
    std::uint64_t sequence = 0;
    for (std::size_t i = 2; i <= 7; ++i)
        sequence = (sequence << 8) | payload[i];
    return sequence;
}

} // namespace bench
