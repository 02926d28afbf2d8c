// The report-descriptor parser fed arbitrary descriptors, as a hostile device could send them: it never reads
// past the bytes it is given (ASan watches that), and its answer is either a reason or report lengths a
// report can have.
#include "fuzz_check.h"
#include "report_descriptor.h"

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // An exact-size copy, so any read past the end lands outside the allocation.
    const std::vector<std::uint8_t> descriptor(data, data + size);
    const hid::DescriptorParse parse = hid::ParseReportDescriptor(descriptor);

    FUZZ_CHECK(parse.lengths.has_value() == (parse.error == hid::DescriptorError::None));
    if (parse.lengths) {
        // A report that exists has the report-ID byte and at least one data byte.
        for (std::uint16_t length : {parse.lengths->input, parse.lengths->output, parse.lengths->feature})
            FUZZ_CHECK(length == 0 || length >= 2);
    }
    return 0;
}
