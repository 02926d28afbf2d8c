/*
 * Writes lines to a file it creates in the constructor, through the C library's buffer. A write
 * failure may therefore show only in Close, which callers must use to learn whether the whole file
 * reached the disk.
 */
#include "line_writer.h"

#include "file_system.h"
#include "in_out_error.h"

#include <cerrno>
#include <system_error>

namespace params {

namespace {
// Each caller clears errno beforehand; a failure that sets none is reported as EIO.
std::error_code LastError() {
    return std::error_code(errno ? errno : EIO, std::generic_category());
}
} // namespace

LineWriter::LineWriter(std::string path, Create how) : path_(std::move(path)) {
    errno = 0;
    file_ = how == Create::New ? CreateNewFile(path_) : OpenFile(path_, "wb");
    if (!file_)
        throw EInOutError("cannot create", path_, LastError());
}

bool LineWriter::TryWrite(std::string_view line) noexcept {
    if (!file_)
        return false;
    errno = 0;
    return std::fwrite(line.data(), 1, line.size(), file_.get()) == line.size() &&
           std::fwrite("\r\n", 1, 2, file_.get()) == 2;
}

void LineWriter::Write(std::string_view line) {
    if (!TryWrite(line))
        throw EInOutError("cannot write", path_, LastError());
}

void LineWriter::Close() {
    if (!file_)
        return;
    errno = 0;
    // The file is complete on the disk before anyone relies on it (a rename over the previous one).
    const bool failedBefore = std::ferror(file_.get()) != 0 || !FlushToDisk(file_.get());
    // release() gives up ownership before fclose, so the destructor cannot close the file twice,
    // and a later Close does nothing.
    const bool closeFailed = std::fclose(file_.release()) != 0;
    if (failedBefore || closeFailed)
        throw EInOutError("cannot write", path_, LastError());
}

} // namespace params
