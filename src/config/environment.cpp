#include "environment.h"

#include <cstdlib>
#include <cstring>
#include <optional>

#ifndef _WIN32
#include <unistd.h>
#endif

namespace params {

namespace {
char** ProcessEnvironment() {
#ifdef _WIN32
    return _environ;
#else
    return environ;
#endif
}

char ToUpperAscii(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}
} // namespace

bool EqualsIgnoreAsciiCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (ToUpperAscii(a[i]) != ToUpperAscii(b[i]))
            return false;
    return true;
}

std::string GetEnvironment(std::string_view name) {
    char** env = ProcessEnvironment();
    if (name.empty() || env == nullptr)
        return {};
    std::optional<std::string> caseless;
    for (; *env != nullptr; ++env) {
        const std::string_view entry(*env);
        const auto eq = entry.find('=');
        if (eq == std::string_view::npos)
            continue;
        const std::string_view key = entry.substr(0, eq);
        if (key == name)
            return std::string(entry.substr(eq + 1));
        if (!caseless && EqualsIgnoreAsciiCase(key, name))
            caseless = std::string(entry.substr(eq + 1));
    }
    return caseless.value_or(std::string());
}

} // namespace params
