/*
 * Turns raw arguments into letter and value pairs, kept in order so that a lookup can let the last
 * one win.
 */
#include "switches.h"

namespace params {

namespace {
// Longer values are cut to this many bytes without notice.
constexpr std::size_t kMaxValue = 255;

char ToLowerAscii(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}
} // namespace

SwitchScan ScanSwitches(const std::vector<std::string>& args) {
    SwitchScan scan;
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg.size() < 2 || (arg[0] != '-' && arg[0] != '/'))
            continue;
        // "/Dabc" records 'd' with "abc"; a bare "-d" records an empty value, since substr(2) is
        // valid at size 2.
        const char letter = ToLowerAscii(arg[1]);
        if (letter == 'c')
            scan.showConfig = true;
        else if (letter == 'd' || letter == 'i' || letter == 'l')
            scan.switches.push_back({letter, arg.substr(2, kMaxValue)});
    }
    return scan;
}

std::string FindSwitch(const std::vector<CMD_PARAM>& switches, char id, const std::string& fallback) {
    std::string result = fallback;
    for (const auto& s : switches)
        if (s.ID == id)
            result = s.VALUE;
    return result;
}

} // namespace params
