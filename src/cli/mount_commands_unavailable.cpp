// The mount commands in a build without the mount core (it needs ERFA, which the Windows build lacks).
#include "commands.h"

namespace cli {

int RunMountCommand(const Options&, Context& context) {
    context.err << "zenitrak-cli: the mount commands are not part of this build\n";
    return EXIT_ERROR;
}

} // namespace cli
