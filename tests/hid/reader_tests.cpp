// The report reader on the simulated bus with the Qt hand-off: when it opens, reads, delivers and ends.
#include "hid_sim.h"
#include "hid_thread.h"
#include "qt_main_thread_dispatcher.h"

#include <QTest>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <gmock/gmock.h>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace hid {
namespace {

using sim::DeviceSpec;
using sim::Faults;
using sim::SimBus;
using sim::SimDevice;

// An upper limit only: each wait ends as soon as its condition holds, so just a failing test takes
// this long.
constexpr int WaitLimitMs = 20000;

// Holds the ID and data by value, so they stay valid after the callback returns. The sender is
// kept only to compare its address.
struct Delivery {
    const void* sender;
    std::uint8_t reportID;
    THidData data;
};

// A reader blocks on its own thread and passes each report to the main thread through the
// dispatcher. The tests therefore have to keep the Qt event loop running, which QTest::qWaitFor
// does while it waits. Deliveries are recorded and checked on the main thread, so the vector needs
// no lock.
class ReaderTest : public ::testing::Test {
protected:
    // The data size counts the report ID byte, so the default of 9 matches the input length of the
    // fixture's device.
    std::shared_ptr<THidThread> MakeReader(const std::string& path, int dataSize = 9) {
        auto reader = THidThread::Create(bus, dispatcher);
        reader->DataSize = dataSize;
        reader->SetDevicePath(path);
        reader->SetOnHidData([this](const void* sender, std::uint8_t id, const THidData& data) {
            // Recorded before the hook runs, so a delivery whose hook throws is still counted.
            deliveries.push_back({sender, id, data});
            if (onDelivery)
                onDelivery();
        });
        return reader;
    }

    // Starts the reader and keeps only a weak reference, as its connection does.
    std::weak_ptr<THidThread> Started(std::shared_ptr<THidThread> reader) {
        // The parameter is the last strong reference when the caller passes a temporary or moves
        // its pointer in. It goes when this function returns, so from then on the running reader
        // has to keep itself alive.
        reader->Start();
        return reader;
    }

    static bool Ended(const std::weak_ptr<THidThread>& reader) {
        // The weak reference expires once the reader has let go of itself. This works only while
        // the test holds no shared_ptr to it. Hand-offs waiting for the main thread are carried
        // out during the wait.
        return QTest::qWaitFor([&] { return reader.expired(); }, WaitLimitMs);
    }

    // A blocked read shows that the reader has opened the device and is waiting for input. It
    // watches the device member, so a test that uses another device must assign it first.
    void AwaitBlockedRead() {
        ASSERT_TRUE(QTest::qWaitFor([&] { return device->BlockedReads() == 1; }, WaitLimitMs));
    }

