#pragma once
// The program's own long options, taken off the command line before the console sees its switches:
//   --simulate        the simulated bus with the simulated mount controller instead of the machine's devices
//   --simulate=PROFILE  the same with the simulation profile PROFILE (a built-in name or a file; the plain
//                     form is the profile "demo")
//   --replay FILE     (also --replay=FILE) the simulated bus with a device that plays the report log FILE
//   back
//   --help, --version
// The toolkit's own options (-platform, -display, -style, -geometry, -icon, ... with their values) are
// dropped too, on every platform. Everything else is left, in order, for the console's switches (-c, -d, -i,
// -l), which ignore what they do not know. A replay file name is never read as a console switch, even when it
// starts with '-' or '/'.

#include <string>
#include <vector>

namespace sim {

struct ProgramOptions {
    enum class Backend { Native, Simulated, Replay };
    Backend backend = Backend::Native;
    std::string replayFile;
    std::string simulationProfile = "demo"; // --simulate=PROFILE: a built-in profile's name or a file
    bool help = false;
    bool version = false;
    std::string error;                    // not empty: the command line is unusable, for this reason
    std::vector<std::string> consoleArgs; // args[0] and every argument not taken here nor the toolkit's
};

ProgramOptions ParseProgramOptions(const std::vector<std::string>& args);

} // namespace sim
