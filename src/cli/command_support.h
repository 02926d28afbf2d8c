#pragma once
// What the commands of zenitrak-cli share (plain C++): the device choice and connection with their
// complaints, exit statuses for signals and unwritable output, and seconds as printed.

#include "commands.h"
#include "device_link.h"
#include "device_listing.h"
#include "line_output.h"

#include <chrono>
#include <memory>
#include <optional>
#include <string>

namespace cli {

// "1.500": seconds to the millisecond.
std::string Seconds(std::chrono::nanoseconds d);

int SignalStatus(int signal);

// Output that cannot be written is an error a script must see, not a silent success.
int OutputStatus(Context& context, int status);

// Ends a LineOutput and says what it could not write; `status` is kept unless the output failed and it
// was a success.
int FinishLines(LineOutput& lines, Context& context, int status);

// The device the command talks to, or the exit status with the reason on `err`.
struct Chosen {
    std::optional<hid::DeviceInfo> device;
    int status = EXIT_OK;
};
Chosen Choose(const Options& options, Context& context);

// The device connected, or null with the reason on `err`.
std::unique_ptr<hid::DeviceLink> Connect(const hid::DeviceInfo& device, Context& context);

// The chosen device, connected; without a connection `status` says which step failed (already told on
// stderr).
struct Opened {
    std::unique_ptr<hid::DeviceLink> connection;
    int status = EXIT_OK;
};
Opened OpenChosen(const Options& options, Context& context);

} // namespace cli
