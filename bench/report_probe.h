#pragma once
// Listens on the console's connection as a data port: the connection calls it for every report right after
// the console's own handler, on the main thread. It counts the reports handled and, for the reports of the
// current stream, how long each took from being queued on the device to the end of the console's handler.

#include "distribution.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace hid {
class THidDataPort;
class THidDevice;
} // namespace hid

namespace bench {

class StreamFeeder;

class ReportProbe {
public:
    explicit ReportProbe(hid::THidDevice* connection);
    ~ReportProbe();
    ReportProbe(const ReportProbe&) = delete;
    ReportProbe& operator=(const ReportProbe&) = delete;

    // Follows `feeder`'s reports from now on (none: no stream) and starts a fresh record of latencies, with
    // room for `expected` of them so that recording allocates nothing while the stream runs.
    void Follow(StreamFeeder* feeder, std::size_t expected);

    std::uint64_t Handled() const { return handled_; }             // every report, since creation
    std::uint64_t StreamHandled() const { return streamHandled_; } // the followed stream's, since Follow
    const std::vector<double>& LatenciesMs() const { return latenciesMs_; }

private:
    void OnReport();

    std::unique_ptr<hid::THidDataPort> port_;
    StreamFeeder* feeder_ = nullptr;
    std::uint64_t handled_ = 0;
    std::uint64_t streamHandled_ = 0;
    std::vector<double> latenciesMs_;
};

} // namespace bench
