/*
 * Copies the argv strings in order, the first one included.
 */
#include "command_line.h"

namespace params {

std::vector<std::string> CommandLineUtf8(int argc, char** argv) {
    return std::vector<std::string>(argv, argv + argc);
}

} // namespace params
