#pragma once
#include "file_handle.h"

#include <limits>
#include <string>
#include <system_error>
#include <vector>

namespace params {

// Reads a text file line by line in fixed-size chunks; CR LF, a lone LF and a lone CR each end a line.
class LineReader {
public:
    static constexpr std::size_t kWholeLine = std::numeric_limits<std::size_t>::max();

    // Opens the file; IsOpen() tells whether that worked and OpenError() why not. Only regular files are
    // read: anything else (a folder, a device, a pipe) raises EInOutError, without waiting for a writer.
    // Of each line at most `keep` bytes are kept; the rest is read past, so no line costs more memory.
    explicit LineReader(std::string path, std::size_t keep = kWholeLine);

    bool IsOpen() const { return file_ != nullptr; }
    std::error_code OpenError() const { return openError_; }

    // The next line without its line end; false at the end of the file. Raises EInOutError when reading
    // fails.
    bool Next(std::string& line);

private:
    bool Fill();

    std::string path_;
    std::size_t keep_;
    std::error_code openError_; // before file_: opening sets it
    FileHandle file_;
    std::vector<char> buffer_;
    std::size_t pos_ = 0;
    std::size_t len_ = 0;
    bool skipLineFeed_ = false; // the last line ended with CR: a LF right after it belongs to that line end
};

} // namespace params
