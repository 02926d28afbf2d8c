// The device-change watch: which messages rescan the table and when OnDeviceChange fires, and how changes
// from the backend (its descriptor or its sink, on any thread) reach the main thread.
#include "hid_device.h"
#include "hid_devices.h"
#include "hid_sim.h"

#include <QObject>
#include <QTest>
#include <atomic>
#include <fcntl.h>
#include <gmock/gmock.h>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace hid {
namespace {

using sim::SimBus;

// A ceiling, not a delay: qWaitFor returns as soon as its condition holds, so a passing test
// rarely comes near it.
constexpr int WaitLimitMs = 20000;

// The simulated bus, counting enumerations and where they ran, with an optional change descriptor (a
// pipe: one byte per change) and a sink the test can call from any thread.
class WatchedBus : public HidOs {
public:
    // Without a descriptor both pipe ends stay -1, and DeviceChangeFd then answers -1. The pipe is
    // non-blocking so that reading it while empty returns at once instead of hanging the thread
    // that reads.
    explicit WatchedBus(bool withDescriptor) {
        if (withDescriptor && pipe2(pipe_, O_NONBLOCK | O_CLOEXEC) != 0)
            throw std::runtime_error("pipe failed");
    }
    ~WatchedBus() override {
        for (int fd : pipe_)
            if (fd >= 0)
                close(fd);
    }

    std::unique_ptr<HidDeviceInfoSet> Enumerate() override {
        ++enumerations;
        // Sticky: one enumeration on another thread keeps the flag set, however many follow on the
        // main thread.
        enumeratedOffMain = enumeratedOffMain || std::this_thread::get_id() != mainThread;
        return bus->Enumerate();
    }
    std::unique_ptr<HidHandle> Open(const std::string& path, OpenMode mode) override {
        return bus->Open(path, mode);
    }
    int DeviceChangeFd() override { return pipe_[0]; }
    // Takes at most 16 changes per call; further bytes stay in the pipe for the next one. Two
    // bytes waiting give 2, while an empty pipe makes read fail and gives 0.
    int ReadDeviceChanges() override {
        char bytes[16];
        const ssize_t n = read(pipe_[0], bytes, sizeof bytes);
        return n > 0 ? static_cast<int>(n) : 0;
    }
    // The sink is kept here for CallSink and also handed to the simulated bus, so plugging a
    // device there reaches the same callback. The copy has to come before the move, which may
    // leave newSink empty.
    void SetDeviceChangeSink(std::function<void()> newSink) override {
        std::lock_guard lock(mutex);
        sink = newSink;
        bus->SetDeviceChangeSink(std::move(newSink));
    }

    void ReportChangesOnDescriptor(int changes) {
        const std::string bytes(static_cast<std::size_t>(changes), 'c');
        ASSERT_EQ(write(pipe_[1], bytes.data(), bytes.size()), changes);
    }
    // The sink is copied under the lock but called after it is released: a callback that set a new
    // sink would otherwise deadlock on this non-recursive mutex.
    void CallSink() {
        std::function<void()> current;
        {
            std::lock_guard lock(mutex);
            current = sink;
        }
        if (current)
            current();
    }

    const std::shared_ptr<SimBus> bus = std::make_shared<SimBus>();
    std::atomic<int> enumerations = 0;
    std::atomic<bool> enumeratedOffMain = false;

private:
    // Taken from the constructing thread, so the bus must be built on the main thread for
    // enumeratedOffMain to mean anything.
    const std::thread::id mainThread = std::this_thread::get_id();
    int pipe_[2] = {-1, -1};
    std::mutex mutex;
    std::function<void()> sink;
};

// Installing inside the initializer of os puts the bus in place before table is constructed, since
// members are initialized in declaration order.
std::shared_ptr<WatchedBus> Installed(std::shared_ptr<WatchedBus> os) {
    SetHidOs(os);
    return os;
}

class WatchTest : public ::testing::Test {
protected:
    explicit WatchTest(bool withDescriptor = false)
        : os(Installed(std::make_shared<WatchedBus>(withDescriptor))) {
        os->bus->AddDevice({.path = "sim:/a"});
        os->bus->AddDevice({.path = "sim:/b"});
        // The table learns its two devices before the handler is set, so fired starts at 0;
        // resetting enumerations below leaves only the scans a test causes itself.
        table->CheckHidDevices();
        QCoreApplication::processEvents(); // the messages of the two plugs above
        table->SetOnDeviceChange([this](const void* sender) {
            EXPECT_EQ(sender, table);
            ++fired;
        });
        os->enumerations = 0;
    }
    ~WatchTest() override { SetHidOs(nullptr); }

    // Lets every posted message run, then returns how often OnDeviceChange fired.
    int FiredAfterMessages() {
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        return fired;
    }

