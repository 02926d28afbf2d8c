#include "line_reader.h"

#include "in_out_error.h"

#include <algorithm>
#include <cerrno>
#include <system_error>

namespace params {

namespace {
constexpr std::size_t kChunk = 64 * 1024;
}

LineReader::LineReader(std::string path) : path_(std::move(path)), file_(std::fopen(path_.c_str(), "rb")) {}

bool LineReader::Fill() {
    if (buffer_.empty())
        buffer_.resize(kChunk);
    errno = 0;
    len_ = std::fread(buffer_.data(), 1, buffer_.size(), file_.get());
    pos_ = 0;
    if (len_ == 0 && std::ferror(file_.get()))
        throw EInOutError("cannot read", path_,
                          std::error_code(errno ? errno : EIO, std::generic_category()));
    return len_ != 0;
}

bool LineReader::Next(std::string& line) {
    line.clear();
    if (!file_)
        return false;
    bool gotLine = false;
    for (;;) {
        if (pos_ == len_ && !Fill())
            return gotLine;
        if (skipLineFeed_) {
            skipLineFeed_ = false;
            if (buffer_[pos_] == '\n') {
                ++pos_;
                continue;
            }
        }
        const auto begin = buffer_.begin() + static_cast<std::ptrdiff_t>(pos_);
        const auto end = buffer_.begin() + static_cast<std::ptrdiff_t>(len_);
        const auto stop = std::find_if(begin, end, [](char c) { return c == '\r' || c == '\n'; });
        line.append(begin, stop);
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
