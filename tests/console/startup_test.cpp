// Start-up of the console: the configuration it finds or creates, an error during start-up, the end of the
// program, and the program's own --help and --version.
#include "control_timer.h"
#include "dev_int.h"
#include "error_guard.h"
#include "hal.h"
#include "hid_device.h"
#include "hid_devices.h"
#include "hid_sim.h"
#include "params.h"
#include "plot.h"
#include "temp_env.h"

#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QLineEdit>
#include <QProcess>
#include <QProcessEnvironment>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <functional>
#include <gmock/gmock.h>
#include <memory>

namespace {

using ::testing::HasSubstr;
using testsupport::readFile;
using testsupport::writeFile;

// Builds the real console window in the test process from a chosen command line and checks what
// start-up leaves behind: the configuration file, the global state, the device table, the
// connection and the reported errors. SetUp installs a simulated bus and a presenter that collects
// error messages in shown. A test may then swap the bus or prepare files before Start sets the
// command line and constructs the window, whose constructor runs the start-up. TearDown undoes
// this in reverse order. The --help and --version test instead runs the built program as a child
// process.
class Startup : public ::testing::Test {
protected:
    void SetUp() override {
        // An empty simulated bus: start-up never reaches the machine's own devices.
        hid::SetHidOs(std::make_shared<hid::sim::SimBus>());
        // The standard presenter opens a modal box, which would block a test; this one records the
        // text. The old presenter is kept so that TearDown can put it back.
        previous = hal::SetErrorPresenter([this](const std::string& message) { shown.push_back(message); });
    }
    void TearDown() override {
        // The window goes first, while the bus and the presenter it may still use are in place.
        // The presenter captures this fixture, so it must be replaced before the fixture dies.
        console.reset();
        hal::SetErrorPresenter(previous);
        hid::SetHidOs(nullptr);
    }

    // Takes the options alone and puts the program name in front, as in argv. The command line has
    // to be set before the window is constructed, because start-up reads its -i option from there.
    void Start(std::vector<std::string> args) {
        args.insert(args.begin(), "zenitrak-console");
        params::SetCommandLine(std::move(args));
        console = std::make_unique<hal::Tdev_int>();
    }

