// Thread priorities: our own worker threads go below the main thread that runs the control loop, and the
// main thread's request for more is granted where the system allows it (the tests run as root).
#include "hid_sim.h"
#include "hid_thread.h"
#include "qt_main_thread_dispatcher.h"
#include "thread_priority.h"

#include <QTest>
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <gmock/gmock.h>
#include <memory>
#include <optional>
#include <sched.h>
#include <sstream>
#include <string>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace hid {
namespace {

constexpr int WaitLimitMs = 20000;

struct ThreadNice {
    long tid;
    int nice;
};

// Every thread of this process with its niceness, as the kernel reports it (field 19 of its stat line).
std::vector<ThreadNice> ThreadsOfThisProcess() {
    std::vector<ThreadNice> threads;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream stat(task.path() / "stat");
        std::string line;
        std::getline(stat, line);
        const auto afterName = line.rfind(')');
        if (afterName == std::string::npos)
            continue;
        std::istringstream fields(line.substr(afterName + 2)); // from field 3, the state
        std::string field;
        for (int i = 3; i < 19 && fields >> field; ++i) {
        }
        int nice = 0;
        fields >> nice;
        threads.push_back({std::stol(task.path().filename().string()), nice});
    }
    return threads;
}

long MainThreadId() {
    return static_cast<long>(getpid());
}

// Nothing when the thread is gone.
std::optional<int> NicenessOf(long tid) {
    for (const ThreadNice& thread : ThreadsOfThisProcess())
        if (thread.tid == tid)
            return thread.nice;
    return std::nullopt;
}

TEST(ThreadPriority, AWorkerLowersOnlyItself) {
    const int main = ThisThreadNiceness();
    int worker = 0;
    int workerPolicy = -1;
    bool lowered = false;
    std::thread([&] {
        lowered = LowerThisThreadPriority();
        worker = ThisThreadNiceness();
        workerPolicy = sched_getscheduler(0);
    }).join();
    EXPECT_TRUE(lowered);
    EXPECT_EQ(worker, std::min(main + WORKER_NICE_STEPS, 19));
    // A batch thread never preempts the main thread when it wakes; the main thread keeps the normal policy.
    EXPECT_EQ(workerPolicy, SCHED_BATCH);
    EXPECT_EQ(sched_getscheduler(0), SCHED_OTHER);
    EXPECT_EQ(ThisThreadNiceness(), main);
    EXPECT_EQ(NicenessOf(MainThreadId()), main);
}

TEST(ThreadPriority, TheMainThreadIsRaisedWhereTheSystemAllowsAndLeftAsItWasElsewhere) {
    const int before = ThisThreadNiceness();
    if (RaiseThisThreadPriority())
        EXPECT_LT(ThisThreadNiceness(), before);
    else
        EXPECT_EQ(ThisThreadNiceness(), before);
    EXPECT_EQ(NicenessOf(MainThreadId()), ThisThreadNiceness());
}

// A control loop's thread (the CLI's drive and mount loops raise themselves first, as here) asks for a
// short time slice; only the slice changes, and only its own.
TEST(ThreadPriority, AControlLoopTakesAShortTimeSliceAndKeepsItsPriority) {
    const auto mainSlice = ThisThreadTimeSlice();
    struct Seen {
        std::chrono::microseconds sliceBefore{}, sliceAfter{};
        int niceBefore = 0, niceAfter = 0, policy = -1;
        bool granted = false;
    } seen;
    std::thread([&] {
        RaiseThisThreadPriority();
        seen.sliceBefore = ThisThreadTimeSlice();
        seen.niceBefore = ThisThreadNiceness();
        seen.granted = AskForShortTimeSlice();
        seen.sliceAfter = ThisThreadTimeSlice();
        seen.niceAfter = ThisThreadNiceness();
        seen.policy = sched_getscheduler(0);
    }).join();
    // A kernel that reports time slices takes a thread's own (Linux 6.12 and later); older ones report none.
    EXPECT_EQ(seen.granted, seen.sliceBefore.count() != 0);
    EXPECT_EQ(seen.sliceAfter, seen.granted ? CONTROL_LOOP_SLICE : seen.sliceBefore);
    EXPECT_EQ(seen.niceAfter, seen.niceBefore);
    EXPECT_EQ(seen.policy, SCHED_OTHER);
    EXPECT_EQ(ThisThreadTimeSlice(), mainSlice);
}

TEST(ThreadPriority, ABatchWorkerKeepsTheDefaultSlice) {
    bool granted = true;
    int policy = -1;
    std::thread([&] {
        LowerThisThreadPriority();
        granted = AskForShortTimeSlice();
        policy = sched_getscheduler(0);
    }).join();
    EXPECT_FALSE(granted);
    EXPECT_EQ(policy, SCHED_BATCH);
}

TEST(ThreadPriority, AReportReaderRunsBelowTheMainThread) {
    auto bus = std::make_shared<sim::SimBus>();
    auto device = bus->AddDevice({.path = "sim:/mount", .inputReportLength = 9});
    auto dispatcher = std::make_shared<QtMainThreadDispatcher>();
    const std::vector<ThreadNice> before = ThreadsOfThisProcess();
    auto reader = THidThread::Create(bus, dispatcher);
    reader->DataSize = 9;
    reader->SetDevicePath(device->Path());
    reader->SetOnHidData([](const void*, std::uint8_t, const THidData&) {});
    reader->Start();
    reader.reset();
    ASSERT_TRUE(QTest::qWaitFor([&] { return device->BlockedReads() == 1; }, WaitLimitMs));

    // Threads that came meanwhile (a sanitizer may start one of its own) and ran lowered.
    const int lowered = std::min(ThisThreadNiceness() + WORKER_NICE_STEPS, 19);
    std::vector<long> loweredThreads;
    for (const ThreadNice& thread : ThreadsOfThisProcess())
        if (thread.nice == lowered && std::none_of(before.begin(), before.end(),
                                                   [&](const ThreadNice& t) { return t.tid == thread.tid; }))
            loweredThreads.push_back(thread.tid);
    ASSERT_EQ(loweredThreads.size(), 1u);
    // It is the reader: it ends with its device.
    bus->RemoveDevice(device->Path());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !NicenessOf(loweredThreads[0]).has_value(); }, WaitLimitMs));
}

} // namespace
} // namespace hid
