/*
 * Implements a virtual device and the handles opened on it. All handles share the device's mutex,
 * its fault switches and one condition variable, while each read handle also owns a queue that the
 * device lists. PushInput copies a report into every listed queue and wakes the readers; Read
 * takes from its own queue. Writes go the other way: they are checked and recorded under the lock,
 * then passed to the hook after it is released.
 */
#include "hid_sim_device.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace hid::sim {

// One open handle on a virtual device. It holds the device (and its own read queue) by shared_ptr, so a
// reader still blocked in Read after the bus is gone never touches freed memory.
class SimHandle : public HidHandle {
public:
    SimHandle(std::shared_ptr<SimDevice> device, std::shared_ptr<SimDevice::ReadQueue> queue)
        : device_(std::move(device)), queue_(std::move(queue)) {}

    // Undoes what Open registered. Once the queue is off the list, PushInput neither delivers to
    // it nor counts drops for it.
    ~SimHandle() override {
        std::lock_guard lock(device_->mutex_);
        --device_->openHandles_;
        if (queue_)
            device_->readQueues_.remove(queue_);
    }

    bool GetAttributes(HidAttributes& attributes) override {
        std::lock_guard lock(device_->mutex_);
        if (!device_->present_ || device_->faults_.attributes)
            return false;
        attributes.VendorID = device_->spec_.vendorId;
        attributes.ProductID = device_->spec_.productId;
        attributes.VersionNumber = device_->spec_.versionNumber;
        return true;
    }

    bool GetProductString(std::string& utf8) override {
        std::lock_guard lock(device_->mutex_);
        return giveString(device_->spec_.product, device_->faults_.productString, utf8);
    }

    bool GetSerialNumberString(std::string& utf8) override {
        std::lock_guard lock(device_->mutex_);
        return giveString(device_->spec_.serial, device_->faults_.serialString, utf8);
    }

    bool GetCaps(HidCaps& caps) override {
        std::lock_guard lock(device_->mutex_);
        if (!device_->present_ || device_->faults_.caps)
            return false;
        caps.InputReportByteLength = device_->spec_.inputReportLength;
        caps.OutputReportByteLength = device_->spec_.outputReportLength;
        caps.FeatureReportByteLength = device_->spec_.featureReportLength;
        return true;
    }

    long Write(const std::uint8_t* data, std::size_t length) override {
        // The hook is copied under the lock and called after it, because a hook that answers with
        // PushInput locks the same non-recursive mutex.
        SimDevice::WriteHook hook;
        std::vector<std::uint8_t> taken;
        {
            std::lock_guard lock(device_->mutex_);
            const auto& faults = device_->faults_;
            // A HID device takes exactly one output report per write, nothing longer or shorter.
            if (!device_->present_ || faults.write || length == 0 || data == nullptr ||
                length != device_->spec_.outputReportLength)
                return -1;
            // With 9-byte output reports and a write limit of 4, the first 4 bytes are recorded,
            // passed to the hook and returned as the count. A limit of 0 returns 0 with no record
            // and no hook call.
            const std::size_t count = std::min(length, faults.writeLimit.value_or(length));
            if (count == 0)
                return 0;
            taken.assign(data, data + count);
            device_->writes_.push_back({taken, Clock::now()});
            hook = device_->writeHook_;
        }
        if (hook)
            hook(taken);
        return static_cast<long>(taken.size());
    }

    long Read(std::uint8_t* buffer, std::size_t length) override {
        if (!queue_)
            return -1; // only handles opened for reading get reports
        std::unique_lock lock(device_->mutex_);
        // The wait releases the mutex only when it really has to sleep, so BlockedReads() never
        // sees a read that found its report ready.
        ++device_->blockedReads_;
        device_->inputArrived_.wait(
            lock, [&] { return !device_->present_ || device_->faults_.read || !queue_->reports.empty(); });
        --device_->blockedReads_;
        // Failure goes before waiting reports. A read fault leaves the queue as it is, so its
        // reports can be read once the fault is switched off. Past this check the predicate
        // guarantees a non-empty queue, which front() needs.
        if (!device_->present_ || device_->faults_.read)
            return -1;
        const auto report = std::move(queue_->reports.front());
        queue_->reports.pop_front();
        // One read consumes one whole report: a 4-byte buffer gets the first 4 bytes of a 9-byte
        // report and the other 5 are lost.
        const std::size_t count = std::min(length, report.bytes.size());
        if (count > 0)
            std::memcpy(buffer, report.bytes.data(), count);
        return static_cast<long>(count);
    }

private:
    // The caller must hold the device's mutex. On failure the output string is left untouched.
    bool giveString(const std::optional<std::string>& value, bool fails, std::string& utf8) const {
        if (!device_->present_ || fails || !value)
            return false;
        utf8 = *value;
        return true;
    }

