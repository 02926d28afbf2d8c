// The hand-over from writers to a simulated device's thread: every letter arrives, each writer's in order;
// a post or a stop ends a wait however far its deadline.
#include "mailbox.h"

#include <chrono>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

namespace {

using sim::Mailbox;
using namespace std::chrono_literals;

constexpr auto Far = 1h;

hid::THidData Numbered(int writer, int number) {
    return {static_cast<std::uint8_t>(writer), static_cast<std::uint8_t>(number >> 8),
            static_cast<std::uint8_t>(number & 0xFF)};
}

TEST(Mailbox, EveryLetterOfEveryWriterArrivesInTheWritersOrder) {
    constexpr int Writers = 2;
    constexpr int PerWriter = 20000;
    Mailbox mailbox;
    std::vector<std::thread> writers;
    for (int w = 0; w < Writers; ++w)
        writers.emplace_back([&mailbox, w] {
            for (int i = 0; i < PerWriter; ++i)
                mailbox.Post(Numbered(w, i), Mailbox::TimePoint{});
        });

    int next[Writers] = {};
    int received = 0;
    // A short deadline now and then, so waits that end by the clock are mixed with those a post ends.
    for (int round = 0; received < Writers * PerWriter; ++round) {
        const auto deadline = std::chrono::steady_clock::now() + (round % 2 ? 50us : Far);
        for (const auto& letter : mailbox.Collect(deadline)) {
            const int writer = letter.payload[0];
            ASSERT_LT(writer, Writers);
            ASSERT_EQ((letter.payload[1] << 8) | letter.payload[2], next[writer] % 65536)
                << "writer " << writer;
            ++next[writer];
            ++received;
        }
    }
    for (auto& writer : writers)
        writer.join();
    EXPECT_EQ(next[0], PerWriter);
    EXPECT_EQ(next[1], PerWriter);
    EXPECT_TRUE(mailbox.Collect(std::chrono::steady_clock::now()).empty());
}

TEST(Mailbox, AStopEndsAWaitWithAFarDeadlineAndEveryLaterOne) {
    Mailbox mailbox;
    std::thread stopper([&] {
        std::this_thread::sleep_for(10ms); // most likely after the wait has begun; either order must end it
        mailbox.RequestStop();
    });
    EXPECT_TRUE(mailbox.Collect(std::chrono::steady_clock::now() + Far).empty());
    stopper.join();
    EXPECT_TRUE(mailbox.StopRequested());
    EXPECT_TRUE(mailbox.Collect(std::chrono::steady_clock::now() + Far).empty());
}

} // namespace
