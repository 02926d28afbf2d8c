// zenitrak-cli started as Windows starts a program, with a file name outside the ANSI code page: the name
// reaches the program whole (from the wide command line) and names the same file when it is opened.
#include "file_system.h"
#include "temp_env.h"

#include <filesystem>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <string>
#include <windows.h>

namespace {

// Runs the program with the given arguments (already quoted as the command line needs) and returns its exit
// code; its output goes where the test's goes.
DWORD RunCli(const std::wstring& arguments) {
    std::wstring commandLine = L"\"" + params::WideFromUtf8(ZK_CLI_BINARY) + L"\" " + arguments;
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!::CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                          &process))
        throw std::runtime_error("cannot start " ZK_CLI_BINARY);
    ::WaitForSingleObject(process.hProcess, 60'000);
    DWORD exitCode = 0;
    ::GetExitCodeProcess(process.hProcess, &exitCode);
    ::CloseHandle(process.hThread);
    ::CloseHandle(process.hProcess);
    return exitCode;
}

TEST(CliProgramWindows, ConfigurationFileNameOutsideTheCodePageArrivesWhole) {
    testsupport::TempEnv env;
    // Polish, Greek and a character beyond the 16-bit range: no single ANSI code page holds them all.
    const std::string folder = (env.dir() / "Łukasz Ωμέγα 🔭").string();
    std::filesystem::create_directory(params::PathFromUtf8(folder));
    const std::string config = folder + "\\zenitrak.ini";

    EXPECT_EQ(RunCli(L"--simulate --config \"" + params::WideFromUtf8(config) + L"\" list"), 0u);

    // A missing configuration file is written with the defaults, under exactly that name.
    ASSERT_TRUE(std::filesystem::exists(params::PathFromUtf8(config)));
    EXPECT_THAT(testsupport::readFile(params::PathFromUtf8(config)), testing::HasSubstr("USB_Vendor_ID"));
}

} // namespace
