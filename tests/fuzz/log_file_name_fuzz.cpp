// The report log's file name made from a device list entry, whose text comes from the device's own strings:
// whatever the entry holds, the name stays a plain file in the current folder.
#include "fuzz_check.h"
#include "report_format.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view entry(reinterpret_cast<const char*>(data), size);
    const std::string name = hal::SafeLogFileName(entry);

    FUZZ_CHECK(name.size() == size + 4);
    // An empty entry would make the hidden name ".log"; it is made visible instead.
    FUZZ_CHECK(name.ends_with(size == 0 ? "_log" : ".log"));
    FUZZ_CHECK(name.front() != '.');
    FUZZ_CHECK(name != "." && name != "..");
    for (char c : name)
        FUZZ_CHECK(c != '/' && c != '\\' && c != '\0' && c != '\n' && c != '\r');
    // Bytes that are safe, multi-byte UTF-8 included, are kept as they are.
    for (std::size_t i = 1; i < size; ++i) {
        const auto c = static_cast<unsigned char>(entry[i]);
        if (c >= 0x80 || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
            FUZZ_CHECK(static_cast<unsigned char>(name[i]) == c);
    }
    return 0;
}
