#pragma once
// Runs the real zenitrak-cli binary as a script does, its output going to files of the test's temporary
// folder. Every wait is for a condition (the program's end, a text in its output); nothing is timed.
#include "temp_env.h"

#include <chrono>
#include <fcntl.h>
#include <gmock/gmock.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace clitest {

struct Finished {
    int status = -1; // the exit status, or 128 + the signal that killed it
    std::string out;
    std::string err;
};

class Program : public ::testing::Test {
protected:
    // Starts the program with its output going to files of the test's folder, or its standard output to
    // `stdoutPath` when given.
    pid_t Start(const std::vector<std::string>& args, const std::string& stdoutPath = "") {
        ++runs;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        const std::string out = stdoutPath.empty() ? OutFile() : stdoutPath;
        posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_addopen(&actions, 2, ErrFile().c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        std::vector<std::string> all{ZK_CLI_BINARY};
        all.insert(all.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (std::string& arg : all)
            argv.push_back(arg.data());
        argv.push_back(nullptr);
        pid_t pid = -1;
        const int result = posix_spawn(&pid, ZK_CLI_BINARY, &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        EXPECT_EQ(result, 0);
        return pid;
    }

    Finished Wait(pid_t pid) {
        int raw = 0;
        EXPECT_EQ(waitpid(pid, &raw, 0), pid);
        Finished finished;
        finished.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
        finished.out = std::filesystem::exists(OutFile()) ? testsupport::readFile(OutFile()) : "";
        finished.err = testsupport::readFile(ErrFile());
        return finished;
    }

    Finished Run(const std::vector<std::string>& args, const std::string& stdoutPath = "") {
        return Wait(Start(args, stdoutPath));
    }

    // Waits until the running program has printed `text`.
    bool WaitForOutput(const std::string& text) {
        for (int i = 0; i < 30000; ++i) {
            // The file may not be there yet: under an emulator the spawn returns before the child opens it.
            if (std::filesystem::exists(OutFile()) &&
                testsupport::readFile(OutFile()).find(text) != std::string::npos)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }

    std::string OutFile() const { return (env.dir() / ("out" + std::to_string(runs))).string(); }
    std::string ErrFile() const { return (env.dir() / ("err" + std::to_string(runs))).string(); }

    testsupport::TempEnv env;
    int runs = 0;
};

} // namespace clitest
