#pragma once
// The report log's file, its clock and its decimal separator (plain C++).
#include "file_handle.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace hal {

// Line break of the log file: the platform's own.
#ifdef _WIN32
inline constexpr std::string_view LOG_LINE_END = "\r\n";
#else
inline constexpr std::string_view LOG_LINE_END = "\n";
#endif

// The open log file. Every line reaches the operating system as it is written, so a crash of the program
// loses none. Failures raise params::EInOutError naming the file and the system's reason.
class ReportLogFile {
public:
    // Creates the file empty (an existing one is overwritten) and keeps it open; a file still open is closed
    // quietly first.
    void Open(const std::string& fileName);
    bool IsOpen() const { return file_ != nullptr; }
    // Writes `line` and the line break, then flushes.
    void WriteLine(std::string_view line);
    // Closes the file; raises when closing fails, and the file is closed all the same. Nothing when none is
    // open.
    void Close();
    // Closes without a word: for a file whose failure has already been reported.
    void CloseQuietly() noexcept { file_.reset(); }

private:
    std::string fileName_;
    params::FileHandle file_;
};

// The local time of day in milliseconds since midnight, 0 to 86 399 999.
using TimeOfDayClock = std::function<std::uint32_t()>;
// Replaces the clock the log reads (tests use a fixed one); an empty clock restores the system's. Returns the
// clock that was in place.
TimeOfDayClock SetTimeOfDayClock(TimeOfDayClock clock);
std::uint32_t MsSinceMidnight();
// The system's local time of day, the clock in place unless replaced (one form per platform).
std::uint32_t SystemMsSinceMidnight();

// The decimal separator of the user's numeric settings, read afresh: on Linux the numeric locale of the
// environment (LC_ALL, LC_NUMERIC, LANG), on Windows the user's regional settings; "." when there is none.
std::string UserDecimalSeparator();

} // namespace hal