    // Without taking calls on the main thread: waits until the reader waits in the hand-off.
    void AwaitPendingHandOff() {
        // Sleeps instead of using qWaitFor, which would process events and so carry out the very
        // call that is meant to stay pending.
        for (int i = 0; i < WaitLimitMs && dispatcher->PendingCalls() == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_EQ(dispatcher->PendingCalls(), 1u);
    }

    std::shared_ptr<SimBus> bus = std::make_shared<SimBus>();
    std::shared_ptr<SimDevice> device = bus->AddDevice({.path = "sim:/mount", .inputReportLength = 9});
    std::shared_ptr<QtMainThreadDispatcher> dispatcher = std::make_shared<QtMainThreadDispatcher>();
    std::vector<Delivery> deliveries;
    std::function<void()> onDelivery;
};

struct NoOpenRow {
    const char* name;
    std::string path;
    Faults faults;
};

// GoogleTest finds this through the row's namespace and prints the name in place of the raw bytes
// of the row.
void PrintTo(const NoOpenRow& row, std::ostream* out) {
    *out << row.name;
}

class NoOpenTest : public ReaderTest, public ::testing::WithParamInterface<NoOpenRow> {};

TEST_P(NoOpenTest, EndsAtOnceDeliveringNothing) {
    // Set before the reader starts, because the open happens once it runs.
    device->SetFaults(GetParam().faults);
    const auto reader = Started(MakeReader(GetParam().path));
    EXPECT_TRUE(Ended(reader));
    // Pushed after the reader ended: nothing may pick it up, and processing events would run a
    // call that had been queued all the same.
    device->PushInput({0, 1});
    QCoreApplication::processEvents();
    EXPECT_TRUE(deliveries.empty());
    EXPECT_EQ(device->OpenHandles(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Reader, NoOpenTest,
                         ::testing::Values(NoOpenRow{"EmptyPath", "", {}},
                                           NoOpenRow{"UnknownPath", "sim:/none", {}},
                                           NoOpenRow{"CannotBeOpened", "sim:/mount", {.readOpen = true}}),
                         [](const auto& info) { return std::string(info.param.name); });

struct FramingRow {
    const char* name;
    // Used both as the simulated device's input length and as the reader's data size.
    std::uint16_t inputLength;
    std::vector<std::uint8_t> report;
    std::uint8_t reportID;
    THidData data;
};

void PrintTo(const FramingRow& row, std::ostream* out) {
    *out << row.name;
}

class FramingTest : public ReaderTest, public ::testing::WithParamInterface<FramingRow> {};

TEST_P(FramingTest, TakesTheReportIDAndTheNineBytesAfterIt) {
    const FramingRow& row = GetParam();
    // Replaces the fixture's device, so that AwaitBlockedRead and the push below act on the one
    // this reader opened.
    device = bus->AddDevice({.path = "sim:/framing", .inputReportLength = row.inputLength});
    const auto reader = Started(MakeReader(device->Path(), row.inputLength));
    AwaitBlockedRead();
    device->PushInput(row.report);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !deliveries.empty(); }, WaitLimitMs));
    EXPECT_EQ(deliveries[0].sender, reader.lock().get());
    EXPECT_EQ(deliveries[0].reportID, row.reportID);
    EXPECT_EQ(deliveries[0].data, row.data);
}

// The data after the ID is cut or padded with zeros to nine bytes. NineBytes has eight and gets
// one zero, SixtyFiveBytes loses 10 to 13, and ShortReportPadded keeps 0xAA and 0xBB followed by
// seven zeros.
INSTANTIATE_TEST_SUITE_P(
    Reader, FramingTest,
    ::testing::Values(
        FramingRow{"NineBytes", 9, {0, 1, 2, 3, 4, 5, 6, 7, 8}, 0, {1, 2, 3, 4, 5, 6, 7, 8, 0}},
        FramingRow{"TenBytes", 10, {4, 1, 2, 3, 4, 5, 6, 7, 8, 9}, 4, {1, 2, 3, 4, 5, 6, 7, 8, 9}},
        FramingRow{"SixtyFiveBytes",
                   65,
                   {2, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13},
                   2,
                   {1, 2, 3, 4, 5, 6, 7, 8, 9}},
        FramingRow{"ShortReportPadded", 9, {3, 0xAA, 0xBB}, 3, {0xAA, 0xBB, 0, 0, 0, 0, 0, 0, 0}}),
    [](const auto& info) { return std::string(info.param.name); });

// The second and third reports can arrive while the first is still being handed over, so none may
// be lost or overtake another.
TEST_F(ReaderTest, DeliversEveryReportInOrderUntilTheDeviceGoes) {
    const auto reader = Started(MakeReader(device->Path()));
    AwaitBlockedRead();
    device->PushInput({0, 1});
    device->PushInput({0, 2});
    device->PushInput({0, 3});
    ASSERT_TRUE(QTest::qWaitFor([&] { return deliveries.size() == 3; }, WaitLimitMs));
    EXPECT_EQ(deliveries[2].data[0], 3);

    // Removing the device makes the waiting read fail, which is how a reader ends without GoAway.
    bus->RemoveDevice(device->Path());
    EXPECT_TRUE(Ended(reader));
    EXPECT_EQ(device->OpenHandles(), 0u);
}

TEST_F(ReaderTest, GoAwayBeforeTheFirstReadEndsWithoutReading) {
    auto reader = MakeReader(device->Path());
    // Called before Start, so the request has to be remembered and starting must not clear it.
    reader->GoAway();
    const auto started = Started(std::move(reader));
    // A reader that started a read would wait for a report that never comes.
    EXPECT_TRUE(Ended(started));
    EXPECT_EQ(device->OpenHandles(), 0u);
}

TEST_F(ReaderTest, GoAwayWhileWaitingDropsTheNextReport) {
    const auto reader = Started(MakeReader(device->Path()));
    AwaitBlockedRead();
    {
        // The strong reference is confined to this block. Held any longer, it would keep the weak
        // reference from expiring and Ended would time out.
        const auto running = reader.lock();
        ASSERT_TRUE(running);
        running->GoAway();
    }
    // Lets the blocked read return, after which the reader has to notice the request and drop the
    // report it just got.
    device->PushInput({0, 1});
    EXPECT_TRUE(Ended(reader));
    QCoreApplication::processEvents();
    EXPECT_TRUE(deliveries.empty());
    EXPECT_EQ(device->OpenHandles(), 0u);
}

TEST_F(ReaderTest, GoAwayDuringAHandOffDeliversThatReportOnly) {
    const auto reader = Started(MakeReader(device->Path()));
    // Runs inside the handler on the main thread while the reader waits for that handler to
    // return. GoAway must therefore not wait for the reader, or both would stand still.
    onDelivery = [&] {
        if (auto running = reader.lock())
            running->GoAway();
    };
    AwaitBlockedRead();
    device->PushInput({0, 1});
    // Already queued when the first hand-off finishes, so only the check for GoAway keeps it from
    // being delivered.
    device->PushInput({0, 2});
    EXPECT_TRUE(Ended(reader));
    ASSERT_EQ(deliveries.size(), 1u);
    EXPECT_EQ(deliveries[0].data[0], 1);
}

// The exception leaves the handler on the main thread and is handed back to the reader, which ends
// because of it. It must neither reach the event loop nor end the program.
TEST_F(ReaderTest, FailingHandlerEndsTheReaderQuietly) {
    const auto reader = Started(MakeReader(device->Path()));
    onDelivery = [] { throw std::runtime_error("log file cannot be written"); };
    AwaitBlockedRead();
    device->PushInput({0, 1});
    device->PushInput({0, 2});
    EXPECT_TRUE(Ended(reader));
    EXPECT_EQ(deliveries.size(), 1u);
    EXPECT_EQ(device->OpenHandles(), 0u);
}

TEST_F(ReaderTest, ClosedMainThreadReleasesAWaitingHandOff) {
    const auto reader = Started(MakeReader(device->Path()));
    AwaitBlockedRead();
    device->PushInput({0, 1});
    AwaitPendingHandOff();
    // The main thread has taken no calls since the report came, so closing the dispatcher is what
    // frees the reader.
    dispatcher->Close();
    EXPECT_TRUE(Ended(reader));
    // An event for the abandoned call may still be queued. Processing it now must not run the
    // handler.
    QCoreApplication::processEvents();
    EXPECT_TRUE(deliveries.empty());
}

TEST_F(ReaderTest, HandOffRunsOnTheMainThreadAndHandsBackItsError) {
    const std::thread::id mainThread = std::this_thread::get_id();
    std::thread::id ranOn;
    std::string error;
    // Tells the main thread that the worker is done. The other two variables are read only after
    // the join, so they need no protection.
    std::atomic<bool> finished = false;
    std::thread worker([&] {
        try {
            dispatcher->RunOnMainThread([&] {
                ranOn = std::this_thread::get_id();
                throw std::runtime_error("handler failed");
            });
        } catch (const std::runtime_error& e) {
            error = e.what();
        }
        finished = true;
    });
    // The wait has to come before the join: it processes the event that carries out the call.
    // Joining first would block the main thread while the worker waits for it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished.load(); }, WaitLimitMs));
    worker.join();
    EXPECT_EQ(ranOn, mainThread);
    EXPECT_EQ(error, "handler failed");
}

// A report whose read returns fewer bytes than the one before (numbered reports of different lengths) must
// not carry the earlier report's bytes.
class ShrinkingReports : public HidOs {
    class Handle : public HidHandle {
    public:
        bool GetAttributes(HidAttributes&) override { return false; }
        bool GetProductString(std::string&) override { return false; }
        bool GetSerialNumberString(std::string&) override { return false; }
        // No lengths are offered, so the reader has to work from the DataSize it was given.
        bool GetCaps(HidCaps&) override { return false; }
        long Write(const std::uint8_t*, std::size_t) override { return -1; }
        long Read(std::uint8_t* buffer, std::size_t length) override {
            static const std::vector<std::vector<std::uint8_t>> reports{{1, 1, 2, 3, 4, 5, 6, 7, 8, 9},
                                                                        {2, 0xAB}};
            // The third read fails and so ends the reader. The position belongs to the handle, so
            // each open starts again with the first report.
            if (next_ == reports.size())
                return -1;
            const auto& report = reports[next_++];
            const std::size_t count = std::min(length, report.size());
            std::copy_n(report.begin(), count, buffer);
            return static_cast<long>(count);
        }

