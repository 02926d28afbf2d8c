/*
 * Opens, creates, renames and flushes files whose names are given as UTF-8. One half converts each
 * name to wide characters for the Windows calls, the other hands the bytes to the POSIX calls
 * unchanged, and both define the same functions, so callers need no platform test. Failure comes
 * back as an empty handle, an error code or false, not as an exception of its own.
 */
#include "file_system.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>

#ifdef _WIN32
#include <io.h>
#include <sys/stat.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace params {

#ifdef _WIN32

std::wstring WideFromUtf8(std::string_view text) {
    if (text.empty())
        return {};
    // The first call has no buffer and only measures; the second fills a string of exactly that
    // size. The length is passed explicitly, so no terminator is counted: "José" is 5 bytes in
    // UTF-8 and gives 4 wide characters.
    const int size = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(size), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), size);
    return wide;
}

std::string Utf8FromWide(std::wstring_view text) {
    if (text.empty())
        return {};
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                         nullptr, nullptr);
    std::string utf8(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), utf8.data(), size, nullptr,
                        nullptr);
    return utf8;
}

std::filesystem::path PathFromUtf8(std::string_view path) {
    return std::filesystem::path(WideFromUtf8(path));
}

std::string Utf8FromPath(const std::filesystem::path& path) {
    return Utf8FromWide(path.native());
}

FileHandle OpenFile(const std::string& path, const char* mode) {
    return FileHandle(_wfopen(WideFromUtf8(path).c_str(), WideFromUtf8(mode).c_str()));
}

FileHandle CreateNewFile(const std::string& path) {
    // _O_EXCL makes the test for an existing file and the creation one step. _O_BINARY keeps a
    // written CR LF from becoming CR CR LF.
    const int fd =
        _wopen(WideFromUtf8(path).c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
    if (fd < 0)
        return nullptr;
    FileHandle file(_fdopen(fd, "wb"));
    // The handle owns the descriptor only once _fdopen has succeeded; until then it must be closed
    // by hand.
    if (!file)
        _close(fd);
    return file;
}

std::error_code RenameReplacing(const std::string& from, const std::string& to) {
    if (MoveFileExW(WideFromUtf8(from).c_str(), WideFromUtf8(to).c_str(),
                    MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return {};
    // GetLastError gives a Windows code, not an errno value, hence the system category here and
    // the generic one in the POSIX half.
    return std::error_code(static_cast<int>(GetLastError()), std::system_category());
}

bool FlushToDisk(std::FILE* file) {
    return std::fflush(file) == 0 && _commit(_fileno(file)) == 0;
}

#else

std::filesystem::path PathFromUtf8(std::string_view path) {
    return std::filesystem::path(path);
}

std::string Utf8FromPath(const std::filesystem::path& path) {
    return path.string();
}

FileHandle OpenFile(const std::string& path, const char* mode) {
    return FileHandle(std::fopen(path.c_str(), mode));
}

FileHandle CreateNewFile(const std::string& path) {
    // The process's umask takes its bits away from 0666. O_CLOEXEC keeps the descriptor from being
    // inherited by a program started through exec.
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0)
        return nullptr;
    FileHandle file(fdopen(fd, "wb"));
    if (!file)
        close(fd);
    return file;
}

std::error_code RenameReplacing(const std::string& from, const std::string& to) {
    if (std::rename(from.c_str(), to.c_str()) == 0)
        return {};
    return std::error_code(errno, std::generic_category());
}

bool FlushToDisk(std::FILE* file) {
    // fsync sees only what has left the C library's buffer, so the flush must come first.
    if (std::fflush(file) != 0)
        return false;
    // A file system that cannot synchronise at all has nothing more to wait for.
    return fsync(fileno(file)) == 0 || errno == EINVAL || errno == ENOTSUP;
}

#endif

} // namespace params
