// The hidden window's watch: which device-change messages rescan the table and when the change is reported,
// that every message reaches the window's previous procedure, and that the window hears broadcasts.
#include "hid_device_scan.h"
#include "hid_sim.h"
#include "hid_windows.h"
#include "windows_device_watch.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace hid::windows_os {
namespace {

constexpr WPARAM DevNodesChanged = DBT_DEVNODES_CHANGED;
constexpr WPARAM DeviceArrival = 0x8000; // another event code of the same message

// The device table's core over a simulated bus, as the console runs it on a device-change message.
struct CountedTable {
    std::shared_ptr<sim::SimBus> bus = std::make_shared<sim::SimBus>();
    std::uint32_t count = 0;
    int rescans = 0;
    int changes = 0;

    void OnDeviceMessage(const TMessage& message) {
        const bool changed = RescanAfterDeviceChange(message, PresentDevices(count), [this] {
            ++rescans;
            count = 0;
            FindKnownHidDevices(bus.get(), count);
            return PresentDevices(count);
        });
        if (changed)
            ++changes;
    }
};

// Sends to every top-level window, as the system does with its device-change broadcast.
void Broadcast(UINT message, WPARAM wParam) {
    DWORD_PTR result = 0;
    ASSERT_NE(SendMessageTimeoutA(HWND_BROADCAST, message, wParam, 0, SMTO_ABORTIFHUNG, 10000, &result), 0);
}

TEST(WindowsDeviceWatch, TenRescansPerDeviceChangeAndAReportOnlyWhenTheDevicesChanged) {
    CountedTable table;
    WindowsDeviceWatch watch([&](const TMessage& m) { table.OnDeviceMessage(m); });
    struct Step {
        const char* what;
        std::function<void()> change;
        UINT message;
        WPARAM code;
        int rescans; // in total, so far
        int changes;
    };
    const Step steps[] = {
        {"a device plugged in", [&] { table.bus->AddDevice({.path = "a"}); }, WM_DEVICECHANGE,
         DevNodesChanged, 10, 1},
        {"nothing changed", [] {}, WM_DEVICECHANGE, DevNodesChanged, 20, 1},
        {"another event code", [&] { table.bus->AddDevice({.path = "b"}); }, WM_DEVICECHANGE, DeviceArrival,
         20, 1},
        {"another message", [] {}, WM_USER, DevNodesChanged, 20, 1},
        {"the change seen late", [] {}, WM_DEVICECHANGE, DevNodesChanged, 30, 2},
        {"one device replaced by another",
         [&] {
             table.bus->RemoveDevice("a");
             table.bus->AddDevice({.path = "c"});
         },
         WM_DEVICECHANGE, DevNodesChanged, 40, 3},
        {"both unplugged",
         [&] {
             table.bus->RemoveDevice("b");
             table.bus->RemoveDevice("c");
         },
         WM_DEVICECHANGE, DevNodesChanged, 50, 4},
    };
    for (const auto& step : steps) {
        step.change();
        SendMessageA(watch.Wnd(), step.message, step.code, 0);
        EXPECT_EQ(table.rescans, step.rescans) << step.what;
        EXPECT_EQ(table.changes, step.changes) << step.what;
    }
    EXPECT_EQ(table.count, 0u);
}

TEST(WindowsDeviceWatch, TheHiddenWindowHearsBroadcasts) {
    CountedTable table;
    WindowsDeviceWatch watch([&](const TMessage& m) { table.OnDeviceMessage(m); });
    EXPECT_FALSE(IsWindowVisible(watch.Wnd()));
    EXPECT_EQ(GetAncestor(watch.Wnd(), GA_PARENT), GetDesktopWindow()) << "a top-level window";

    table.bus->AddDevice({});
    Broadcast(WM_DEVICECHANGE, DevNodesChanged);
    EXPECT_EQ(table.rescans, 10);
    EXPECT_EQ(table.changes, 1);
}

// What the previous procedure saw, and the rescans done by then.
struct Seen {
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    int rescansBefore;
    bool operator==(const Seen&) const = default;
};
std::vector<Seen> seen;
CountedTable* watched = nullptr;
WNDPROC original = nullptr;
constexpr UINT Ask = WM_USER + 1;    // answered with its lParam doubled
constexpr UINT Nested = WM_USER + 2; // sends two Ask messages to the window while it is being passed on
LRESULT nestedResults[2] = {-1, -1};

LRESULT CALLBACK RecordingProcedure(HWND wnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message >= WM_USER || message == WM_DEVICECHANGE)
        seen.push_back({message, wParam, lParam, watched ? watched->rescans : -1});
    if (message == Ask)
        return lParam * 2;
    if (message == Nested) {
        nestedResults[0] = SendMessageA(wnd, Ask, 0, 21);
        nestedResults[1] = SendMessageA(wnd, Ask, 0, 22);
        return 7;
    }
    return CallWindowProcA(original, wnd, message, wParam, lParam);
}

