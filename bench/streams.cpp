/*
 * A stream is a StreamFeeder on the rig's controller with the probe following it. Start or
 * StartText opens it, Stop ends it and waits for the queued reports, and Forget detaches the probe
 * before freeing the feeder. Only Stop moves next_ on, so it must run before another start.
 */
#include "streams.h"

#include "console_rig.h"
#include "report_probe.h"
#include "stream_feeder.h"

namespace bench {

namespace {
constexpr int kDrainLimitMs = 10000;
// Room in a top-rate stream's table: well above what any reader takes.
constexpr double kTopRateRoomPerSecond = 4000;
} // namespace

Streams::Streams(ConsoleRig& rig) : rig_(rig) {}

Streams::~Streams() {
    if (feeder_)
        Forget();
}

void Streams::Start(double rate, int ms) {
    const double perSecond = rate > 0 ? rate : kTopRateRoomPerSecond;
    // Leaves room for five seconds beyond ms: 100 /s for 10000 ms gives 1500.
    const auto capacity = static_cast<std::size_t>(perSecond * (ms + 5000) / 1000.0);
    feeder_ = std::make_unique<StreamFeeder>(rig_.Controller(), rate, next_, capacity);
    rig_.Probe().Follow(feeder_.get(), capacity);
}

void Streams::StartText(std::size_t bytes) {
    // Rounds up: 8 bytes take two reports.
    const std::size_t reports = (bytes + 6) / 7;
    feeder_ = std::make_unique<StreamFeeder>(rig_.Controller(), StreamFeeder::TopRate, next_, reports, 4,
                                             StreamContent::TextWithoutLineBreaks);
    rig_.Probe().Follow(feeder_.get(), 0);
}

void Streams::Stop() {
    feeder_->Stop();
    RunEventsUntil([this] { return rig_.Probe().StreamHandled() + feeder_->Dropped() >= feeder_->Pushed(); },
                   kDrainLimitMs);
    next_ += feeder_->Pushed();
}

void Streams::Forget() {
    rig_.Probe().Follow(nullptr, 0);
    feeder_.reset();
}

} // namespace bench
