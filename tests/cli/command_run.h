#pragma once
// One zenitrak-cli command line run in-process on a given backend: what it printed goes to `out` and `err`
// (emptied first), the exit status is returned.
#include "cli_options.h"
#include "commands.h"

#include <gtest/gtest.h>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace clitest {

inline int RunCommandLine(hid::HidOs& os, std::int32_t vendorParam, std::shared_ptr<hid::ReportInbox> inbox,
                          std::vector<std::string> args, std::ostringstream& out, std::ostringstream& err) {
    args.insert(args.begin(), "zenitrak-cli");
    const cli::Options options = cli::ParseCommandLine(args);
    EXPECT_EQ(options.error, "");
    out.str("");
    err.str("");
    cli::Context context{os, vendorParam, std::move(inbox), out, err};
    return cli::RunCommand(options, context);
}

} // namespace clitest
