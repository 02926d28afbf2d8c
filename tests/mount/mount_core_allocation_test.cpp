// The 10 ms loop calls MountCore::Tick on a raised-priority thread: a tick must never reach the heap. This
// binary's operator new counts the allocations made while a tick runs, through every mode a session goes
// through (faults aside: their text is made once, when the mount stops).
#include "mount_rig.h"
#include "report_format.h"

#include <cstdlib>
#include <new>

namespace {

thread_local bool countingAllocations = false;
thread_local std::size_t allocationsCounted = 0;

} // namespace

void* operator new(std::size_t size) {
    if (countingAllocations)
        ++allocationsCounted;
    if (void* p = std::malloc(size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

// GCC 12 takes free() here for a mismatch once it inlines these into a delete of what a new-expression made
// (-O1 and up): the memory comes from malloc() in the replacement operator new above.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* p) noexcept {
    std::free(p);
}

void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
#pragma GCC diagnostic pop

namespace mount::testing {
namespace {

// The loop of MountSimulation, with only the core's tick counted (the plant allocates its reports).
class CountedLoop {
public:
    explicit CountedLoop(const MountSettings& settings)
        : core(settings), plant(sim::TimePoint{}, sim::MountSimProfile()) {
        reports_.reserve(64);
    }

    double JulianDay() const { return 2'460'400.5 + now_ / 86'400.0; }

    void Run(double seconds) {
        for (double end = now_ + seconds - 0.005; now_ < end;)
            Tick();
    }
    template <typename Done>
    bool RunUntil(Done done, double seconds) {
        for (double end = now_ + seconds; now_ < end;) {
            Tick();
            if (done())
                return true;
        }
        return false;
    }

    MountCore core;
    sim::MountController plant;

private:
    void Tick() {
        // On an absolute 10 ms grid, as the loop's deadlines are (a sum of 0.01s would drift off it and see
        // every other report a tick late).
        now_ = static_cast<double>(++ticks_) * 0.01;
        const auto at = sim::TimePoint{} +
                        std::chrono::duration_cast<sim::Clock::duration>(std::chrono::duration<double>(now_));
        for (const auto& payload : plant.Step(at))
            reports_.push_back({now_, payload});
        countingAllocations = true;
        const CommandOutputs out = core.Tick(now_, JulianDay(), reports_);
        countingAllocations = false;
        reports_.clear();
        const auto ra = static_cast<std::uint16_t>(out.ra);
        const auto de = static_cast<std::uint16_t>(out.de);
        plant.Receive(hal::BuildWatchdogReport(), at);
        plant.Receive(hal::BuildCommandReport(
                          static_cast<std::uint8_t>(ra >> 8), static_cast<std::uint8_t>(ra),
                          static_cast<std::uint8_t>(de >> 8), static_cast<std::uint8_t>(de), out.slow),
                      at);
    }

    double now_ = 0.0;
    std::uint64_t ticks_ = 0;
    std::vector<TimedReport> reports_;
};

TEST(MountCoreTick, NeverAllocatesThroughAWholeSession) {
    CountedLoop loop(ProfileSettings());
    MountCore& core = loop.core;
    const auto mode = [&core] { return core.Status().mode; };
    loop.Run(0.6);
    ASSERT_EQ(core.StartCalibration(), std::nullopt);
    ASSERT_TRUE(loop.RunUntil([&] { return mode() != MountMode::Calibrating; }, 300.0));
    ASSERT_TRUE(core.Settings().calibrated);

    const auto star = [&](double ha, double dec) {
        const double lst = LocalSiderealHours(loop.JulianDay(), core.Settings().site.longitudeDeg);
        return DateToJ2000({RaFromHourAngle(lst, ha), dec}, loop.JulianDay());
    };
    ASSERT_EQ(core.Sync(star(-1.0, 20.0)), std::nullopt);
    ASSERT_EQ(core.Goto(star(0.5, 30.0)), std::nullopt); // across the meridian
    ASSERT_TRUE(loop.RunUntil([&] { return mode() != MountMode::Slewing; }, 200.0));
    ASSERT_EQ(mode(), MountMode::Tracking) << core.Status().fault;
    ASSERT_EQ(core.Guide(Direction::West, 500), std::nullopt);
    ASSERT_EQ(core.Guide(Direction::South, 800), std::nullopt);
    loop.Run(2.0);
    ASSERT_EQ(core.Move(Direction::North, 2, true), std::nullopt);
    loop.Run(1.0);
    ASSERT_EQ(core.Move(Direction::North, 2, false), std::nullopt);
    ASSERT_TRUE(loop.RunUntil([&] { return mode() == MountMode::Tracking; }, 10.0));
    ASSERT_EQ(core.Goto(star(-4.0, 40.0)), std::nullopt);
    loop.Run(2.0);
    core.Abort();
    ASSERT_TRUE(loop.RunUntil([&] { return mode() == MountMode::Idle; }, 20.0));
    ASSERT_EQ(core.Park(), std::nullopt);
    ASSERT_TRUE(loop.RunUntil([&] { return mode() == MountMode::Parked; }, 100.0));
    loop.Run(1.0);

    EXPECT_EQ(allocationsCounted, 0u);
}

} // namespace
} // namespace mount::testing
