#include "line_writer.h"

#include "in_out_error.h"

#include <cerrno>
#include <system_error>

namespace params {

namespace {
std::error_code LastError() {
    return std::error_code(errno ? errno : EIO, std::generic_category());
}
} // namespace

LineWriter::LineWriter(std::string path) : path_(std::move(path)) {
    errno = 0;
    file_.reset(std::fopen(path_.c_str(), "wb"));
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
    const bool failedBefore = std::ferror(file_.get()) != 0;
    const bool closeFailed = std::fclose(file_.release()) != 0;
    if (failedBefore || closeFailed)
        throw EInOutError("cannot write", path_, LastError());
}

} // namespace params
