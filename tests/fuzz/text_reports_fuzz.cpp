// Text payload building fed arbitrary texts (the operator's entry line, UTF-8 or not): the reports reassemble
// to exactly the text, in the number the format gives, with zeros after the last text byte.
#include "fuzz_check.h"
#include "report_format.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto reports = hal::BuildTextReports(text);

    const std::size_t expectedReports = size <= 6 ? 1 : 1 + (size - 6 + 7 - 1) / 7;
    FUZZ_CHECK(reports.size() == expectedReports);
    FUZZ_CHECK(reports[0][1] == size % 256);

    std::string reassembled;
    for (std::size_t r = 0; r < reports.size(); ++r) {
        const auto& report = reports[r];
        FUZZ_CHECK(report[0] == hal::KIND_TEXT);
        FUZZ_CHECK(report[8] == 0);
        const std::size_t first = r == 0 ? 2 : 1;
        for (std::size_t i = first; i < 8; ++i) {
            if (reassembled.size() < size)
                reassembled += static_cast<char>(report[i]);
            else
                FUZZ_CHECK(report[i] == 0);
        }
    }
    FUZZ_CHECK(reassembled == text);
    return 0;
}
