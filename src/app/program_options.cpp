#include "program_options.h"

#include <string_view>

namespace sim {

ProgramOptions ParseProgramOptions(const std::vector<std::string>& args) {
    ProgramOptions options;
    if (!args.empty())
        options.consoleArgs.push_back(args[0]);
    const auto choose = [&](ProgramOptions::Backend backend) {
        if (options.backend != ProgramOptions::Backend::Native && options.backend != backend)
            options.error = "--simulate and --replay cannot be combined";
        options.backend = backend;
    };
    constexpr std::string_view replayEquals = "--replay=";
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--help") {
            options.help = true;
        } else if (arg == "--version") {
            options.version = true;
        } else if (arg == "--simulate") {
            choose(ProgramOptions::Backend::Simulated);
        } else if (arg == "--replay" || arg.starts_with(replayEquals)) {
            choose(ProgramOptions::Backend::Replay);
            if (arg == "--replay") {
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
        } else {
            options.consoleArgs.push_back(arg);
        }
    }
    return options;
}

} // namespace sim
