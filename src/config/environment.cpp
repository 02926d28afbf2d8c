#include "environment.h"

#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <optional>
#include <vector>

#ifdef _WIN32
#include "file_system.h"

#include <windows.h>
#else
#include <pwd.h>
#include <unistd.h>
#endif

namespace params {

namespace {

#ifdef _WIN32
// The process environment in UTF-8, from its wide form: the narrow one holds the system's code page.
std::vector<std::string> EnvironmentEntries() {
    std::vector<std::string> entries;
    wchar_t* block = GetEnvironmentStringsW();
    if (block == nullptr)
        return entries;
    for (const wchar_t* entry = block; *entry != L'\0'; entry += std::wcslen(entry) + 1)
        entries.push_back(Utf8FromWide(entry));
    FreeEnvironmentStringsW(block);
    return entries;
}
#else
std::vector<std::string_view> EnvironmentEntries() {
    std::vector<std::string_view> entries;
    for (char** env = environ; env != nullptr && *env != nullptr; ++env)
        entries.emplace_back(*env);
    return entries;
}
#endif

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
    if (name.empty())
        return {};
    std::optional<std::string> caseless;
    for (const std::string_view entry : EnvironmentEntries()) {
        // Windows keeps entries such as "=C:=C:\dir" for the drives' working folders: no name, no match.
        const auto eq = entry.find('=', 1);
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

std::string HomeFolder() {
    std::string home = GetEnvironment("HOME");
#ifndef _WIN32
    // A service or a cron job may run without HOME: the account's own record still names the folder.
    if (home.empty()) {
        std::vector<char> buffer(16384);
        passwd entry{};
        passwd* found = nullptr;
        if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
            found->pw_dir != nullptr)
            home = found->pw_dir;
    }
#endif
    return home;
}

} // namespace params
