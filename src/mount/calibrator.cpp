#include "calibrator.h"

namespace mount {

struct Calibrator::Segment {};

void Calibrator::Start(double now) {
    lastTick_ = now;
    state_ = CalibrationState::Failed;
    progress_ = "not available yet";
}
void Calibrator::OnPositions(double, double, double) {}
CommandOutputs Calibrator::Tick(double now) {
    lastTick_ = now;
    return {};
}
void Calibrator::Apply(MountSettings&) const {}
void Calibrator::Abort() {}
double Calibrator::PlannedSeconds() {
    return 0.0;
}

} // namespace mount
