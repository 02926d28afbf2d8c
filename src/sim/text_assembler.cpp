/*
 * Joins text reports into one string by counting down the announced length across calls.
 */
#include "text_assembler.h"

#include <algorithm>
#include <cstddef>
#include <utility>

namespace sim {

namespace {
constexpr std::size_t FirstChunk = 6;
constexpr std::size_t FurtherChunk = 7;
} // namespace

std::optional<std::string> TextAssembler::Add(const hid::THidData& payload, TimePoint when) {
    // After a longer gap this report is taken as a first one, its byte 1 read as a length.
    if (expected_ > 0 && when - lastReport_ > StaleAfter) {
        expected_ = 0;
        text_.clear();
    }
    lastReport_ = when;

    std::size_t first = 1;
    std::size_t chunk = FurtherChunk;
    if (expected_ == 0) {
        text_.clear();
        expected_ = payload[1];
        first = 2;
        chunk = FirstChunk;
    }
    // Length 7 takes 6 bytes, then 1; length 0 takes none and returns an empty text at once.
    const std::size_t take = std::min(chunk, expected_);
    text_.append(payload.begin() + static_cast<std::ptrdiff_t>(first),
                 payload.begin() + static_cast<std::ptrdiff_t>(first + take));
    expected_ -= take;
    if (expected_ > 0)
        return std::nullopt;
    return std::exchange(text_, {});
}

} // namespace sim
