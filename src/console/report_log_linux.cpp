// The report log's Linux forms: the local time of day and the user's decimal separator from the locale.
#include "report_log.h"

#include <algorithm>
#include <ctime>
#include <langinfo.h>
#include <locale.h>
#include <memory>
#include <type_traits>

namespace hal {

namespace {

struct LocaleFree {
    void operator()(locale_t locale) const noexcept { freelocale(locale); }
};
using LocaleHandle = std::unique_ptr<std::remove_pointer_t<locale_t>, LocaleFree>;

} // namespace

std::uint32_t SystemMsSinceMidnight() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    tm local{};
    localtime_r(&now.tv_sec, &local);
    const long ms =
        ((local.tm_hour * 60L + local.tm_min) * 60L + local.tm_sec) * 1000L + now.tv_nsec / 1000000L;
    // A leap second must not reach a whole day.
    return static_cast<std::uint32_t>(std::clamp(ms, 0L, 86399999L));
}

std::string UserDecimalSeparator() {
    // The process's own numeric locale stays "C" for our formatting; the user's is asked for separately.
    const LocaleHandle locale(newlocale(LC_NUMERIC_MASK, "", locale_t{}));
    if (!locale)
        return ".";
    const char* separator = nl_langinfo_l(RADIXCHAR, locale.get());
    return separator && *separator ? std::string(separator) : std::string(".");
}

} // namespace hal
