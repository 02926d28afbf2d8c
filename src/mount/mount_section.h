#pragma once
// Which section of the configuration file holds the settings of the mount a session drives: each controller
// has its own, so a calibration, a home or a park of one mount never becomes another's. The command-line
// program and the INDI driver both choose through ChooseMountSection.
//
//   [mount]                          the real controller the file was written for: its serial number is
//                                    recorded there (MountController); a file from before records none, and
//                                    the first real controller to come takes the section as it is
//   [mount serial <serial number>]   every other real controller
//   [mount simulated <profile>]      the simulated mount of each simulation profile (a built-in one by its
//                                    name, a profile file by its file name), since each profile is a mount of
//                                    its own
//
// Like the parameter table, for the main thread only.
#include <string>

namespace mount {

// The mount a session drives.
struct MountIdentity {
    bool simulated = false;
    // Simulated: the profile as chosen (a built-in profile's name or a profile file's path). Real: the
    // controller's serial number (empty when it has none).
    std::string name;
};

// The parameter of [mount] that records whose section it is.
inline constexpr const char* kMountControllerParam = "MountController";

// The section for `mount` when [mount] records the serial number `recorded` (empty: none recorded).
std::string MountSectionFor(const MountIdentity& mount, const std::string& recorded);

// The section for `mount`, by what [mount] of the configuration file records. When that is [mount] for a
// real controller with a serial number, its serial goes into the table there, to be saved with the
// settings (SaveMountSettings of the section).
std::string ChooseMountSection(const MountIdentity& mount);

} // namespace mount
