#pragma once
// One open controller for the command-line tool (plain C++): a read-write handle for the writes, as the
// console's connection makes them, and a reader thread on a read handle of its own that puts every input
// report into an Inbox. No Qt: the tool needs no event loop.

#include "device_catalog.h"
#include "hid_os.h"
#include "inbox.h"

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace cli {

// Thrown when the device cannot be opened; the text says which and why.
class OpenError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class Connection {
public:
    struct ReaderState; // shared by the connection and its reader thread

    // Opens the device and starts the reader. A device without input reports gets no reader.
    Connection(hid::HidOs& os, const DeviceInfo& device, std::shared_ptr<Inbox> inbox);
    // Asks the reader to stop and waits for it briefly; a reader still blocked in a read of a silent device
    // is left to end with the process (it owns its handle and shares the inbox, so nothing dangles).
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // One output report: report ID 0, payload bytes 0 to 7, zeros up to the device's output report length.
    // False when the write failed or the device took fewer bytes.
    bool Send(const hid::THidData& payload);

private:
    std::unique_ptr<hid::HidHandle> write_;
    std::size_t outputLength_ = 0;
    std::vector<std::uint8_t> buffer_; // one output report, reused by every write
    std::shared_ptr<ReaderState> reader_;
    std::thread thread_;
};

} // namespace cli
