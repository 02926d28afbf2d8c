#pragma once
// The report reader: a thread that reads the input reports of one device on a handle of its own and hands
// each to the main thread with a synchronous call. It frees itself when its body returns; nobody joins
// it or waits for it. Plain C++: the hand-off goes through a MainThreadDispatcher.

#include "hid_os.h"
#include "main_thread_dispatcher.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace hid {

// An incoming report: the object that fires it, the report ID and the payload.
using THidDataEvent = std::function<void(const void* Sender, std::uint8_t ReportID, const THidData& Data)>;

class THidThread : public std::enable_shared_from_this<THidThread> {
public:
    // The reader opens its device through `os` and delivers through `dispatcher`. Hold the result only
    // weakly once started: the running body keeps the object alive and frees it when it ends.
    static std::shared_ptr<THidThread> Create(std::shared_ptr<HidOs> os,
                                              std::shared_ptr<MainThreadDispatcher> dispatcher);
    THidThread(const THidThread&) = delete;
    THidThread& operator=(const THidThread&) = delete;

    // Set before Start, read-only afterwards. DataSize: the device's input report length, report ID included.
    int DataSize = 0;
    const std::string& DevicePath() const { return FDevicePath; }
    void SetDevicePath(const std::string& Path) { FDevicePath = Path; }
    const THidDataEvent& OnHidData() const { return FOnHidData; }
    void SetOnHidData(THidDataEvent Handler) { FOnHidData = std::move(Handler); }

    // Starts the body on a detached thread of its own.
    void Start();

    // Asks the reader to stop and returns at once. It takes effect at the reader's next look at the
    // request: before each read and when a read completes; a report whose hand-off has begun is still
    // delivered, one that arrives later is dropped. Any thread.
    void GoAway() { FAbortRequest = true; }

    // Main thread, inside the hand-off: fires OnHidData with the reader as sender.
    void DoOnHidData();

private:
    THidThread(std::shared_ptr<HidOs> os, std::shared_ptr<MainThreadDispatcher> dispatcher);

    void Execute();
    // Ends the loop after the current pass; the reader's own flag.
    void Terminate() { FTerminated = true; }

    THidDataEvent FOnHidData;
    THidData FData{};
    std::uint8_t FReportID = 0;
    std::string FDevicePath;
    std::unique_ptr<HidHandle> FHandle;
    std::atomic<bool> FAbortRequest = false;
    bool FTerminated = false;
    const std::shared_ptr<HidOs> FOs;
    const std::shared_ptr<MainThreadDispatcher> FDispatcher;
};

} // namespace hid
