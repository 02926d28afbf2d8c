#include "slew_profile.h"

#include <algorithm>
#include <cmath>

namespace mount {

SlewProfile::SlewProfile(double start, double target, MotionLimits limits, int approachDirection,
                         double approachCounts, double startVelocity)
    : limits_(limits) {
    pieces_[0] = Piece{0.0, start, 0.0, 0.0, 0.0};
    const double beyond = target - approachDirection * std::fabs(approachCounts);
    const auto wrongWay = [&](double from) {
        const double distance = target - from;
        return approachDirection != 0 && distance != 0.0 && (distance > 0) != (approachDirection > 0);
    };
    if (startVelocity != 0.0) {
        // Where the first leg heads: the target, or past it when the axis must arrive from the other side.
        const double goal = wrongWay(start) ? beyond : target;
        const double toGoal = goal - start;
        const double stopping = startVelocity * startVelocity / (2.0 * limits_.acceleration);
        if (toGoal * startVelocity > 0.0 && stopping <= std::fabs(toGoal)) {
            AddLeg(start, goal, startVelocity);
            if (goal != target)
                AddLeg(goal, target);
            return;
        }
        // Moving away, or too fast to stop short of it: a stop at the limit first.
        Add(startVelocity, startVelocity > 0 ? -limits_.acceleration : limits_.acceleration,
            std::fabs(startVelocity) / limits_.acceleration);
    }
    const double from = EndPosition();
    if (wrongWay(from)) {
        AddLeg(from, beyond);
        AddLeg(beyond, target);
    } else {
        AddLeg(from, target);
    }
}

double SlewProfile::EndPosition() const {
    const Piece& last = pieces_[count_ - 1];
    return last.PositionAfter(last.duration);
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

void SlewProfile::AddLeg(double from, double to, double velocity) {
    const double distance = std::fabs(to - from);
    if (distance == 0.0)
        return;
    const double sign = to > from ? 1.0 : -1.0;
    const double a = limits_.acceleration;
    const double speed = std::fabs(velocity);
    // From `speed` to the peak and down to 0 takes (2 peak² - speed²) / 2a of the distance; a short move
    // peaks lower, a start above the speed limit first slows to it.
    const double peak = std::min(limits_.maxSpeed, std::sqrt(distance * a + 0.5 * speed * speed));
    const double rampDistance = std::fabs(peak * peak - speed * speed) / (2.0 * a);
    const double cruiseTime = (distance - rampDistance - peak * peak / (2.0 * a)) / peak;
    Add(sign * speed, peak >= speed ? sign * a : -sign * a, std::fabs(peak - speed) / a);
    Add(sign * peak, 0.0, cruiseTime);
    Add(sign * peak, -sign * a, peak / a);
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
