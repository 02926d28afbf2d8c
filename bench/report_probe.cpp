/*
 * Turns each report callback into a count and, for tagged stream reports, a latency, then tells
 * the feeder through NoteHandled so that it can push more; the feeder is held as a plain pointer
 * and must stay alive while it is followed.
 */
#include "report_probe.h"

#include "hid_data_port.h"
#include "stream_feeder.h"
#include "tagged_report.h"

namespace bench {

ReportProbe::ReportProbe(hid::THidDevice* connection) : port_(std::make_unique<hid::THidDataPort>(nullptr)) {
    port_->SetAcceptUSBData(true);
    port_->SetOnHidData([this](const void*) { OnReport(); });
    port_->SetHidDevice(connection);
}

// Defined here, where THidDataPort is complete, because unique_ptr needs its destructor and the
// header only forward-declares it.
ReportProbe::~ReportProbe() = default;

void ReportProbe::Follow(StreamFeeder* feeder, std::size_t expected) {
    feeder_ = feeder;
    streamHandled_ = 0;
    latenciesMs_.clear();
    latenciesMs_.reserve(expected);
}

void ReportProbe::OnReport() {
    // Read first, so the lookups below add nothing to the latency.
    const Clock::time_point now = Clock::now();
    ++handled_;
    if (!feeder_)
        return;
    if (feeder_->Content() == StreamContent::TextWithoutLineBreaks) {
        if (port_->AsHidData()[0] == kTextKind) {
            ++streamHandled_;
            feeder_->NoteHandled();
        }
        return;
    }
    const auto sequence = TagOf(port_->AsHidData());
    if (!sequence)
        return;
    const auto queuedAt = feeder_->QueuedAt(*sequence);
    if (!queuedAt)
        return; // a late report of an earlier stream
    ++streamHandled_;
    latenciesMs_.push_back(Milliseconds(now - *queuedAt));
    feeder_->NoteHandled();
}

} // namespace bench
