/*
 * Carries console writes to the mount model and its reports back to the device. The write hook
 * only posts each payload with its time to the mailbox; Run collects them on its own thread, steps
 * the model under the mutex, then pushes the reports after releasing it. State() takes the same
 * mutex, so it never sees a half-done step.
 */
#include "simulated_controller.h"

#include "thread_priority.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>
#include <utility>

namespace sim {

SimulatedController::SimulatedController(std::shared_ptr<hid::sim::SimDevice> device)
    : SimulatedController(std::move(device), Options{}) {}

SimulatedController::SimulatedController(std::shared_ptr<hid::sim::SimDevice> device, Options options)
    : device_(std::move(device)), options_(std::move(options)), controller_(Clock::now(), options_.profile) {
    controller_.SetReportsPerSecond(options_.reportsPerSecond);
    // Writes come as whole output reports: report ID 0, then the eight payload bytes.
    device_->SetWriteHook([mailbox = mailbox_](std::span<const std::uint8_t> taken) {
        // Shorter writes and other report IDs are ignored; bytes past the ninth are not read.
        if (taken.size() < 9 || taken[0] != 0)
            return;
        hid::THidData payload{};
        std::copy_n(taken.begin() + 1, 8, payload.begin());
        mailbox->Post(payload, Clock::now());
    });
    thread_ = std::thread([this] { Run(); });
}

SimulatedController::~SimulatedController() {
    // Unhooking first keeps later writes out of the mailbox; the stop must precede join, or Run
    // would loop on and join never return.
    device_->SetWriteHook(nullptr);
    mailbox_->RequestStop();
    thread_.join();
}

ControllerState SimulatedController::State() const {
    std::lock_guard lock(mutex_);
    return controller_.State();
}

void SimulatedController::Run() {
    hid::LowerThisThreadPriority(); // a device beside the console, never ahead of its control loop
    TimePoint next;
    {
        std::lock_guard lock(mutex_);
        next = controller_.NextDue();
    }
    while (!mailbox_->StopRequested()) {
        const auto letters = mailbox_->Collect(next);
        if (mailbox_->StopRequested())
            break;
        std::vector<hid::THidData> reports;
        {
            std::lock_guard lock(mutex_);
            // Letters go in before the step, each with its own arrival time rather than the
            // step's.
            for (const auto& letter : letters)
                controller_.Receive(letter.payload, letter.when);
            reports = controller_.Step(Clock::now());
            next = controller_.NextDue();
        }
        for (const auto& payload : reports) {
            // Byte 0 stays zero as the report ID; payload byte 0 lands in byte 1.
            std::array<std::uint8_t, 9> framed{};
            std::copy_n(payload.begin(), 8, framed.begin() + 1);
            device_->PushInput(framed);
        }
        if (!options_.keepWriteRecord)
            device_->ClearWrites();
    }
}

} // namespace sim
