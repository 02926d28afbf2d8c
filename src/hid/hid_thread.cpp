#include "hid_thread.h"

#include "thread_priority.h"

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

namespace hid {

namespace {
// The smallest read buffer: the report ID and nine payload bytes.
constexpr std::size_t MinReadBufferSize = 10;
} // namespace

THidThread::THidThread(std::shared_ptr<HidOs> os, std::shared_ptr<MainThreadDispatcher> dispatcher)
    : FOs(std::move(os)), FDispatcher(std::move(dispatcher)) {}

std::shared_ptr<THidThread> THidThread::Create(std::shared_ptr<HidOs> os,
                                               std::shared_ptr<MainThreadDispatcher> dispatcher) {
    return std::shared_ptr<THidThread>(new THidThread(std::move(os), std::move(dispatcher)));
}

void THidThread::Start() {
    // The body holds the only lasting reference: the object goes when the body returns.
    std::thread([self = shared_from_this()] { self->Execute(); }).detach();
}

void THidThread::DoOnHidData() {
    if (FOnHidData)
        FOnHidData(this, FReportID, FData);
}

void THidThread::Execute() {
    if (FDevicePath.empty() || !FOs)
        return;
    LowerThisThreadPriority(); // the control loop on the main thread comes first
    FHandle = FOs->Open(FDevicePath, OpenMode::Read);
    const std::size_t readSize = static_cast<std::size_t>(std::max(DataSize, 0));
    if (!FHandle)
        return;
    // One buffer for the reader's whole life, large enough for the device's longest input report.
    std::vector<std::uint8_t> buffer(std::max(readSize, MinReadBufferSize), 0);

    while (!FTerminated && !FAbortRequest) {
        FData.fill(0);
        bool hasData = false;
        const long count = FHandle->Read(buffer.data(), readSize);
        if (count < 0 || FAbortRequest)
            Terminate(); // a failed read ends the reader; a report read after GoAway is dropped
        else
            hasData = true;

        if (hasData) {
            // Payload bytes beyond what this read returned stay zero: never stale bytes of an earlier report.
            const std::size_t reportLength = std::min(static_cast<std::size_t>(count), readSize);
            FReportID = reportLength > 0 ? buffer[0] : 0;
            for (std::size_t i = 0; i < FData.size() && i + 1 < reportLength; ++i)
                FData[i] = buffer[i + 1];
            if (FOnHidData && !FTerminated) {
                try {
                    if (!FDispatcher || !FDispatcher->RunOnMainThread([this] { DoOnHidData(); }))
                        Terminate(); // the main thread takes no more calls: the program is ending
                } catch (...) {
                    Terminate(); // the handler failed: end quietly, as after a failed read
                }
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    FHandle.reset();
}

} // namespace hid
