/*
 * Sends reports on the caller's thread through one handle, while a reader thread takes input from
 * a second one and pushes it into the inbox. The two threads meet only in ReaderState: `abort`
 * asks the reader to end, and `done`, guarded by the mutex, says that it has. Both hold the state
 * by shared_ptr, so it outlives whichever ends first.
 */
#include "connection.h"

#include "thread_priority.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <vector>

namespace cli {

// The handle, length and inbox are set before the thread starts and are then used through this
// state by the reader alone, so they need no lock.
struct Connection::ReaderState {
    std::unique_ptr<hid::HidHandle> handle;
    std::size_t inputLength = 0;
    std::shared_ptr<Inbox> inbox;
    std::atomic<bool> abort{false};
    std::mutex mutex;
    std::condition_variable ended;
    bool done = false;
};

namespace {

void ReadReports(const std::shared_ptr<Connection::ReaderState>& state) {
    // The control loop on the main thread goes first, as in the console.
    hid::LowerThisThreadPriority();
    std::vector<std::uint8_t> buffer(std::max<std::size_t>(state->inputLength, 9));
    while (!state->abort.load()) {
        // Cleared for each read, or a short report would carry the tail of the one before it.
        std::fill(buffer.begin(), buffer.end(), std::uint8_t{0});
        const long count = state->handle->Read(buffer.data(), buffer.size());
        if (count < 0) {
            // A read that fails after the stop request is part of closing down and is not told as
            // a lost device.
            if (!state->abort.load())
                state->inbox->DeviceGone();
            break;
        }
        if (state->abort.load())
            break;
        Report report;
        report.received = Clock::now();
        // Byte 0 is the report ID; the payload follows, zero where the report is shorter.
        for (std::size_t i = 0; i < report.payload.size() && i + 1 < buffer.size(); ++i)
            report.payload[i] = buffer[i + 1];
        state->inbox->Push(report);
    }
    // The handle is closed before `done` is set, so a destructor that sees `done` knows this
    // handle is released.
    state->handle.reset();
    const std::lock_guard lock(state->mutex);
    state->done = true;
    state->ended.notify_all();
}

} // namespace

Connection::Connection(hid::HidOs& os, const DeviceInfo& device, std::shared_ptr<Inbox> inbox)
    : outputLength_(device.caps.OutputReportByteLength),
      buffer_(std::max<std::size_t>(device.caps.OutputReportByteLength, 9), 0) {
    write_ = os.Open(device.path, hid::OpenMode::ReadWrite);
    if (!write_)
        throw OpenError("cannot open " + device.path + " for writing");
    if (device.caps.InputReportByteLength == 0)
        return;
    auto state = std::make_shared<ReaderState>();
    state->handle = os.Open(device.path, hid::OpenMode::Read);
    if (!state->handle)
        throw OpenError("cannot open " + device.path + " for reading");
    state->inputLength = device.caps.InputReportByteLength;
    state->inbox = std::move(inbox);
    reader_ = state;
    // Started last: if an open above throws, there is no running thread that would have to be
    // joined.
    thread_ = std::thread([state] { ReadReports(state); });
}

Connection::~Connection() {
    if (!thread_.joinable())
        return;
    reader_->abort.store(true);
    std::unique_lock lock(reader_->mutex);
    // The predicate also covers a reader that ended before this wait began: its notification is
    // past, but `done` is set.
    const bool ended =
        reader_->ended.wait_for(lock, std::chrono::milliseconds(200), [&] { return reader_->done; });
    lock.unlock();
    if (ended)
        thread_.join();
    else
        thread_.detach();
}

// With an output length of 65, byte 0 stays 0, bytes 1 to 8 carry the payload and bytes 9 to 64
// are zeros. The buffer is shared by all calls, so calls must not overlap.
bool Connection::Send(const hid::THidData& payload) {
    // Report ID, eight payload bytes, zeros to the output report length (as the console's connection).
    if (outputLength_ < 9)
        return false; // the device cannot take a whole report
    std::fill(buffer_.begin(), buffer_.end(), std::uint8_t{0});
    std::copy_n(payload.begin(), 8, buffer_.begin() + 1);
    const long written = write_->Write(buffer_.data(), outputLength_);
    return written == static_cast<long>(outputLength_);
}

} // namespace cli