    // Declared first, so the temporary environment is set up before the other members and outlives
    // them.
    testsupport::TempEnv env;
    std::vector<std::string> shown;
    hal::ErrorPresenter previous;
    std::unique_ptr<hal::Tdev_int> console;
};

TEST_F(Startup, WithoutAFileWritesTheDefaults) {
    Start({});
    EXPECT_THAT(shown, ::testing::IsEmpty());
    EXPECT_EQ(readFile(env.dir() / "home" / ".config" / "Zenitrak" / "zenitrak.ini"),
              "[params]\r\nUSB_Vendor_ID = $04D8\r\n");
    // The file's "$" marks a hexadecimal number: "$04D8" reads back as 0x04D8, which is 1240.
    EXPECT_EQ(params::GET_IPARAM("USB_Vendor_ID"), 0x04D8);
    EXPECT_EQ(hal::DEV_INT, console.get());
}

TEST_F(Startup, AnotherVendorInTheFileIsLoadedAndKept) {
    const std::string file = "[params]\r\nUSB_Vendor_ID = $1A86\r\n";
    writeFile(env.dir() / "mine.ini", file);
    // The path follows -i within the same argument, with no space between.
    Start({"-i" + (env.dir() / "mine.ini").string()});
    EXPECT_THAT(shown, ::testing::IsEmpty());
    EXPECT_EQ(params::GET_PARAM("USB_Vendor_ID"), "$1A86");
    EXPECT_EQ(params::GET_IPARAM("USB_Vendor_ID"), 0x1A86);
    // Byte for byte the same: start-up writes defaults for an absent file but does not rewrite one
    // it could read.
    EXPECT_EQ(readFile(env.dir() / "mine.ini"), file);
}

TEST_F(Startup, SetsTheConsoleState) {
    // Non-zero values beforehand, so that a zero afterwards proves start-up wrote it.
    hal::FULLSTOP = hal::AN_OFFS = 7;
    hal::PREV_RA = hal::PREV_DE = hal::COUNT_RA = hal::COUNT_DE = 9;
    hal::C_AN_OUT1_R = hal::C_AN_OUT2_R = 5;
    hal::CNT_RA = 3; // start-up leaves it alone
    // These two are not reset; start-up copies them into the edit fields, so 12 and 255 must
    // appear there as text.
    hal::AN_OUT1_R = 12;
    hal::AN_OUT2_R = 255;
    Start({});
    EXPECT_EQ(hal::FULLSTOP, 0);
    EXPECT_EQ(hal::AN_OFFS, 0);
    EXPECT_EQ(hal::C_AN_OUT1_R, 0);
    EXPECT_EQ(hal::C_AN_OUT2_R, 0);
    EXPECT_EQ(hal::PREV_RA, 0);
    EXPECT_EQ(hal::PREV_DE, 0);
    EXPECT_EQ(hal::COUNT_RA, 0);
    EXPECT_EQ(hal::COUNT_DE, 0);
    EXPECT_EQ(hal::CNT_RA, 3);
    EXPECT_THAT(hal::CONN_B, ::testing::ElementsAre("Connect", "Disconnect"));
    EXPECT_EQ(console->B_connect->text(), "Connect");
    EXPECT_EQ(console->AnOut1_R->text(), "12");
    EXPECT_EQ(console->AnOut2_R->text(), "255");
}

TEST_F(Startup, AFailingStepIsShownAndTheWindowStillExists) {
    // A given location gets no folder created, so the fresh file cannot be written there.
    const auto missing = env.dir() / "missing" / "zenitrak.ini";
    Start({"-i" + missing.string()});
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_THAT(shown[0], HasSubstr(missing.string()));
    // The error was presented rather than thrown out of the constructor, so the window is complete
    // enough to be registered and shown.
    ASSERT_EQ(hal::DEV_INT, console.get());
    // The steps before the failing one are done.
    EXPECT_EQ(console->B_connect->text(), "Connect");
    EXPECT_TRUE(console->Timer1->isActive());
    ASSERT_NE(console->HidDevices1, nullptr);
    // Used as a truth value, this tells whether a change handler is set; a full start-up sets it,
    // as CreatesTheDeviceTableAndTheConnectionAndScansOnce checks.
    EXPECT_FALSE(console->HidDevices1->OnDeviceChange()); // the last step was not reached
    console->show();
    EXPECT_TRUE(console->isVisible());
}

// A bus whose device-change watch cannot be set up: making the device table fails, the first step of
// start-up, so neither the table nor the connection exists.
class BusWithoutWatch : public hid::sim::SimBus {
public:
    // The text thrown here is what the test below expects to find in shown.
    void SetDeviceChangeSink(std::function<void()>) override {
        throw hid::EUSBException("No device-change watch");
    }
};

TEST_F(Startup, AStartUpStoppedBeforeTheDeviceTableLeavesHandlersThatShowAnError) {
    // Replaces the bus from SetUp; this has to happen before Start, since the window's constructor
    // already asks the bus for the watch.
    hid::SetHidOs(std::make_shared<BusWithoutWatch>());
    Start({});
    ASSERT_EQ(shown, std::vector<std::string>{"No device-change watch"});
    ASSERT_EQ(console->HidDevices1, nullptr);
    ASSERT_EQ(console->HidDevice1, nullptr);
    EXPECT_FALSE(console->Timer1->isActive()); // a later step

    struct Handler {
        const char* what;
        std::function<void()> run;
        const char* error;
    };
    // Each entry pairs a user action or event with the first error it must show. Both pointers are
    // null here, so a handler that used one unchecked would crash the test instead.
    const std::vector<Handler> handlers = {
        {"activation",
         [&] {
             QEvent activate(QEvent::WindowActivate);
             QApplication::sendEvent(console.get(), &activate);
         },
         "The device table does not exist."},
        {"Scan USB", [&] { console->Button3->click(); }, "The device table does not exist."},
        {"Connect", [&] { console->B_connect->click(); }, "The connection does not exist."},
        {"send",
         [&] {
             console->Edit2->setText("AT");
             console->Button1->click();
         },
         "The connection does not exist."},
        {"control timer",
         [&] {
             const std::size_t before = shown.size();
             console->Timer1->start();
             // The timer fires only while events are processed, which qWaitFor does until an error
             // arrives or 20 seconds pass.
             ASSERT_TRUE(QTest::qWaitFor([&] { return shown.size() > before; }, 20000));
             console->Timer1->stop();
         },
         "The connection does not exist."},
    };
    for (const Handler& handler : handlers) {
        // Emptied for each handler, so that the first message belongs to this one. Only the first
        // is compared because the timer may tick more than once before it is stopped.
        shown.clear();
        handler.run();
        ASSERT_FALSE(shown.empty()) << handler.what;
        EXPECT_EQ(shown.front(), handler.error) << handler.what;
    }
}

TEST_F(Startup, AFileThatCannotBeOpenedIsShownAndKeptAndTheDefaultsRun) {
    // A link that points at itself cannot be opened, whoever runs the test.
    const auto file = env.dir() / "mine.ini";
    // Opening it fails with a link loop even for root, whom missing read permission would not
    // stop.
    std::filesystem::create_symlink(file, file);
    Start({"-i" + file.string()});
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_THAT(shown[0], HasSubstr("cannot open \"" + file.string() + "\""));
    EXPECT_EQ(params::GET_IPARAM("USB_Vendor_ID"), 0x04D8);
    EXPECT_TRUE(std::filesystem::is_symlink(file));
    // symlink_status looks at the link itself. Following it would run into the loop, and a link
    // renamed to mine.old would not be recognised.
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(env.dir() / "mine.old")));
}