    private:
        std::size_t next_ = 0;
    };

public:
    // Never needed here: the reader opens its device by path without enumerating.
    std::unique_ptr<HidDeviceInfoSet> Enumerate() override { return nullptr; }
    std::unique_ptr<HidHandle> Open(const std::string&, OpenMode) override {
        return std::make_unique<Handle>();
    }
};

TEST_F(ReaderTest, ShorterReportLeavesNoBytesOfTheOneBefore) {
    // Built by hand because MakeReader ties its reader to the simulated bus.
    auto reader = THidThread::Create(std::make_shared<ShrinkingReports>(), dispatcher);
    reader->DataSize = 10;
    reader->SetDevicePath("numbered");
    reader->SetOnHidData([this](const void* sender, std::uint8_t id, const THidData& data) {
        deliveries.push_back({sender, id, data});
    });
    const auto started = Started(std::move(reader));
    EXPECT_TRUE(Ended(started));
    ASSERT_EQ(deliveries.size(), 2u);
    EXPECT_EQ(deliveries[0].data, (THidData{1, 2, 3, 4, 5, 6, 7, 8, 9}));
    EXPECT_EQ(deliveries[1].reportID, 2);
    // Bytes left from the first report would show as 3 to 9 after the 0xAB. Zeros are expected in
    // all eight places.
    EXPECT_EQ(deliveries[1].data, (THidData{0xAB, 0, 0, 0, 0, 0, 0, 0, 0}));
}

// The program ends while readers are still at work: one blocked in a read, one waiting in a hand-off that
// the main thread never takes up. The process must still exit cleanly; its exit is what this test checks,
// in a process of its own, so that the hand-off left waiting never reaches another test.
TEST_F(ReaderTest, ProgramEndsWhileReadersAreStillAtWork) {
#ifdef ZK_UNDER_EMULATOR
    // qemu-user cannot start the test program again by its path (there is no binfmt handler for it): the
    // child is a fork of this process instead, the reader threads of the fixture left behind in the parent.
    GTEST_FLAG_SET(death_test_style, "fast");
#else
    GTEST_FLAG_SET(death_test_style, "threadsafe"); // the child runs this test alone, from a fresh start
#endif
    // The exit code tells what went wrong: 2 or 3 means a handler ran, 4 that the readers did not
    // both block in time, 5 that no hand-off came to wait. The polling loop sleeps so that the
    // main thread never takes the pending call. std::exit runs the destructors of static objects
    // but not those of locals, so both readers are still at work during that clean-up.
    EXPECT_EXIT(
        {
            const auto shared = QtMainThreadDispatcher::Instance();
            const auto other = bus->AddDevice({.path = "sim:/other"});
            auto blocked = THidThread::Create(bus, shared);
            blocked->DataSize = 9;
            blocked->SetDevicePath(other->Path());
            blocked->SetOnHidData([](const void*, std::uint8_t, const THidData&) { std::_Exit(2); });
            blocked->Start();

            auto handing = THidThread::Create(bus, shared);
            handing->DataSize = 9;
            handing->SetDevicePath(device->Path());
            handing->SetOnHidData([](const void*, std::uint8_t, const THidData&) { std::_Exit(3); });
            handing->Start();
            handing.reset();
            // Both readers blocked before the report comes: from then on the main thread takes no calls.
            if (!QTest::qWaitFor([&] { return device->BlockedReads() == 1 && other->BlockedReads() == 1; },
                                 WaitLimitMs))
                std::_Exit(4);
            device->PushInput({0, 1});
            for (int i = 0; i < WaitLimitMs && shared->PendingCalls() == 0; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            if (shared->PendingCalls() != 1u)
                std::_Exit(5);
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

} // namespace
} // namespace hid
