#pragma once
#include "file_handle.h"

#include <string>
#include <vector>

namespace params {

// Reads a text file line by line in fixed-size chunks; CR LF, a lone LF and a lone CR each end a line.
class LineReader {
public:
    // Opens the file; IsOpen() tells whether that worked.
    explicit LineReader(std::string path);

    bool IsOpen() const { return file_ != nullptr; }

    // The next line without its line end; false at the end of the file. Raises EInOutError when reading
    // fails.
    bool Next(std::string& line);

private:
    bool Fill();

    std::string path_;
    FileHandle file_;
    std::vector<char> buffer_;
    std::size_t pos_ = 0;
    std::size_t len_ = 0;
    bool skipLineFeed_ = false; // the last line ended with CR: a LF right after it belongs to that line end
};

} // namespace params
