// The simulated controller and the log player on their own threads, over the simulated bus, as the console
// meets them. Nothing here waits on the clock: every wait is for a report or a condition.
#include "demo_bus.h"
#include "device_specs.h"
#include "hid_sim.h"
#include "replay_bus.h"
#include "report_format.h"
#include "simulated_controller.h"

#include <array>
#include <atomic>
#include <functional>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>

namespace {

using hid::OpenMode;
using hid::THidData;
using testing::ElementsAre;

// Reads one input report; fails the test when the read fails or the framing is not report ID 0 + 8 bytes.
THidData ReadPayload(hid::HidHandle& reader) {
    std::array<std::uint8_t, 16> buffer{};
    const long n = reader.Read(buffer.data(), buffer.size());
    EXPECT_EQ(n, 9);
    EXPECT_EQ(buffer[0], 0);
    THidData payload{};
    std::copy_n(buffer.begin() + 1, 8, payload.begin());
    return payload;
}

void WritePayload(hid::HidHandle& writer, const THidData& payload) {
    std::array<std::uint8_t, 9> framed{};
    std::copy_n(payload.begin(), 8, framed.begin() + 1);
    ASSERT_EQ(writer.Write(framed.data(), framed.size()), 9);
}

// Reads until the controller's text replies make up one whole line; false when none came within `reports`.
bool ReadReplyLine(hid::HidHandle& reader, std::string& line, int reports = 1000) {
    line.clear();
    for (int i = 0; i < reports; ++i) {
        const auto payload = ReadPayload(reader);
        if (payload[0] == hal::KIND_TEXT)
            line += hal::DecodeTextReport(payload);
        if (!line.empty() && line.back() == '\r')
            return true;
    }
    return false;
}

struct ControllerOnBus {
    std::shared_ptr<hid::sim::SimBus> bus = std::make_shared<hid::sim::SimBus>();
    std::shared_ptr<hid::sim::SimDevice> device = bus->AddDevice(sim::ControllerSpec());
    std::unique_ptr<hid::HidHandle> reader = device->Open(OpenMode::Read);
    std::unique_ptr<hid::HidHandle> writer = device->Open(OpenMode::ReadWrite);
};

TEST(SimulatedController, AnswersTextAndMovesWhenDrivenOverTheBus) {
    ControllerOnBus rig;
    sim::SimulatedController controller(rig.device);

    for (const auto& report : hal::BuildTextReports("AT\r"))
        WritePayload(*rig.writer, report);
    std::string line;
    ASSERT_TRUE(ReadReplyLine(*rig.reader, line));
    EXPECT_EQ(line, "OK\r");

    // Drive like the console does, one watchdog and command per report read, until RA has moved.
    const THidData command = hal::BuildCommandReport(0x01, 0x2C, 0xFF, 0xFF, false); // 300 and -1
    hal::Positions seen;
    for (int i = 0; i < 1000 && seen.ra == 0; ++i) {
        WritePayload(*rig.writer, hal::BuildWatchdogReport());
        WritePayload(*rig.writer, command);
        const auto payload = ReadPayload(*rig.reader);
        if (payload[0] == hal::KIND_POSITION)
            seen = hal::DecodePositionReport(payload);
    }
    EXPECT_GT(seen.ra, 0);
    const auto state = controller.State();
    EXPECT_EQ(state.out1, 300);
    EXPECT_EQ(state.out2, -1);
    EXPECT_GT(state.received.commands, 0u);
    EXPECT_EQ(state.received.texts, 1u);
}

TEST(SimulatedController, EmptiesTheDevicesWriteRecordUnlessToldToKeepIt) {
    for (const bool keep : {false, true}) {
        SCOPED_TRACE(keep);
        ControllerOnBus rig;
        sim::SimulatedController controller(rig.device, {.keepWriteRecord = keep});
        for (const auto& report : hal::BuildTextReports("AT\r"))
            WritePayload(*rig.writer, report);
        std::string line;
        ASSERT_TRUE(ReadReplyLine(*rig.reader, line));
        // A report sent after the reply comes from a later round, after the round that took the text.
        ReadPayload(*rig.reader);
        EXPECT_EQ(rig.device->Writes().size(), keep ? 1u : 0u);
    }
}

TEST(SimulatedController, StopsOnDestructionAndLeavesTheDeviceUsable) {
    ControllerOnBus rig;
    {
        sim::SimulatedController controller(rig.device, {.keepWriteRecord = true});
        ReadPayload(*rig.reader);
    }
    const auto queued = rig.device->QueuedReports();
    // The hook is gone: a write is recorded but nobody answers it.
    for (const auto& report : hal::BuildTextReports("AT\r"))
        WritePayload(*rig.writer, report);
    EXPECT_EQ(rig.device->Writes().size(), 1u);
    EXPECT_EQ(rig.device->QueuedReports(), queued);
}

std::vector<std::string> Listing(hid::sim::SimBus& bus) {
    std::vector<std::string> rows;
    auto set = bus.Enumerate();
    for (std::uint32_t i = 0;; ++i) {
        const auto step = set->Interface(i);
        if (step.kind != hid::EnumStep::Kind::Path)
            return rows;
        auto handle = bus.Open(step.path, OpenMode::ReadWrite);
        hid::HidAttributes attributes;
        hid::HidCaps caps;
        std::string product;
        std::string serial;
        EXPECT_TRUE(handle->GetAttributes(attributes) && handle->GetCaps(caps) &&
                    handle->GetProductString(product) && handle->GetSerialNumberString(serial));
        char ids[32];
        std::snprintf(ids, sizeof ids, "%04X:%04X %u/%u", attributes.VendorID, attributes.ProductID,
                      caps.InputReportByteLength, caps.OutputReportByteLength);
        rows.push_back(product + " " + serial + " " + ids);
    }
}

TEST(DemoBus, ListsTheControllerAfterAnotherVendorsDeviceAndUnplugsAndPlugsIt) {
    sim::DemoBus demo;
    auto& bus = *demo.Bus();
    int changes = 0;
    bus.SetDeviceChangeSink([&] { ++changes; });
    EXPECT_THAT(Listing(bus), ElementsAre("Keypad (simulated) KP-0001 1209:0C0B 9/9",
                                          "Mount controller (simulated) ZK-SIM-0001 04D8:5A4B 9/9"));
    ASSERT_NE(demo.Controller(), nullptr);

    auto reader = bus.Open(sim::ControllerPath, OpenMode::Read);
    ReadPayload(*reader);
    std::atomic<long> blockedRead{0};
    // A reader parked on the controller sees its read fail once the controller is unplugged.
    std::thread parked([&] {
        std::array<std::uint8_t, 9> buffer{};
        for (;;) {
            const long n = reader->Read(buffer.data(), buffer.size());
            if (n < 0) {
                blockedRead = n;
                return;
            }
        }
    });
    demo.TogglePlug();
    parked.join();
    EXPECT_EQ(blockedRead, -1);
    EXPECT_FALSE(demo.ControllerPlugged());
    EXPECT_EQ(demo.Controller(), nullptr);
    EXPECT_THAT(Listing(bus), ElementsAre("Keypad (simulated) KP-0001 1209:0C0B 9/9"));

    demo.TogglePlug();
    EXPECT_TRUE(demo.ControllerPlugged());
    EXPECT_EQ(Listing(bus).size(), 2u);
    auto freshReader = bus.Open(sim::ControllerPath, OpenMode::Read);
    EXPECT_EQ(ReadPayload(*freshReader)[0], hal::KIND_POSITION);
    demo.PlugController(); // already plugged: nothing
    EXPECT_EQ(changes, 2);
}

std::vector<sim::PlaybackItem> Items(std::initializer_list<int> offsetsMs) {
    std::vector<sim::PlaybackItem> items;
    std::uint8_t mark = 0;
    for (const int ms : offsetsMs)
        items.push_back({std::chrono::milliseconds(ms), THidData{0x05, ++mark, 0, 0, 0, 0, 0, mark, 0}});
    return items;
}

TEST(ReplayBus, PlaysTheLogInOrderOnceTheConsoleReads) {
    sim::ReplayBus replay(Items({0, 0, 3, 5, 5}));
    auto& bus = *replay.Bus();
    EXPECT_THAT(Listing(bus), ElementsAre("Keypad (simulated) KP-0001 1209:0C0B 9/9",
                                          "Report log playback ZK-LOG-0001 04D8:5A4C 9/9"));
    // Nobody reads yet: nothing is played into the void.
    EXPECT_FALSE(replay.Player().State().started);
    EXPECT_EQ(bus.Device(sim::PlaybackPath)->QueuedReports(), 0u);

    auto reader = bus.Open(sim::PlaybackPath, OpenMode::Read);
    std::vector<int> marks;
    for (int i = 0; i < 5; ++i)
        marks.push_back(ReadPayload(*reader)[1]);
    EXPECT_THAT(marks, ElementsAre(1, 2, 3, 4, 5));
    while (!replay.Player().State().finished())
        std::this_thread::yield();
    EXPECT_EQ(replay.Player().State().sent, 5u);
}

// Either bus, going away, ends the reads still blocked on its devices; the replay bus does so while its
// player still waits for a reader of the playback device.
TEST(SimulatedBuses, GoingAwayEndsReadsStillBlockedOnTheirDevices) {
    const std::function<std::shared_ptr<void>(std::shared_ptr<hid::sim::SimBus>&)> makers[] = {
        [](std::shared_ptr<hid::sim::SimBus>& bus) {
            auto demo = std::make_shared<sim::DemoBus>();
            bus = demo->Bus();
            return std::shared_ptr<void>(demo);
        },
        [](std::shared_ptr<hid::sim::SimBus>& bus) {
            auto replay = std::make_shared<sim::ReplayBus>(Items({0, 10}));
            bus = replay->Bus();
            return std::shared_ptr<void>(replay);
        },
    };
    for (const auto& make : makers) {
        std::shared_ptr<hid::sim::SimBus> bus;
        auto owner = make(bus);
        auto keypad = bus->Open(sim::UnrelatedPath, OpenMode::Read); // sends nothing: its read blocks
        const auto device = bus->Device(sim::UnrelatedPath);
        long result = 0;
        std::thread parked([&] {
            std::array<std::uint8_t, 9> buffer{};
            result = keypad->Read(buffer.data(), buffer.size());
        });
        while (device->BlockedReads() == 0)
            std::this_thread::yield();
        owner.reset();
        parked.join();
        EXPECT_EQ(result, -1);
    }
}

} // namespace
