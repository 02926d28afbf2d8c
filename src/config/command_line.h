#pragma once
// The program's arguments as UTF-8 text, the form every part of the program takes. On Linux they are the
// bytes as given. On Windows the narrow argv holds the ANSI code page's rendering, which loses every
// character outside it (a file under C:\Users\Łukasz), so they come from the wide command line instead and
// `argv` is not looked at; options Qt took out of argv are still in that line (the program's own option scan
// drops them).

#include <string>
#include <vector>

namespace params {

std::vector<std::string> CommandLineUtf8(int argc, char** argv);

} // namespace params