    const std::shared_ptr<SimDevice> device_;
    const std::shared_ptr<SimDevice::ReadQueue> queue_; // null for read/write handles
};

SimDevice::SimDevice(DeviceSpec description, std::shared_ptr<BusCounters> busCounters)
    : spec_(std::move(description)), busCounters_(std::move(busCounters)) {}

bool SimDevice::Present() const {
    std::lock_guard lock(mutex_);
    return present_;
}

Faults SimDevice::GetFaults() const {
    std::lock_guard lock(mutex_);
    return faults_;
}

// Replaces the whole set, including the countdown of read/write opens that Open has been lowering.
// To change one switch, start from GetFaults().
void SimDevice::SetFaults(const Faults& faults) {
    {
        std::lock_guard lock(mutex_);
        faults_ = faults;
    }
    inputArrived_.notify_all(); // a read fault also ends the reads that wait
}

PushResult SimDevice::PushInput(std::span<const std::uint8_t> report) {
    PushResult result;
    result.queuedAt = Clock::now();
    // The device always sends whole reports of its input length.
    std::vector<std::uint8_t> framed(spec_.inputReportLength, 0);
    // With an input length of 9, pushing the four bytes {0, 0x41, 'h', 'i'} gives those four
    // followed by five zeros; a 12-byte push loses its last three.
    std::copy_n(report.begin(), std::min(report.size(), framed.size()), framed.begin());
    {
        std::lock_guard lock(mutex_);
        if (!present_ || framed.empty())
            return result;
        for (const auto& queue : readQueues_) {
            // Fullness is judged per handle, so a reader that lags at 64 reports loses the new one
            // while the others still get it. One push can therefore count as both delivered and
            // dropped.
            if (queue->reports.size() >= kReadQueueCapacity) {
                ++result.dropped;
                continue;
            }
            queue->reports.push_back({framed, result.queuedAt});
            ++result.delivered;
        }
        queued_ += result.delivered;
        dropped_ += result.dropped;
    }
    // The bus totals are shared by devices with different mutexes, so they are atomics and need no
    // lock here.
    busCounters_->queued += result.delivered;
    busCounters_->dropped += result.dropped;
    // Every reader of the device waits on the same condition variable, so waking just one could
    // pick a handle whose queue is still empty.
    if (result.delivered > 0)
        inputArrived_.notify_all();
    return result;
}

std::vector<RecordedWrite> SimDevice::Writes() const {
    std::lock_guard lock(mutex_);
    return writes_;
}

void SimDevice::ClearWrites() {
    std::lock_guard lock(mutex_);
    writes_.clear();
}

void SimDevice::SetWriteHook(WriteHook hook) {
    std::lock_guard lock(mutex_);
    writeHook_ = std::move(hook);
}

std::uint64_t SimDevice::QueuedReports() const {
    std::lock_guard lock(mutex_);
    return queued_;
}

std::uint64_t SimDevice::DroppedReports() const {
    std::lock_guard lock(mutex_);
    return dropped_;
}

std::size_t SimDevice::OpenHandles() const {
    std::lock_guard lock(mutex_);
    return openHandles_;
}

std::size_t SimDevice::OpenReadHandles() const {
    std::lock_guard lock(mutex_);
    return readQueues_.size();
}

std::size_t SimDevice::BlockedReads() const {
    std::lock_guard lock(mutex_);
    return blockedReads_;
}

std::unique_ptr<HidHandle> SimDevice::Open(OpenMode mode) {
    std::shared_ptr<ReadQueue> queue;
    {
        std::lock_guard lock(mutex_);
        if (!present_ || faults_.open)
            return nullptr;
        // A refused open returns before anything is registered or counted. The countdown concerns
        // read/write opens only: at 2, two succeed and the third fails, while -1 never runs out.
        if (mode == OpenMode::Read) {
            if (faults_.readOpen)
                return nullptr;
            queue = std::make_shared<ReadQueue>();
            readQueues_.push_back(queue);
        } else if (faults_.readWriteOpensLeft >= 0) {
            if (faults_.readWriteOpensLeft == 0)
                return nullptr;
            --faults_.readWriteOpensLeft;
        }
        ++openHandles_;
    }
    // The handle shares ownership of the device, so shared_from_this() requires that a shared_ptr
    // already owns it, as after AddDevice.
    return std::make_unique<SimHandle>(shared_from_this(), std::move(queue));
}

// Nothing sets present_ back, so a removed device stays removed. Reports not yet read are
// discarded, and the wake-up comes after the flag is set so that blocked reads see it and return
// -1.
void SimDevice::Unplug() {
    {
        std::lock_guard lock(mutex_);
        present_ = false;
        for (const auto& queue : readQueues_)
            queue->reports.clear();
    }
    inputArrived_.notify_all();
}

} // namespace hid::sim
