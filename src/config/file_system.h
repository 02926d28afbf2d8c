#pragma once
// Files named by UTF-8 text. Paths are UTF-8 inside the program on every platform; only here do they meet the
// system: as they are on Linux, converted to wide characters for the Windows calls, so a folder such as
// C:\Users\José is found, written and renamed the same way by every part that names a file.
#include "file_handle.h"

#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace params {

std::filesystem::path PathFromUtf8(std::string_view path);
std::string Utf8FromPath(const std::filesystem::path& path);

// std::fopen for a UTF-8 name; errno tells why it failed.
FileHandle OpenFile(const std::string& path, const char* mode);

// Creates a file that must not exist yet, for writing bytes; errno tells why it failed (EEXIST: it exists).
FileHandle CreateNewFile(const std::string& path);

// Moves `from` to `to`, replacing a file that bears that name, in one step.
std::error_code RenameReplacing(const std::string& from, const std::string& to);

// Writes what the run time holds of the file to the disk and waits until it is there.
bool FlushToDisk(std::FILE* file);

#ifdef _WIN32
std::wstring WideFromUtf8(std::string_view text);
std::string Utf8FromWide(std::wstring_view text);
#endif

} // namespace params
