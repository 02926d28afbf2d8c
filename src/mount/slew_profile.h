#pragma once
// One axis's slew to a target within its speed and acceleration limits: a trapezoid, or a triangle when the
// move is too short to reach full speed. With an approach direction the axis always arrives moving that way,
// so the gears' backlash is taken up from the same side on every goto: a move that would arrive the other way
// first runs `approachCounts` past the target, then returns. Abort replaces the rest with a stop at the full
// deceleration.
//
// A slew may start from motion (a new target while slewing or moving by hand): the profile starts at the
// speed the axis has and never asks more than the acceleration limit of it. Moving the way the slew goes,
// with room to stop, it runs on toward the target; moving the other way, or too fast to stop short, it first
// stops at the full deceleration, then goes as from a standstill.
//
// Times are seconds from the start of the slew; positions counts; velocities counts per second. The profile
// is a handful of constant-acceleration pieces in a fixed array: evaluating it neither allocates nor blocks.
#include <array>
#include <cstddef>

namespace mount {

struct MotionLimits {
    double maxSpeed = 100'000.0;    // counts/s
    double acceleration = 50'000.0; // counts/s²
    bool operator==(const MotionLimits&) const = default;
};

class SlewProfile {
public:
    // A profile that stands still at 0.
    SlewProfile() = default;
    // `approachDirection` +1 or -1 fixes the direction of arrival, 0 leaves it free; `startVelocity` is the
    // speed at `start`.
    SlewProfile(double start, double target, MotionLimits limits, int approachDirection = 0,
                double approachCounts = 0.0, double startVelocity = 0.0);

    double PositionAt(double t) const;
    double VelocityAt(double t) const;
    double Duration() const;
    double FinalPosition() const { return PositionAt(Duration()); }
    bool IsDone(double t) const { return t >= Duration(); }
    // From `t` on, decelerate at the limit to a standstill.
    void Abort(double t);

private:
    struct Piece {
        double start = 0.0; // time
        double position = 0.0;
        double velocity = 0.0;
        double acceleration = 0.0;
        double duration = 0.0;
        double PositionAfter(double dt) const {
            return position + velocity * dt + 0.5 * acceleration * dt * dt;
        }
    };

    // From `from` at `velocity` (0, or toward `to` with room to stop there) to a standstill at `to`.
    void AddLeg(double from, double to, double velocity = 0.0);
    double EndPosition() const;
    void Add(double velocity, double acceleration, double duration);
    const Piece& PieceAt(double t) const;

    MotionLimits limits_;
    std::array<Piece, 7> pieces_{};
    std::size_t count_ = 1;
    double end_ = 0.0;
};

} // namespace mount
