/*
 * Drives the simulated HID bus from both ends: a device is added from a spec, opened by path into
 * a handle and then queried, read or written, while the device object kept by the test pushes
 * input, switches faults on and records writes. A test acts at one end and checks what arrives at
 * the other. Where a read has to be blocked first, it runs on its own thread, and the test waits
 * for the device's count of blocked reads before going on, so the order is fixed without sleeping.
 * What the thread stored is looked at after the join.
 */
#include "hid_sim.h"

#include <array>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

namespace {

using hid::EnumStep;
using hid::OpenMode;
using hid::sim::DeviceSpec;
using hid::sim::Faults;
using hid::sim::SimBus;
using hid::sim::SimDevice;
using testing::ElementsAre;
using testing::ElementsAreArray;

// Asks for exactly `upTo` steps and goes on past a failed one, so a failure in the middle shows
// together with the steps behind it. To see the End step, pass one more than the number of
// devices.
std::vector<EnumStep::Kind> kinds(SimBus& bus, std::uint32_t upTo) {
    auto set = bus.Enumerate();
    std::vector<EnumStep::Kind> result;
    for (std::uint32_t i = 0; i < upTo; ++i)
        result.push_back(set->Interface(i).kind);
    return result;
}

// Stops at the first step that is not a path. A failed detail request would therefore cut the list
// short just as the end does, so use kinds() where failures are set.
std::vector<std::string> paths(SimBus& bus) {
    auto set = bus.Enumerate();
    std::vector<std::string> result;
    for (std::uint32_t i = 0;; ++i) {
        const auto step = set->Interface(i);
        if (step.kind != EnumStep::Kind::Path)
            return result;
        result.push_back(step.path);
    }
}

// Waits (without a clock) until a reader thread is parked in Read.
void waitUntilBlocked(const SimDevice& device, std::size_t readers = 1) {
    // The loop has no limit: the readers must already have been started on handles with nothing
    // queued, or the count is not reached. More blocked readers than asked for also end the wait.
    while (device.BlockedReads() < readers)
        std::this_thread::yield();
}

TEST(SimBus, EnumeratesInOrderOfAdditionAndRemovalKeepsTheOthersOrder) {
    SimBus bus;
    EXPECT_EQ(bus.Enumerate()->Interface(0).kind, EnumStep::Kind::End);
    // 305 characters in all, which must come back whole from the enumeration and be found again by
    // Open.
    const std::string longPath = "sim:/" + std::string(300, 'p');
    // A spec without a path gets a numbered one. The number counts devices with a path of their
    // own too, so the third device is 0003 although it is only the second to be given a number.
    bus.AddDevice({});
    bus.AddDevice({.path = longPath});
    bus.AddDevice({});
    EXPECT_THAT(paths(bus), ElementsAre("sim:/hid/0001", longPath, "sim:/hid/0003"));

    // Has to be taken before the removal, so that its first entry can be compared with a bus that
    // no longer has that device.
    auto snapshot = bus.Enumerate();
    EXPECT_TRUE(bus.RemoveDevice("sim:/hid/0001"));
    // The same path a second time finds nothing, which is reported as false and not as an
    // exception.
    EXPECT_FALSE(bus.RemoveDevice("sim:/hid/0001"));
    // The freed number 0001 is not used again: the fourth device becomes 0004 and goes to the end.
    bus.AddDevice({});
    EXPECT_THAT(paths(bus), ElementsAre(longPath, "sim:/hid/0003", "sim:/hid/0004"));
    EXPECT_EQ(snapshot->Interface(0).path, "sim:/hid/0001") << "an enumeration is a snapshot";
    EXPECT_NE(bus.Open(longPath, OpenMode::ReadWrite), nullptr);

    // The device with this path is still present, so a second one is refused.
    EXPECT_THROW(bus.AddDevice({.path = longPath}), std::invalid_argument);
}

TEST(SimBus, DetailRequestFailsAtTheChosenIndexOnly) {
    struct Case {
        std::optional<std::uint32_t> failAt;
        std::vector<EnumStep::Kind> expected;
    };
    using K = EnumStep::Kind;
    // With three devices, index 3 is the end of the enumeration and has no detail to request, so a
    // failure chosen there changes nothing.
    const Case cases[] = {
        {std::nullopt, {K::Path, K::Path, K::Path, K::End}},
        {0, {K::DetailFailed, K::Path, K::Path, K::End}},
        {2, {K::Path, K::Path, K::DetailFailed, K::End}},
        {3, {K::Path, K::Path, K::Path, K::End}},
    };
    for (const auto& c : cases) {
        SimBus bus;
        for (int i = 0; i < 3; ++i)
            bus.AddDevice({});
        bus.SetDetailFailureAt(c.failAt);
        // A printed 99 marks the row without a failure.
        EXPECT_THAT(kinds(bus, 4), ElementsAreArray(c.expected)) << c.failAt.value_or(99);
    }
}

TEST(SimBus, QueriesAnswerFromTheSpecUntilTheirFaultIsSwitchedOn) {
    SimBus bus;
    // The three ids differ from one another, as do the three lengths, so two fields swapped on the
    // way would show.
    auto device = bus.AddDevice({.vendorId = 0x04D8,
                                 .productId = 0xF00D,
                                 .versionNumber = 0x0102,
                                 .product = "Mount ü",
                                 .serial = "SN1",
                                 .inputReportLength = 10,
                                 .outputReportLength = 65,
                                 .featureReportLength = 3});
    auto handle = bus.Open(device->Path(), OpenMode::ReadWrite);
    ASSERT_NE(handle, nullptr);

    hid::HidAttributes attributes;
    ASSERT_TRUE(handle->GetAttributes(attributes));
    EXPECT_EQ(attributes.VendorID, 0x04D8);
    EXPECT_EQ(attributes.ProductID, 0xF00D);
    EXPECT_EQ(attributes.VersionNumber, 0x0102);
    std::string product, serial;
    ASSERT_TRUE(handle->GetProductString(product));
    ASSERT_TRUE(handle->GetSerialNumberString(serial));
    EXPECT_EQ(product, "Mount ü");
    EXPECT_EQ(serial, "SN1");
    hid::HidCaps caps;
    ASSERT_TRUE(handle->GetCaps(caps));
    EXPECT_EQ(caps.InputReportByteLength, 10);
    EXPECT_EQ(caps.OutputReportByteLength, 65);
    EXPECT_EQ(caps.FeatureReportByteLength, 3);

    struct Case {
        const char* name;
        // A pointer to member lets one loop both switch the flag on and work out which of the four
        // requests has to fail.
        bool Faults::*flag;
    };
    const Case cases[] = {
        {"attributes", &Faults::attributes},
        {"product", &Faults::productString},
        {"serial", &Faults::serialString},
        {"caps", &Faults::caps},
    };
    for (const auto& c : cases) {
        // Starts from no faults on each pass, so the flag of the previous row is off again and
        // exactly one request fails. The handle was opened before the fault was set, so faults
        // must reach handles that are already open.
        Faults faults;
        faults.*c.flag = true;
        device->SetFaults(faults);
        // A failed request leaves its output as it was.
        hid::HidAttributes a{1, 2, 3};
        std::string p = "untouched", s = "untouched";
        hid::HidCaps k{4, 5, 6};
        EXPECT_EQ(handle->GetAttributes(a), c.flag != &Faults::attributes) << c.name;
        // In the "attributes" row the vendor keeps its starting value 1; in the other three rows
        // the request succeeds and overwrites it with 0x04D8.
        EXPECT_EQ(a.VendorID, c.flag != &Faults::attributes ? 0x04D8 : 1) << c.name;
        EXPECT_EQ(handle->GetProductString(p), c.flag != &Faults::productString) << c.name;
        EXPECT_EQ(p, c.flag != &Faults::productString ? "Mount ü" : "untouched") << c.name;
        EXPECT_EQ(handle->GetSerialNumberString(s), c.flag != &Faults::serialString) << c.name;
        EXPECT_EQ(s, c.flag != &Faults::serialString ? "SN1" : "untouched") << c.name;
        EXPECT_EQ(handle->GetCaps(k), c.flag != &Faults::caps) << c.name;
        EXPECT_EQ(k.InputReportByteLength, c.flag != &Faults::caps ? 10 : 4) << c.name;
    }
}

TEST(SimBus, MissingStringsFailTheirRequestAndRemovalFailsEveryRequest) {
    SimBus bus;
    // An empty string is a valid answer, while a missing one makes the request fail.
    auto device = bus.AddDevice({.product = "", .serial = std::nullopt});
    auto handle = bus.Open(device->Path(), OpenMode::ReadWrite);
    // Starts non-empty, so that the empty product string can be seen to have been written.
    std::string text = "x";
    EXPECT_TRUE(handle->GetProductString(text));
    EXPECT_EQ(text, "");
    EXPECT_FALSE(handle->GetSerialNumberString(text));

    // The handle stays valid as an object after this; it is its requests that fail. The test's own
    // pointer keeps the device, and so its path, usable.
    bus.RemoveDevice(device->Path());
    hid::HidAttributes attributes;
    hid::HidCaps caps;
    const std::uint8_t report[9] = {};
    EXPECT_FALSE(handle->GetAttributes(attributes));
    EXPECT_FALSE(handle->GetProductString(text));
    EXPECT_FALSE(handle->GetCaps(caps));
    EXPECT_EQ(handle->Write(report, sizeof report), -1);
    EXPECT_EQ(bus.Open(device->Path(), OpenMode::ReadWrite), nullptr);
}

TEST(SimBus, OpenFaultsPerMode) {
    struct Case {
        const char* name;
        Faults faults;
        std::vector<bool> readWriteOpens; // successive read/write opens: succeeds?
        bool readOpen;
    };
    // In the "one more" row the first read/write open uses up the count of 1, so the second and
    // third fail, while the read open still succeeds because it does not draw on that count.
    const Case cases[] = {
        {"none", {}, {true, true, true}, true},
        {"every open", {.open = true}, {false}, false},
        {"reader only", {.readOpen = true}, {true, true}, false},
        {"one more read/write open", {.readWriteOpensLeft = 1}, {true, false, false}, true},
        {"no more read/write opens", {.readWriteOpensLeft = 0}, {false}, true},
    };
    for (const auto& c : cases) {
        SimBus bus;
        auto device = bus.AddDevice({});
        device->SetFaults(c.faults);
        // Holds the earlier handles open while the next open is tried, so no result depends on one
        // having been closed.
        std::vector<std::unique_ptr<hid::HidHandle>> handles;
        for (std::size_t i = 0; i < c.readWriteOpens.size(); ++i) {
            handles.push_back(bus.Open(device->Path(), OpenMode::ReadWrite));
            EXPECT_EQ(handles.back() != nullptr, c.readWriteOpens[i]) << c.name << " open " << i;
        }
        EXPECT_EQ(bus.Open(device->Path(), OpenMode::Read) != nullptr, c.readOpen) << c.name;
    }
    SimBus bus;
    // This is the path the first device would get, but the bus is empty.
    EXPECT_EQ(bus.Open("sim:/hid/0001", OpenMode::ReadWrite), nullptr);
}

TEST(SimBus, EveryReadHandleGetsItsOwnFramedCopy) {
    SimBus bus;
    auto device = bus.AddDevice({.inputReportLength = 5});
    auto first = bus.Open(device->Path(), OpenMode::Read);
    auto second = bus.Open(device->Path(), OpenMode::Read);
    // Counts among the open handles but not among the read handles, hence 3 and 2 below.
    auto writer = bus.Open(device->Path(), OpenMode::ReadWrite);
    EXPECT_EQ(device->OpenHandles(), 3u);
    EXPECT_EQ(device->OpenReadHandles(), 2u);

    // With an input length of 5, this report is queued as 7, 1, 2, 0, 0 and the next one as 0, 1,
    // 2, 3, 4.
    EXPECT_EQ(device->PushInput({7, 1, 2}).delivered, 2u);             // padded to the input length
    EXPECT_EQ(device->PushInput({0, 1, 2, 3, 4, 5, 6}).delivered, 2u); // cut to it

    std::array<std::uint8_t, 8> buffer{};
    // Both handles must return both reports, which shows that reading through the first takes
    // nothing from the second.
    for (auto* handle : {first.get(), second.get()}) {
        // The fill value shows which bytes Read wrote: the three behind the report must keep it.
        buffer.fill(0xEE);
        ASSERT_EQ(handle->Read(buffer.data(), buffer.size()), 5);
        EXPECT_THAT(buffer, ElementsAre(7, 1, 2, 0, 0, 0xEE, 0xEE, 0xEE));
        // The buffer is not refilled before this read. Bytes 3 and 4 are still the zero padding of
        // the first report, where a read past the given length would have put 3 and 4.
        ASSERT_EQ(handle->Read(buffer.data(), 3), 3) << "a short buffer takes the front of the report";
        EXPECT_THAT(buffer, ElementsAre(0, 1, 2, 0, 0, 0xEE, 0xEE, 0xEE));
    }
    EXPECT_EQ(writer->Read(buffer.data(), buffer.size()), -1) << "read/write handles get no reports";

    second.reset();
    EXPECT_EQ(device->OpenReadHandles(), 1u);
    EXPECT_EQ(device->PushInput({0}).delivered, 1u);
    first.reset();
    writer.reset();
    EXPECT_EQ(device->OpenHandles(), 0u);
    // With no read handle left the report goes nowhere, and that is no error.
    EXPECT_EQ(device->PushInput({0}).delivered, 0u);
}

TEST(SimBus, AFullQueueDropsNewReportsAndCountsThem) {
    SimBus bus;
    auto device = bus.AddDevice({.inputReportLength = 2});
    // Nothing is read from this handle until its queue has filled up with 64 reports.
    auto full = bus.Open(device->Path(), OpenMode::Read);
    for (std::uint8_t i = 0; i < 64; ++i)
        ASSERT_EQ(device->PushInput({0, i}).delivered, 1u);
    // Opened after those 64 pushes, so it starts with an empty queue and has room for the reports
    // the other handle drops.
    auto drained = bus.Open(device->Path(), OpenMode::Read);

    // Each of the six pushes is queued for one handle and dropped for the other, giving 6 dropped
    // and 64 + 6 = 70 queued.
    for (std::uint8_t i = 64; i < 70; ++i) {
        const auto result = device->PushInput({0, i});
        EXPECT_EQ(result.delivered, 1u);
        EXPECT_EQ(result.dropped, 1u);
    }
    EXPECT_EQ(device->DroppedReports(), 6u);
    EXPECT_EQ(device->QueuedReports(), 70u);

    std::array<std::uint8_t, 2> buffer{};
    ASSERT_EQ(full->Read(buffer.data(), buffer.size()), 2);
    EXPECT_EQ(buffer[1], 0) << "the oldest report stays first; the new ones were dropped";
    EXPECT_EQ(device->PushInput({0, 70}).dropped, 0u) << "one slot free again";
    // After report 0 come 1 to 63 and then 70. Reports 64 to 69 met a full queue and are missing
    // for this handle.
    for (std::uint8_t expected = 1; expected < 64; ++expected) {
        ASSERT_EQ(full->Read(buffer.data(), buffer.size()), 2);
        EXPECT_EQ(buffer[1], expected);
    }
    ASSERT_EQ(full->Read(buffer.data(), buffer.size()), 2);
    EXPECT_EQ(buffer[1], 70);
    ASSERT_EQ(drained->Read(buffer.data(), buffer.size()), 2);
    EXPECT_EQ(buffer[1], 64);

    // The bus totals survive the device.
    auto other = bus.AddDevice({});
    // Of the 65 reports that follow, 64 fit and one is dropped.
    auto otherReader = bus.Open(other->Path(), OpenMode::Read);
    for (int i = 0; i < 65; ++i)
        other->PushInput({0});
    bus.RemoveDevice(device->Path());
    // The first device dropped 6 and the second 1. The first queued 70 plus the two copies of
    // report 70, the second 64. The reads above did not lower these figures, so they are running
    // totals and not current queue lengths.
    EXPECT_EQ(bus.DroppedReports(), 7u);
    EXPECT_EQ(bus.QueuedReports(), 72u + 64u);
}

TEST(SimBus, ABlockedReadIsWokenByAReport) {
    SimBus bus;
    auto device = bus.AddDevice({});
    auto handle = bus.Open(device->Path(), OpenMode::Read);
    std::array<std::uint8_t, 9> buffer{};
    // Written by the reader thread without a lock; the join is what makes it right to look at it
    // afterwards.
    long result = 0;
    std::thread reader([&] { result = handle->Read(buffer.data(), buffer.size()); });
    waitUntilBlocked(*device);
    device->PushInput({0, 0x42, 1, 2, 3, 4, 5, 6, 7});
    reader.join();
    EXPECT_EQ(result, 9);
    EXPECT_THAT(buffer, ElementsAre(0, 0x42, 1, 2, 3, 4, 5, 6, 7));
}

TEST(SimBus, RemovalOrAReadFaultFailsBlockedAndLaterReads) {
    enum class How { Remove, ReadFault };
    for (const How how : {How::Remove, How::ReadFault}) {
        SimBus bus;
        auto device = bus.AddDevice({});
        auto handle = bus.Open(device->Path(), OpenMode::Read);
        // Read back at once, to show that the handle works before the failure.
        device->PushInput({0, 1});
        std::array<std::uint8_t, 9> buffer{};
        ASSERT_EQ(handle->Read(buffer.data(), buffer.size()), 9);
        device->PushInput({0, 2}); // still queued when the failure comes: not delivered
        std::vector<long> results(2, 0);
        std::vector<std::thread> readers;
        // Opened after the last push, so its queue is empty and its read really blocks, while the
        // first handle still has a report waiting.
        auto second = bus.Open(device->Path(), OpenMode::Read);
        readers.emplace_back([&] { results[1] = second->Read(buffer.data(), buffer.size()); });
        waitUntilBlocked(*device);
        if (how == How::Remove)
            bus.RemoveDevice(device->Path());
        else
            device->SetFaults({.read = true});
        // Has to come before the next read, which uses the same buffer as the thread.
        readers[0].join();
        results[0] = handle->Read(buffer.data(), buffer.size());
        EXPECT_THAT(results, ElementsAre(-1, -1)) << static_cast<int>(how);
    }
}

TEST(SimBus, ABlockedReaderOutlivesTheBus) {
    // Held by pointer so that the bus can be destroyed in the middle of the test.
    auto bus = std::make_shared<SimBus>();
    auto device = bus->AddDevice({});
    auto handle = bus->Open(device->Path(), OpenMode::Read);
    long result = 0;
    std::array<std::uint8_t, 9> buffer{};
    std::thread reader([&] { result = handle->Read(buffer.data(), buffer.size()); });
    waitUntilBlocked(*device);
    // Unlike RemoveDevice, the end of the bus does not fail the read: it stays blocked until the
    // push below completes it.
    bus.reset();
    device->PushInput({0, 9});
    reader.join();
    EXPECT_EQ(result, 9);
    EXPECT_EQ(buffer[1], 9);
    device.reset();
    handle.reset(); // the last owner of the device
}

TEST(SimBus, WritesAreRecordedWhenTheyAreExactlyOneOutputReport) {
    struct Case {
        const char* name;
        Faults faults;
        std::size_t length;
        long expected;
    };
    const Case cases[] = {
        {"whole report", {}, 9, 9},
        {"longer than the report", {}, 10, -1},
        {"shorter than the report", {}, 8, -1},
        {"write fault", {.write = true}, 9, -1},
        {"device takes 5 bytes", {.writeLimit = 5}, 9, 5},
        {"device takes nothing", {.writeLimit = 0}, 9, 0},
    };
    // Ten bytes, so that the row one byte too long still reads inside the array.
    const std::array<std::uint8_t, 10> report{0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    for (const auto& c : cases) {
        SimBus bus;
        auto device = bus.AddDevice({.outputReportLength = 9});
        device->SetFaults(c.faults);
        auto handle = bus.Open(device->Path(), OpenMode::ReadWrite);
        const auto before = hid::sim::Clock::now();
        EXPECT_EQ(handle->Write(report.data(), c.length), c.expected) << c.name;
        const auto writes = device->Writes();
        // A write that took nothing returns 0 and not -1, but it leaves no record either. Without
        // the `continue`, writes[0] would be read from an empty list.
        if (c.expected <= 0) {
            EXPECT_TRUE(writes.empty()) << c.name;
            continue;
        }
        ASSERT_EQ(writes.size(), 1u) << c.name;
        // The record holds what the device took and not what was offered: with a limit of 5 it is
        // bytes 0 to 4.
        EXPECT_THAT(writes[0].bytes, ElementsAreArray(report.data(), static_cast<std::size_t>(c.expected)))
            << c.name;
        EXPECT_GE(writes[0].when, before) << c.name;
    }
}

TEST(SimBus, TheWriteHookSeesEachWriteOnTheWritingThreadAndMayAnswer) {
    SimBus bus;
    auto device = bus.AddDevice({.inputReportLength = 9, .outputReportLength = 9});
    std::vector<std::uint8_t> seen;
    std::thread::id hookThread;
    // The hook calls PushInput on the very device whose write is in progress, so the device must
    // allow that call from inside Write.
    device->SetWriteHook([&](std::span<const std::uint8_t> taken) {
        seen.assign(taken.begin(), taken.end());
        hookThread = std::this_thread::get_id();
        device->PushInput({0, static_cast<std::uint8_t>(taken[1] + 1)}); // the controller answers
    });
    // Must be open before the write, because a report goes to the handles that are open when it is
    // pushed.
    auto reader = bus.Open(device->Path(), OpenMode::Read);
    auto writer = bus.Open(device->Path(), OpenMode::ReadWrite);
    const std::array<std::uint8_t, 9> report{0, 0x10, 0, 0, 0, 0, 0, 0, 0};
    std::thread writing([&] { EXPECT_EQ(writer->Write(report.data(), report.size()), 9); });
    // Must be fetched before the join, after which the thread object no longer has the id.
    const auto writingId = writing.get_id();
    writing.join();
    EXPECT_EQ(hookThread, writingId);
    EXPECT_THAT(seen, ElementsAreArray(report));
    std::array<std::uint8_t, 9> answer{};
    ASSERT_EQ(reader->Read(answer.data(), answer.size()), 9);
    EXPECT_EQ(answer[1], 0x11);
    // An empty function takes the hook away. The next write must still be recorded, and alone,
    // since the list was cleared.
    device->SetWriteHook({});
    device->ClearWrites();
    EXPECT_EQ(writer->Write(report.data(), report.size()), 9);
    EXPECT_EQ(device->Writes().size(), 1u);
}

TEST(SimBus, TheDeviceChangeSinkIsCalledOncePerAddAndRemove) {
    SimBus bus;
    int calls = 0;
    std::size_t presentWhenCalled = 0;
    // The counts seen are 1, 2 and 1 for add, add and remove, so the sink runs after the list has
    // changed and not before.
    bus.SetDeviceChangeSink([&] {
        ++calls;
        presentWhenCalled = bus.Devices().size(); // the sink may look at the bus at once
    });
    auto device = bus.AddDevice({});
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(presentWhenCalled, 1u);
    bus.AddDevice({});
    bus.RemoveDevice(device->Path());
    EXPECT_EQ(calls, 3);
    EXPECT_EQ(presentWhenCalled, 1u);
    // This device is already gone and the path on the next line is still taken, so neither call
    // changes the bus or reaches the sink.
    bus.RemoveDevice(device->Path());
    EXPECT_THROW(bus.AddDevice({.path = "sim:/hid/0002"}), std::invalid_argument);
    EXPECT_EQ(calls, 3) << "nothing changed";
    bus.SetDeviceChangeSink({});
    bus.AddDevice({});
    EXPECT_EQ(calls, 3);
}

} // namespace