    std::shared_ptr<WatchedBus> os;
    QObject owner;
    THidDevices* table = new THidDevices(&owner);
    int fired = 0;
};

// What to do to the bus, the message to hand over and what must follow. result is both the
// expected return value and whether the handler fires once; count is the table's size afterwards.
struct MessageRow {
    const char* name;
    TMessage message;
    std::function<void(SimBus&)> change;
    bool handlerSet;
    bool result;
    int enumerations;
    int count;
};

void PrintTo(const MessageRow& row, std::ostream* out) {
    *out << row.name;
}

class MessageTest : public WatchTest, public ::testing::WithParamInterface<MessageRow> {};

// The message is handed straight to CheckDeviceChange without running the event loop, so messages
// still queued from the change itself cannot add to the counts.
TEST_P(MessageTest, RescansTenTimesAndFiresOnlyWhenTheDevicesChanged) {
    const MessageRow& row = GetParam();
    if (!row.handlerSet)
        table->SetOnDeviceChange(nullptr);
    row.change(*os->bus);

    EXPECT_EQ(table->CheckDeviceChange(row.message), row.result);
    EXPECT_EQ(fired, row.result ? 1 : 0);
    EXPECT_EQ(os->enumerations, row.enumerations);
    EXPECT_EQ(table->GetNumberOfHidDevices(), row.count);
}

const TMessage DevNodesChanged{WM_DEVICECHANGE, DBT_DEVNODES_CHANGED, 0, 0};
void Add(SimBus& bus) {
    bus.AddDevice({.path = "sim:/new"});
}

// Each row starts from sim:/a and sim:/b. The last two rows expect 2 although a third device is
// plugged in, because without a rescan the table keeps its old list.
INSTANTIATE_TEST_SUITE_P(
    Watch, MessageTest,
    ::testing::Values(MessageRow{"DeviceAdded", DevNodesChanged, Add, true, true, 10, 3},
                      MessageRow{"DeviceRemoved", DevNodesChanged,
                                 [](SimBus& bus) { bus.RemoveDevice("sim:/a"); }, true, true, 10, 1},
                      MessageRow{"DeviceReplaced", DevNodesChanged,
                                 [](SimBus& bus) {
                                     // One device goes and one comes, so the count stays 2 and yet
                                     // the handler must fire: comparing counts alone would miss
                                     // this.
                                     bus.RemoveDevice("sim:/a");
                                     Add(bus);
                                 },
                                 true, true, 10, 2},
                      MessageRow{"NoHandler", DevNodesChanged, Add, false, false, 10, 3},
                      MessageRow{"EnumerationFails", DevNodesChanged,
                                 [](SimBus& bus) { bus.SetDetailFailureAt(0); }, true, true, 10, 0},
                      MessageRow{"OtherEventCode", {WM_DEVICECHANGE, 0x8000, 0, 0}, Add, true, false, 0, 2},
                      MessageRow{
                          "OtherMessage", {0x0018, DBT_DEVNODES_CHANGED, 0, 0}, Add, true, false, 0, 2}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(WatchTest, PluggingFiresOncePerMessageAndUnpluggingDisconnects) {
    auto* connection = new THidDevice(&owner);
    connection->SetHidDevices(table);
    connection->Connect(2);
    EXPECT_EQ(FiredAfterMessages(), 0);

    os->bus->AddDevice({.path = "sim:/c"});
    ASSERT_TRUE(QTest::qWaitFor([&] { return fired == 1; }, WaitLimitMs));
    EXPECT_EQ(os->enumerations, 10);
    EXPECT_EQ(table->GetNumberOfHidDevices(), 3);

    os->bus->RemoveDevice("sim:/b");
    // Both figures run on from the plug above: one more event makes 2, and ten more scans make 20.
    EXPECT_EQ(FiredAfterMessages(), 2);
    EXPECT_EQ(os->enumerations, 20);
    EXPECT_FALSE(connection->GetConnected());
}

class DescriptorWatchTest : public WatchTest {
protected:
    DescriptorWatchTest() : WatchTest(true) {}
};

TEST_F(DescriptorWatchTest, EveryCountedChangeIsOneMessage) {
    // This detaches the inner bus only; the sink held by WatchedBus stays. Plugging sim:/c is
    // therefore silent, and the two bytes written next account for all 20 scans, ten per message.
    os->bus->SetDeviceChangeSink(nullptr); // only the descriptor speaks here
    os->bus->AddDevice({.path = "sim:/c"});
    os->ReportChangesOnDescriptor(2);
    ASSERT_TRUE(QTest::qWaitFor([&] { return os->enumerations == 20; }, WaitLimitMs));
    EXPECT_EQ(FiredAfterMessages(), 1) << "the second message finds the count unchanged";
}

TEST_F(WatchTest, ChangeReportedOnAnotherThreadIsHandledOnTheMainThread) {
    // Joining first means both sink calls have returned before the main thread runs its event
    // loop, where the 2 x 10 scans are then expected.
    std::thread([&] {
        os->CallSink();
        os->CallSink();
    }).join();
    ASSERT_TRUE(QTest::qWaitFor([&] { return os->enumerations == 20; }, WaitLimitMs));
    EXPECT_FALSE(os->enumeratedOffMain);

    // The sink is called once more after the table is deleted; the count staying at 20 shows that
    // no late change starts a scan.
    delete table;
    std::thread([&] { os->CallSink(); }).join();
    QCoreApplication::processEvents();
    EXPECT_EQ(os->enumerations, 20) << "a table that has gone hears of no change";
}

} // namespace
} // namespace hid
