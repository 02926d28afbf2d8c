#pragma once
#include <functional>
#include <string>
#include <string_view>

namespace params {

// Answers an environment variable's value by name; an unset variable reads as an empty text.
using EnvLookup = std::function<std::string(std::string_view name)>;

// The process environment, names matched without regard to ASCII case; a variable whose name matches exactly
// is preferred over one that differs only in case.
std::string GetEnvironment(std::string_view name);

// The user's home folder: HOME, else (off Windows) the home folder of the account the process runs as; empty
// when neither names one.
std::string HomeFolder();

bool EqualsIgnoreAsciiCase(std::string_view a, std::string_view b);

} // namespace params
