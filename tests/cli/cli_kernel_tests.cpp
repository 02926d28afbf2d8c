// zenitrak-cli's list and send on the Linux backend over a mocked kernel (umockdev): the devices as hidraw
// and udev show them, the text on the controller's node, the answer the node gives back.
#include "cli_options.h"
#include "command_run.h"
#include "mocked_kernel.h"

#include <chrono>
#include <gmock/gmock.h>
#include <sstream>
#include <thread>

namespace {

using mocked::Bytes;
using mocked::DeviceDescription;
using mocked::MockedKernel;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

const DeviceDescription Controller = mocked::devices::Controller();
const DeviceDescription Keyboard = mocked::devices::Keyboard();

class CliOnKernel : public ::testing::Test {
protected:
    void SetUp() override {
        if (!MockedKernel::Available())
            GTEST_SKIP() << "needs umockdev's preload (run through ctest, label kernel)";
    }
    // Destroying a thread that is still joinable terminates the program, so it is joined here even
    // when a test ended early. The thread also refers to a node of the mocked kernel, which lives
    // until the fixture is destroyed.
    void TearDown() override {
        if (answerer.joinable())
            answerer.join();
    }

    int Run(std::vector<std::string> args) {
        return clitest::RunCommandLine(*os, 0x04D8, std::make_shared<hid::ReportInbox>(), std::move(args),
                                       out, err);
    }

    MockedKernel kernel;
    std::shared_ptr<hid::HidOs> os = hid::MakeNativeHidOs();
    std::ostringstream out;
    std::ostringstream err;
    std::thread answerer;
};

TEST_F(CliOnKernel, ListShowsTheControllerAsTheConsoleDoesAndEveryNodeWithAll) {
    kernel.Plug(Keyboard);
    const mocked::Hidraw& controller = kernel.Plug(Controller);
    EXPECT_EQ(Run({"list"}), cli::EXIT_OK);
    // The keyboard was plugged first and holds number 1. It is left out of the plain list, yet the
    // controller stays number 2, so a number means the same device with and without --all.
    EXPECT_EQ(out.str(),
              "2\tMount controller ZK-0001 VID 04D8:5A4B\t" + controller.Node() + "\tin 9 out 9 feature 0\n");

    EXPECT_EQ(Run({"list", "--all"}), cli::EXIT_OK);
    std::vector<std::string> lines;
    std::istringstream listed(out.str());
    for (std::string line; std::getline(listed, line);)
        lines.push_back(line);
    EXPECT_THAT(lines, ElementsAre(HasSubstr("1\tUSB Keyboard  VID 046D:C31C\t/dev/hidraw"),
                                   HasSubstr("2\tMount controller ZK-0001")));
}

TEST_F(CliOnKernel, SendPutsTheTextOnTheNodeAndPrintsTheAnswerUpToItsCarriageReturn) {
    kernel.Plug(Keyboard);
    mocked::Hidraw& controller = kernel.Plug(Controller);
    // The controller answers once the whole command has reached its node.
    answerer = std::thread([&controller] {
        for (int i = 0; i < 30000 && controller.Written().empty(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // The report starts with the text kind 0x06; the carriage return ends the answer, and the
        // zeros after it are not printed.
        controller.Push({0x06, 'O', 'K', ' ', '1', 0x0D, 0, 0});
    });
    EXPECT_EQ(Run({"send", "VER", "--cr", "--wait", "30"}), cli::EXIT_OK);
    EXPECT_EQ(out.str(), "OK 1\n");
    EXPECT_EQ(err.str(), "");
    // The leading 0 is hidraw's report number for a device without numbered reports. Then come the
    // text kind 0x06, the length 4 (three letters and the carriage return), the text, and zeros up
    // to the nine bytes the list shows as "out 9".
    EXPECT_THAT(controller.Written(), ElementsAre(Bytes{0, 0x06, 4, 'V', 'E', 'R', 0x0D, 0, 0}));
}

} // namespace
