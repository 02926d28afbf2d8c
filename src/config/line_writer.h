#pragma once
#include "file_handle.h"

#include <string>
#include <string_view>

namespace params {

// Writes a text file line by line, each line ended with CR LF (the configuration file's format on every
// platform).
class LineWriter {
public:
    enum class Create { Replacing, New };

    // Creates the file empty, or with Create::New only when no file bears the name yet; raises EInOutError
    // when that fails.
    explicit LineWriter(std::string path, Create how = Create::Replacing);

    // Raises EInOutError when the line cannot be written.
    void Write(std::string_view line);
    // The same, answering false instead of raising.
    bool TryWrite(std::string_view line) noexcept;
    // Flushes to the disk and closes; raises EInOutError when any write of the file failed. Without it the
    // destructor closes silently.
    void Close();

private:
    std::string path_;
    FileHandle file_;
};

} // namespace params
