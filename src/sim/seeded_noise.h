#pragma once
// Random numbers that depend only on a seed and what they are for (a stream and an index), never on how
// often or in which order they are asked for: a reading, a report's delay or its loss comes out the same
// in every run with the same seed, on every platform (the standard distributions differ between libraries).

#include <cstdint>

namespace sim {

// SplitMix64's finaliser: each input bit changes about half of the output bits.
constexpr std::uint64_t MixBits(std::uint64_t x) {
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

// What the random numbers are drawn for; each kind its own stream from the same seed.
enum class NoiseStream : std::uint64_t { RaEncoder = 1, DeEncoder = 2, ReportJitter = 3, ReportDropout = 4 };

constexpr std::uint64_t SeededBits(std::uint64_t seed, NoiseStream stream, std::uint64_t index) {
    return MixBits(MixBits(seed ^ MixBits(static_cast<std::uint64_t>(stream))) ^ index);
}

// A fraction in [0, 1).
constexpr double SeededFraction(std::uint64_t seed, NoiseStream stream, std::uint64_t index) {
    return static_cast<double>(SeededBits(seed, stream, index) >> 11) * 0x1.0p-53;
}

// An integer from -range to range, each equally likely.
constexpr std::int64_t SeededOffset(std::uint64_t seed, NoiseStream stream, std::uint64_t index,
                                    std::int64_t range) {
    if (range <= 0)
        return 0;
    const auto span = static_cast<std::uint64_t>(2 * range + 1);
    return static_cast<std::int64_t>(SeededBits(seed, stream, index) % span) - range;
}

} // namespace sim
