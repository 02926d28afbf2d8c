/*
 * Reads lines out of a regular file through one reusable chunk buffer. OpenRegular runs in the
 * constructor and either yields a handle, stores an error code or throws for anything but a
 * regular file. Next scans the bytes between pos_ and len_ and calls Fill when they are used up,
 * so a line, or a CR LF pair, may span chunks.
 */
#include "line_reader.h"

#include "file_system.h"
#include "in_out_error.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>

#ifndef _WIN32
#include <unistd.h>
#endif

namespace params {

namespace {

constexpr std::size_t kChunk = 64 * 1024;

// An errno of 0 would make an error code that reads as success, so the fallback takes its place.
// Callers clear errno before the call they test, or a stale value would be reported.
std::error_code ErrnoOr(int fallback) {
    return std::error_code(errno ? errno : fallback, std::generic_category());
}

[[noreturn]] void RefuseNonRegular(const std::string& path, bool folder) {
    if (folder)
        throw EInOutError("cannot read", path, std::make_error_code(std::errc::is_a_directory));
    throw EInOutError("cannot read", path, "not a regular file");
}

#ifdef _WIN32
FileHandle OpenRegular(const std::string& path, std::error_code& error) {
    errno = 0;
    FileHandle file = OpenFile(path, "rb");
    if (!file) {
        error = ErrnoOr(EIO);
        return nullptr;
    }
    struct _stat64 st {};
    if (_fstat64(_fileno(file.get()), &st) == 0 && (st.st_mode & _S_IFMT) != _S_IFREG)
        RefuseNonRegular(path, (st.st_mode & _S_IFMT) == _S_IFDIR);
    return file;
}
#else
// Opened without blocking, so that a pipe without a writer is refused instead of waiting for one.
FileHandle OpenRegular(const std::string& path, std::error_code& error) {
    errno = 0;
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        error = ErrnoOr(EIO);
        return nullptr;
    }
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        const bool folder = S_ISDIR(st.st_mode);
        // RefuseNonRegular throws and no handle owns the descriptor yet, so it is closed first. If
        // fstat failed, the zeroed st makes the folder test false.
        close(fd);
        RefuseNonRegular(path, folder);
    }
    // Non-blocking mode was wanted for the opening only; reads go back to the normal mode.
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    FileHandle file(fdopen(fd, "rb"));
    if (!file) {
        error = ErrnoOr(EIO);
        close(fd);
    }
    return file;
}
#endif

} // namespace

LineReader::LineReader(std::string path, std::size_t keep)
    : path_(std::move(path)), keep_(keep), file_(OpenRegular(path_, openError_)) {}

// Overwrites the buffer, so it may be called only when pos_ has reached len_.
bool LineReader::Fill() {
    if (buffer_.empty())
        buffer_.resize(kChunk);
    errno = 0;
    len_ = std::fread(buffer_.data(), 1, buffer_.size(), file_.get());
    pos_ = 0;
    // Bytes that arrived before an error are handed out first; the error is raised once a read
    // yields nothing.
    if (len_ == 0 && std::ferror(file_.get()))
        throw EInOutError("cannot read", path_, ErrnoOr(EIO));
    return len_ != 0;
}

bool LineReader::Next(std::string& line) {
    line.clear();
    if (!file_)
        return false;
    bool gotLine = false;
    for (;;) {
        // At the end of the file, a last line without a line end still counts, while "a" followed
        // by LF does not give a second, empty line.
        if (pos_ == len_ && !Fill())
            return gotLine;
        if (skipLineFeed_) {
            skipLineFeed_ = false;
            if (buffer_[pos_] == '\n') {
                ++pos_;
                // The skipped LF may have been the chunk's last byte, so the loop checks again
                // whether to refill.
                continue;
            }
        }
        const auto begin = buffer_.begin() + static_cast<std::ptrdiff_t>(pos_);
        const auto end = buffer_.begin() + static_cast<std::ptrdiff_t>(len_);
        const auto stop = std::find_if(begin, end, [](char c) { return c == '\r' || c == '\n'; });
        // The line never grows beyond keep_, so this cannot wrap. With keep_ 257 and 200 bytes
        // held, a further piece of 100 adds only 57.
        const std::size_t room = keep_ - line.size();
        const auto length = static_cast<std::size_t>(stop - begin);
        line.append(begin, length > room ? begin + static_cast<std::ptrdiff_t>(room) : stop);
        gotLine = true;
        if (stop != end) {
            skipLineFeed_ = *stop == '\r';
            pos_ = static_cast<std::size_t>(stop - buffer_.begin()) + 1;
            return true;
        }
        pos_ = len_;
    }
}

} // namespace params
