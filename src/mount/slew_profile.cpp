#include "slew_profile.h"

#include <algorithm>
#include <cmath>

namespace mount {

SlewProfile::SlewProfile(double start, double target, MotionLimits limits, int approachDirection,
                         double approachCounts)
    : limits_(limits) {
    pieces_[0] = Piece{0.0, start, 0.0, 0.0, 0.0};
    const double distance = target - start;
    const bool wrongWay =
        approachDirection != 0 && distance != 0.0 && (distance > 0) != (approachDirection > 0);
    if (wrongWay) {
        const double beyond = target - approachDirection * std::fabs(approachCounts);
        AddLeg(start, beyond);
        AddLeg(beyond, target);
    } else {
        AddLeg(start, target);
    }
}

void SlewProfile::Add(double velocity, double acceleration, double duration) {
    if (duration <= 0.0)
        return;
    const Piece& last = pieces_[count_ - 1];
    Piece next{end_, last.PositionAfter(last.duration), velocity, acceleration, duration};
    if (count_ == 1 && last.duration == 0.0)
        pieces_[0] = next; // the standstill placeholder gives way to the first real piece
    else
        pieces_[count_++] = next;
    end_ += duration;
}

void SlewProfile::AddLeg(double from, double to) {
    const double distance = std::fabs(to - from);
    if (distance == 0.0)
        return;
    const double sign = to > from ? 1.0 : -1.0;
    const double a = limits_.acceleration;
    // Full speed needs v²/a of the distance for speeding up and slowing down; a shorter move peaks lower.
    const double peak = std::min(limits_.maxSpeed, std::sqrt(distance * a));
    const double rampTime = peak / a;
    const double cruiseTime = (distance - peak * peak / a) / peak;
    Add(0.0, sign * a, rampTime);
    Add(sign * peak, 0.0, cruiseTime);
    Add(sign * peak, -sign * a, rampTime);
}

const SlewProfile::Piece& SlewProfile::PieceAt(double t) const {
    for (std::size_t i = count_; i-- > 1;)
        if (t >= pieces_[i].start)
            return pieces_[i];
    return pieces_[0];
}

double SlewProfile::Duration() const {
    return end_;
}

double SlewProfile::PositionAt(double t) const {
    const Piece& p = PieceAt(t);
    return p.PositionAfter(std::clamp(t - p.start, 0.0, p.duration));
}

double SlewProfile::VelocityAt(double t) const {
    const Piece& p = PieceAt(t);
    if (t < p.start || t >= p.start + p.duration)
        return 0.0;
    return p.velocity + p.acceleration * (t - p.start);
}

void SlewProfile::Abort(double t) {
    if (t >= end_)
        return;
    const double position = PositionAt(t);
    const double velocity = VelocityAt(t);
    const double stopTime = std::fabs(velocity) / limits_.acceleration;
    pieces_[0] =
        Piece{t, position, velocity, velocity > 0 ? -limits_.acceleration : limits_.acceleration, stopTime};
    count_ = 1;
    end_ = t + stopTime;
}

} // namespace mount