TEST_F(Startup, CreatesTheDeviceTableAndTheConnectionAndScansOnce) {
    auto bus = std::make_shared<hid::sim::SimBus>();
    hid::SetHidOs(bus);
    // Two devices with the same vendor and product must still count as two. They are on the bus
    // before Start, so the scan during start-up finds them.
    bus->AddDevice({.vendorId = 0x04D8, .product = "Mount"});
    bus->AddDevice({.vendorId = 0x04D8, .product = "Mount"});
    Start({});
    ASSERT_NE(console->HidDevices1, nullptr);
    ASSERT_NE(console->HidDevice1, nullptr);
    // As Qt children of the window, both objects are deleted along with it.
    EXPECT_EQ(console->HidDevices1->parent(), console.get());
    EXPECT_EQ(console->HidDevice1->parent(), console.get());
    EXPECT_EQ(console->HidDevices1->GetNumberOfHidDevices(), 2);
    EXPECT_FALSE(console->HidDevice1->GetConnected());
    EXPECT_TRUE(console->HidDevices1->OnDeviceChange());
    // The list itself waits for the first activation.
    EXPECT_EQ(console->ComboBox1->count(), 0);
    EXPECT_THAT(shown, ::testing::IsEmpty());
}

TEST_F(Startup, ClosingTheConsoleEndsTheProgramWhileTheGraphIsShown) {
    Start({});
    auto graph = std::make_unique<plot::TForm1>();
    console->show();
    graph->show();
    // The application ends its event loop once the last window that counts has closed; that is decided
    // only while the loop runs.
    ASSERT_TRUE(QApplication::quitOnLastWindowClosed());
    QSignalSpy lastClosed(qApp, &QGuiApplication::lastWindowClosed);
    bool graphShownAfterClose = false;
    // With a zero delay this runs as soon as exec() has started the loop, which is when closing
    // the window can count as closing the last one.
    QTimer::singleShot(0, [&] {
        console->close();
        graphShownAfterClose = graph->isVisible();
        // Ends the loop in any case, so the test cannot hang if closing the console does not. The
        // proof is therefore the lastWindowClosed signal, not the return of exec().
        QCoreApplication::exit(0);
    });
    QApplication::exec();
    EXPECT_EQ(lastClosed.count(), 1);
    EXPECT_TRUE(graphShownAfterClose);
}

// One run of the program: its single argument and the pieces of text that its standard output must
// contain.
struct Invocation {
    const char* argument;
    std::vector<const char*> printed;
};

TEST_F(Startup, HelpAndVersionExitBeforeTheWindowSystemIsNeeded) {
#ifdef ZK_UNDER_EMULATOR
    GTEST_SKIP() << "QProcess cannot start a program under qemu-user (its clone flags are refused: "
                    "\"fork failure\"); zenitrak-console --help and --version run in the native suites";
#endif
    const Invocation cases[] = {
        {"--help", {"-c", "-d", "-i", "-l", "--help", "--version"}},
        {"--version", {"0.1.5"}},
    };
    for (const auto& call : cases) {
        SCOPED_TRACE(call.argument);
        QProcess program;
        auto environment = QProcessEnvironment::systemEnvironment();
        // A platform that does not exist: starting the window system would abort the program.
        environment.insert("QT_QPA_PLATFORM", "no-such-platform");
        program.setProcessEnvironment(environment);
        program.start(QStringLiteral(ZK_CONSOLE_BINARY), {QString::fromLatin1(call.argument)});
        // The -1 waits without a time limit; false then means the program did not start or run,
        // and errorString() tells why.
        ASSERT_TRUE(program.waitForFinished(-1)) << program.errorString().toStdString();
        // An abort in the window system would show up here as CrashExit.
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(program.exitCode(), 0);
        const std::string out = program.readAllStandardOutput().toStdString();
        for (const char* text : call.printed)
            EXPECT_THAT(out, HasSubstr(text));
    }
}

} // namespace
