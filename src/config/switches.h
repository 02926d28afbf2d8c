#pragma once
// The command-line switches: -c, -d<folder>, -i<location> and -l<text>, also written with "/" and with an
// upper-case letter; the value follows the letter directly.
#include <string>
#include <vector>

namespace params {

// One recorded switch: its letter in lower case ('d', 'i' or 'l') and the text after the letter.
struct CMD_PARAM {
    char ID = 0;
    std::string VALUE;

    bool operator==(const CMD_PARAM&) const = default;
};

struct SwitchScan {
    std::vector<CMD_PARAM> switches; // in command-line order
    bool showConfig = false;         // -c was given
};

// Scans args[1..]; args[0] is the program name. Unknown letters and arguments that are no switch are ignored.
SwitchScan ScanSwitches(const std::vector<std::string>& args);

// The value of the last switch with letter `id`, else `fallback`; an empty value still wins.
std::string FindSwitch(const std::vector<CMD_PARAM>& switches, char id, const std::string& fallback);

} // namespace params
