// The report log's Windows forms: the local time of day and the decimal separator of the user's regional
// settings.
#include "file_system.h"
#include "report_log.h"

#include <array>
#include <windows.h>

namespace hal {

std::uint32_t SystemMsSinceMidnight() {
    SYSTEMTIME local{};
    GetLocalTime(&local);
    return ((local.wHour * 60U + local.wMinute) * 60U + local.wSecond) * 1000U + local.wMilliseconds;
}

std::string UserDecimalSeparator() {
    std::array<wchar_t, LOCALE_NAME_MAX_LENGTH> wide{};
    const int units = GetLocaleInfoEx(LOCALE_NAME_USER_DEFAULT, LOCALE_SDECIMAL, wide.data(),
                                      static_cast<int>(wide.size()));
    if (units <= 1) // none, or only the terminating zero
        return ".";
    return params::Utf8FromWide(std::wstring_view(wide.data(), static_cast<std::size_t>(units - 1)));
}

} // namespace hal
