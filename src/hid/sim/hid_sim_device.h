#pragma once
// One virtual HID device on the simulated bus (see hid_sim.h). Tests and the simulated controller hold it
// through a shared_ptr to push input reports, switch on failures and look at what was written to it.
// Every member is safe to call from any thread.

#include "hid_os.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace hid::sim {

// Input reports each read handle can hold before new ones are dropped (the kernel's hidraw queue holds 64).
inline constexpr std::size_t kReadQueueCapacity = 64;

using Clock = std::chrono::steady_clock;

// What a virtual device is. Report lengths count the report-ID byte, as HidCaps does.
struct DeviceSpec {
    std::string path{}; // empty: the bus names it "sim:/hid/NNNN"
    std::uint16_t vendorId = 0;
    std::uint16_t productId = 0;
    std::uint16_t versionNumber = 0;
    std::optional<std::string> product{}; // nullopt: the device has no such string, its request fails
    std::optional<std::string> serial{};
    std::uint16_t inputReportLength = 9;
    std::uint16_t outputReportLength = 9;
    std::uint16_t featureReportLength = 0;
};

// Failure switches. They act on every later call, also on handles that are already open.
struct Faults {
    bool open = false;                       // every open fails
    bool readOpen = false;                   // opens for reading only (a reader's handle) fail
    int readWriteOpensLeft = -1;             // >= 0: that many more read/write opens succeed, later ones fail
    bool attributes = false;                 // GetAttributes fails
    bool productString = false;              // GetProductString fails
    bool serialString = false;               // GetSerialNumberString fails
    bool caps = false;                       // GetCaps fails
    bool write = false;                      // Write fails (-1)
    std::optional<std::size_t> writeLimit{}; // the device takes at most this many bytes of a write
    bool read = false; // reads fail (-1); switching it on also fails reads that are blocked
};

// One write as the device took it.
struct RecordedWrite {
    std::vector<std::uint8_t> bytes; // the bytes the device took, report ID first
    Clock::time_point when;
};

// What happened to one pushed input report.
struct PushResult {
    std::size_t delivered = 0; // read handles that queued it
    std::size_t dropped = 0;   // read handles whose queue was full
    Clock::time_point queuedAt;
};

// Totals over every device of one bus, so loss can be measured across plugs and unplugs.
struct BusCounters {
    std::atomic<std::uint64_t> queued{0};
    std::atomic<std::uint64_t> dropped{0};
};

class SimDevice : public std::enable_shared_from_this<SimDevice> {
public:
    // Called on the writing thread, outside the device's lock, after the write was recorded; it may push
    // input reports (a simulated controller answering).
    using WriteHook = std::function<void(std::span<const std::uint8_t> taken)>;

    // Devices are made by SimBus::AddDevice.
    SimDevice(DeviceSpec description, std::shared_ptr<BusCounters> busCounters);
    SimDevice(const SimDevice&) = delete;
    SimDevice& operator=(const SimDevice&) = delete;

    const std::string& Path() const { return spec_.path; }
    const DeviceSpec& Description() const { return spec_; }
    bool Present() const;

    Faults GetFaults() const;
    void SetFaults(const Faults& faults);

    // Queues one input report (byte 0 the report ID) on every open read handle, cut or zero-padded to the
    // device's input report length. A full queue drops it. Nothing happens once the device was removed, nor
    // on a device without input reports (input report length 0).
    PushResult PushInput(std::span<const std::uint8_t> report);
    PushResult PushInput(std::initializer_list<std::uint8_t> report) {
        return PushInput(std::span<const std::uint8_t>(report.begin(), report.size()));
    }

    std::vector<RecordedWrite> Writes() const;
    void ClearWrites();
    void SetWriteHook(WriteHook hook);

    std::uint64_t QueuedReports() const;
    std::uint64_t DroppedReports() const;
    std::size_t OpenHandles() const;     // handles of either mode still open
    std::size_t OpenReadHandles() const; // handles opened for reading only
    std::size_t BlockedReads() const;    // reads waiting for a report right now

    // Bus side: an open as the bus's Open does it (nullptr when the faults or the removal forbid it), and
    // the removal, which fails every read, also the blocked ones.
    std::unique_ptr<HidHandle> Open(OpenMode mode);
    void Unplug();

private:
    friend class SimHandle;

    struct QueuedReport {
        std::vector<std::uint8_t> bytes;
        Clock::time_point queuedAt;
    };
    struct ReadQueue {
        std::deque<QueuedReport> reports;
    };

    const DeviceSpec spec_;
    const std::shared_ptr<BusCounters> busCounters_;

    mutable std::mutex mutex_;
    std::condition_variable inputArrived_;
    bool present_ = true;
    Faults faults_;
    std::list<std::shared_ptr<ReadQueue>> readQueues_;
    std::size_t openHandles_ = 0;
    std::size_t blockedReads_ = 0;
    std::vector<RecordedWrite> writes_;
    WriteHook writeHook_;
    std::uint64_t queued_ = 0;
    std::uint64_t dropped_ = 0;
};

} // namespace hid::sim
