#pragma once
// One open controller for a control loop (plain C++): a read-write handle for the writes, as the console's
// connection makes them, and a reader thread on a read handle of its own that puts every input report into a
// ReportInbox. No Qt: zenitrak-cli and the mount loop need no event loop.

#include "hid_os.h"
#include "report_inbox.h"

#include <atomic>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace hid {

// Thrown when the device cannot be opened; the text says which and why.
class DeviceOpenError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class DeviceLink {
public:
    struct ReaderState; // shared by the link and its reader thread

    // Opens the device at `path` and starts the reader; `caps` are the device's report lengths. A device
    // without input reports gets no reader.
    DeviceLink(HidOs& os, const std::string& path, const HidCaps& caps, std::shared_ptr<ReportInbox> inbox);
    // Asks the reader to stop and waits for it briefly; a reader still blocked in a read of a silent device
    // is left to end with the process (it owns its handle and shares the inbox, so nothing dangles).
    ~DeviceLink();
    DeviceLink(const DeviceLink&) = delete;
    DeviceLink& operator=(const DeviceLink&) = delete;

    // One output report: report ID 0, payload bytes 0 to 7, zeros up to the device's output report length.
    // False when the write failed or the device took fewer bytes. One writing thread at a time.
    bool Send(const THidData& payload);

private:
    std::unique_ptr<HidHandle> write_;
    std::size_t outputLength_ = 0;
    std::vector<std::uint8_t> buffer_; // one output report, reused by every write
    std::shared_ptr<ReaderState> reader_;
    std::thread thread_;
};

} // namespace hid
