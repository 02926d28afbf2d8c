/*
 * Keeps one log file open behind an owning handle and holds a replaceable clock for the process.
 * Each file operation clears errno first, so a failure reports its own cause and not a stale one.
 */
#include "report_log.h"

#include "file_system.h"
#include "in_out_error.h"

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <utility>

namespace hal {

namespace {

std::error_code LastError() {
    // A failure that left errno at 0 is reported as EIO, since a zero code would read as success.
    return std::error_code(errno ? errno : EIO, std::generic_category());
}

TimeOfDayClock& CurrentClock() {
    static TimeOfDayClock clock = SystemMsSinceMidnight;
    return clock;
}

} // namespace

void ReportLogFile::Open(const std::string& fileName) {
    // The old file is let go before the new one is tried, so a failed open leaves none open.
    file_.reset();
    errno = 0;
    params::FileHandle file = params::OpenFile(fileName, "wb");
    if (!file)
        throw params::EInOutError("cannot create", fileName, LastError());
    fileName_ = fileName;
    file_ = std::move(file);
}

void ReportLogFile::WriteLine(std::string_view line) {
    if (!file_)
        throw params::EInOutError("cannot write", fileName_,
                                  std::make_error_code(std::errc::bad_file_descriptor));
    errno = 0;
    if (std::fwrite(line.data(), 1, line.size(), file_.get()) != line.size() ||
        std::fwrite(LOG_LINE_END.data(), 1, LOG_LINE_END.size(), file_.get()) != LOG_LINE_END.size() ||
        std::fflush(file_.get()) != 0)
        throw params::EInOutError("cannot write", fileName_, LastError());
}

void ReportLogFile::Close() {
    if (!file_)
        return;
    errno = 0;
    // Ownership is released before fclose, because the stream is gone even when closing fails and
    // the handle must not close it again.
    const bool failed = std::fclose(file_.release()) != 0;
    if (failed)
        throw params::EInOutError("cannot close", fileName_, LastError());
}

TimeOfDayClock SetTimeOfDayClock(TimeOfDayClock clock) {
    if (!clock)
        clock = SystemMsSinceMidnight;
    return std::exchange(CurrentClock(), std::move(clock));
}

std::uint32_t MsSinceMidnight() {
    return CurrentClock()();
}

} // namespace hal
