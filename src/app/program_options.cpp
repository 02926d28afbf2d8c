/*
 * Sorts the command line in one pass into three groups: the program's own long options, which set
 * fields of ProgramOptions, the toolkit's options, which are dropped, and the rest, which goes to
 * consoleArgs in order. The program's own options are tested first, then the toolkit tables
 * through ToolkitOptionKind. An option that takes the next argument moves the loop index past it,
 * so that argument is never classified itself. A bad option sets error and the pass goes on, so a
 * later error replaces an earlier one.
 */
#include "program_options.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace sim {

namespace {

// The toolkit's own options. Qt takes most of them off the command line itself, but only those its platform
// plugin knows (-display and -icon only under X11, say); left over, "-display" would read as the switch -d
// with the value "isplay". Each is also accepted with "--".
constexpr std::array<std::string_view, 16> kToolkitOptionsWithValue = {
    "-platform",    "-platformpluginpath", "-platformtheme", "-plugin", "-qwindowgeometry",
    "-qwindowicon", "-qwindowtitle",       "-session",       "-style",  "-stylesheet",
    "-display",     "-geometry",           "-title",         "-icon",   "-name",
    "-visual"};
constexpr std::array<std::string_view, 6> kToolkitFlags = {"-reverse", "-widgetcount", "-sync",
                                                           "-nograb",  "-dograb",      "-testability"};
// Matched as prefixes: the value sits in the same argument, so "-style=x" counts as a flag and the
// next argument stays, while "-style x" takes both.
constexpr std::array<std::string_view, 5> kToolkitOptionsWithEquals = {
    "-style=", "-stylesheet=", "-qmljsdebugger=", "-dialogs=", "-fontengine="};

enum class ToolkitOption { None, Flag, WithValue };

ToolkitOption ToolkitOptionKind(std::string_view arg) {
    if (arg.starts_with("--"))
        arg.remove_prefix(1);
    const auto is = [arg](std::string_view name) { return arg == name; };
    if (std::any_of(kToolkitOptionsWithValue.begin(), kToolkitOptionsWithValue.end(), is))
        return ToolkitOption::WithValue;
    if (std::any_of(kToolkitFlags.begin(), kToolkitFlags.end(), is) ||
        std::any_of(kToolkitOptionsWithEquals.begin(), kToolkitOptionsWithEquals.end(),
                    [arg](std::string_view prefix) { return arg.starts_with(prefix); }))
        return ToolkitOption::Flag;
    return ToolkitOption::None;
}

} // namespace

ProgramOptions ParseProgramOptions(const std::vector<std::string>& args) {
    ProgramOptions options;
    if (!args.empty())
        options.consoleArgs.push_back(args[0]);
    // Repeating the same backend is accepted; a change from one to the other is the error, so the
    // old value must be tested before it is overwritten.
    const auto choose = [&](ProgramOptions::Backend backend) {
        if (options.backend != ProgramOptions::Backend::Native && options.backend != backend)
            options.error = "--simulate and --replay cannot be combined";
        options.backend = backend;
    };
    constexpr std::string_view replayEquals = "--replay=";
    constexpr std::string_view simulateEquals = "--simulate=";
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--help") {
            options.help = true;
        } else if (arg == "--version") {
            options.version = true;
        } else if (arg == "--simulate" || arg.starts_with(simulateEquals)) {
            choose(ProgramOptions::Backend::Simulated);
            options.simulationProfile = arg == "--simulate" ? "demo" : arg.substr(simulateEquals.size());
            if (options.simulationProfile.empty())
                options.error = "--simulate= needs a simulation profile: demo, mount or a file";
        } else if (arg == "--replay" || arg.starts_with(replayEquals)) {
            choose(ProgramOptions::Backend::Replay);
            if (arg == "--replay") {
                // Without this test and the continue, args[++i] below would read past the end.
                if (i + 1 == args.size()) {
                    options.error = "--replay needs the name of a report log file";
                    continue;
                }
                options.replayFile = args[++i];
            } else {
                options.replayFile = arg.substr(replayEquals.size());
            }
            if (options.replayFile.empty())
                options.error = "--replay needs the name of a report log file";
        } else if (const auto kind = ToolkitOptionKind(arg); kind != ToolkitOption::None) {
            // The value is skipped unread: "-title --help" drops both and does not ask for help.
            // As the last argument, the option just ends the loop.
            if (kind == ToolkitOption::WithValue)
                ++i;
        } else {
            options.consoleArgs.push_back(arg);
        }
    }
    return options;
}

} // namespace sim