// The previous procedure replaced by one that records what reaches it.
class PassedOn : public testing::Test {
protected:
    void SetUp() override {
        original = PREVWNDPROC;
        PREVWNDPROC = RecordingProcedure;
        watched = &table;
        seen.clear();
    }
    void TearDown() override {
        PREVWNDPROC = original;
        watched = nullptr;
    }

    CountedTable table;
    WindowsDeviceWatch watch{[this](const TMessage& m) { table.OnDeviceMessage(m); }};
};

TEST_F(PassedOn, EveryMessageReachesThePreviousProcedureWithItsResultReturned) {
    EXPECT_EQ(SendMessageA(watch.Wnd(), Ask, 5, 50), 100);
    EXPECT_EQ(SendMessageA(watch.Wnd(), WM_DEVICECHANGE, DevNodesChanged, 9), 0);
    EXPECT_EQ(SendMessageA(watch.Wnd(), WM_DEVICECHANGE, DeviceArrival, 8), 0);
    EXPECT_THAT(seen, testing::ElementsAre(Seen{Ask, 5, 50, 0},
                                           Seen{WM_DEVICECHANGE, DevNodesChanged, 9, 10}, // after the rescans
                                           Seen{WM_DEVICECHANGE, DeviceArrival, 8, 10}));
    EXPECT_FALSE(INPROCES);
}

TEST_F(PassedOn, AMessageSentWhileOneIsPassedOnIsNotPassedOn) {
    EXPECT_EQ(SendMessageA(watch.Wnd(), Nested, 0, 0), 7);
    // The first nested message finds the flag set: not passed on, 0. It also clears the flag, so the second
    // one is passed on again.
    EXPECT_EQ(nestedResults[0], 0);
    EXPECT_EQ(nestedResults[1], 44);
    EXPECT_THAT(seen, testing::ElementsAre(Seen{Nested, 0, 0, 0}, Seen{Ask, 0, 22, 0}));
    EXPECT_FALSE(INPROCES);
    EXPECT_EQ(SendMessageA(watch.Wnd(), Ask, 0, 1), 2) << "the next message is passed on";
}

TEST_F(PassedOn, AFailingHandlerDoesNotStopTheMessage) {
    watch.SetHandler([](const TMessage&) { throw std::runtime_error("handler failed"); });
    SendMessageA(watch.Wnd(), WM_DEVICECHANGE, DevNodesChanged, 3);
    EXPECT_THAT(seen, testing::ElementsAre(Seen{WM_DEVICECHANGE, DevNodesChanged, 3, 0}));
}

// How many windows of the watch's class this process has.
int WatchWindows() {
    int windows = 0;
    for (HWND wnd = nullptr; (wnd = FindWindowExA(nullptr, wnd, WindowsDeviceWatch::ClassName, nullptr));)
        windows += GetWindowThreadProcessId(wnd, nullptr) == GetCurrentThreadId();
    return windows;
}

TEST(WindowsBackend, TheSinkHearsEachDeviceNodeChangeThroughOneHiddenWindow) {
    int first = 0;
    int second = 0;
    WindowsHidOs os;
    os.SetDeviceChangeSink([&] { ++first; });
    ASSERT_EQ(WatchWindows(), 1);
    Broadcast(WM_DEVICECHANGE, DevNodesChanged);
    Broadcast(WM_DEVICECHANGE, DeviceArrival);
    EXPECT_EQ(first, 1);

    WindowsHidOs other;
    other.SetDeviceChangeSink([&] { ++second; });
    EXPECT_EQ(WatchWindows(), 1) << "the process keeps one window";
    Broadcast(WM_DEVICECHANGE, DevNodesChanged);
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 1);
}

} // namespace
} // namespace hid::windows_os
