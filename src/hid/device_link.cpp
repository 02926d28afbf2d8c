/*
 * Sends output reports to one device and collects its input reports on a second thread. The
 * constructor opens a handle for writing and, if the device has input reports, another for a
 * reader thread that pushes what it reads into the inbox. Link and thread share a ReaderState,
 * through which the destructor asks the thread to stop and learns whether it has ended.
 */
#include "device_link.h"

#include "thread_priority.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <vector>

namespace hid {

struct DeviceLink::ReaderState {
    std::unique_ptr<HidHandle> handle;
    std::size_t inputLength = 0;
    std::shared_ptr<ReportInbox> inbox;
    std::atomic<bool> abort{false};
    std::mutex mutex;
    std::condition_variable ended;
    bool done = false;
};

namespace {

void ReadReports(const std::shared_ptr<DeviceLink::ReaderState>& state) {
    // The control loop goes first, as in the console.
    LowerThisThreadPriority();
    std::vector<std::uint8_t> buffer(std::max<std::size_t>(state->inputLength, 9));
    while (!state->abort.load()) {
        // A report may fill only part of the buffer; without clearing it, bytes of the previous
        // report would show up in the payload.
        std::fill(buffer.begin(), buffer.end(), std::uint8_t{0});
        const long count = state->handle->Read(buffer.data(), buffer.size());
        if (count < 0) {
            // A read that fails while the link is being closed is not reported as a lost device.
            if (!state->abort.load())
                state->inbox->DeviceGone();
            break;
        }
        if (state->abort.load())
            break;
        InputReport report;
        report.received = ReportClock::now();
        // Byte 0 is the report ID; the payload follows, zero where the report is shorter.
        for (std::size_t i = 0; i < report.payload.size() && i + 1 < buffer.size(); ++i)
            report.payload[i] = buffer[i + 1];
        state->inbox->Push(report);
    }
    // The handle goes before done is set, so a destructor that sees done knows the read handle is
    // already released.
    state->handle.reset();
    const std::lock_guard lock(state->mutex);
    state->done = true;
    state->ended.notify_all();
}

} // namespace

DeviceLink::DeviceLink(HidOs& os, const std::string& path, const HidCaps& caps,
                       std::shared_ptr<ReportInbox> inbox)
    : outputLength_(caps.OutputReportByteLength),
      buffer_(std::max<std::size_t>(caps.OutputReportByteLength, 9), 0) {
    write_ = os.Open(path, OpenMode::ReadWrite);
    if (!write_)
        throw DeviceOpenError("cannot open " + path + " for writing");
    // Without a reader, thread_ stays unjoinable and the destructor returns at once.
    if (caps.InputReportByteLength == 0)
        return;
    auto state = std::make_shared<ReaderState>();
    state->handle = os.Open(path, OpenMode::Read);
    if (!state->handle)
        throw DeviceOpenError("cannot open " + path + " for reading");
    state->inputLength = caps.InputReportByteLength;
    state->inbox = std::move(inbox);
    reader_ = state;
    // The thread holds its own share of the state and no pointer to the link, so it can outlive
    // the link once detached.
    thread_ = std::thread([state] { ReadReports(state); });
}

DeviceLink::~DeviceLink() {
    if (!thread_.joinable())
        return;
    reader_->abort.store(true);
    std::unique_lock lock(reader_->mutex);
    // The predicate is tested before waiting, so a reader that ended earlier costs no delay;
    // otherwise the wait lasts at most about 200 ms.
    const bool ended =
        reader_->ended.wait_for(lock, std::chrono::milliseconds(200), [&] { return reader_->done; });
    lock.unlock();
    if (ended)
        thread_.join();
    else
        thread_.detach();
}

bool DeviceLink::Send(const THidData& payload) {
    // Report ID, eight payload bytes, zeros to the output report length (as the console's connection).
    if (outputLength_ < 9)
        return false; // the device cannot take a whole report
    // With an output length of 65, byte 0 is the report ID 0, bytes 1 to 8 carry the payload and
    // bytes 9 to 64 stay 0.
    std::fill(buffer_.begin(), buffer_.end(), std::uint8_t{0});
    std::copy_n(payload.begin(), 8, buffer_.begin() + 1);
    const long written = write_->Write(buffer_.data(), outputLength_);
    return written == static_cast<long>(outputLength_);
}

} // namespace hid
