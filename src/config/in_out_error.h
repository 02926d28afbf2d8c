#pragma once
#include <stdexcept>
#include <string>
#include <system_error>

namespace params {

// A failed read or write of a file: the message names the file and the system's reason, as in
// cannot create "/home/ann/.config/Zenitrak/zenitrak.ini": Permission denied
class EInOutError : public std::runtime_error {
public:
    EInOutError(const std::string& action, const std::string& file, const std::error_code& reason,
                const std::string& detail = {})
        : std::runtime_error(action + " \"" + file + "\"" + detail + ": " + reason.message()) {}
    // A reason the system has no error number for, as in cannot read "/dev/zero": not a regular file
    EInOutError(const std::string& action, const std::string& file, const char* reason)
        : std::runtime_error(action + " \"" + file + "\": " + reason) {}
};

} // namespace params
