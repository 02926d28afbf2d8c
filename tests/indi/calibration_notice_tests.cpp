// What the driver says about the calibration: a real controller that was never calibrated is told so at
// connect, with where Calibrate is; a simulated mount never is (its profile's figures stand in).
#include "calibration_notice.h"

#include <gtest/gtest.h>

namespace indi_driver {
namespace {

TEST(CalibrationNotice, OnlyARealControllerWithoutFiguresIsWarned) {
    mount::MountSettings never;
    mount::MountSettings measured;
    measured.calibrated = true;
    measured.calibratedAt = {1'797'582'012};
    const struct {
        const mount::MountSettings& settings;
        bool simulated;
        bool warned;
        const char* state;
    } cases[] = {
        {never, false, true, "not calibrated: Options tab, Calibration, Calibrate"},
        {measured, false, false, "calibrated 2026-12-18 08:20:12 UTC"},
        {measured, true, false, "calibrated 2026-12-18 08:20:12 UTC"},
        // A simulated mount is never without figures; were it so, the state still says where to calibrate.
        {never, true, false, "not calibrated: Options tab, Calibration, Calibrate"},
    };
    for (const auto& c : cases) {
        const auto notice = CalibrationNotice(c.settings, c.simulated);
        EXPECT_EQ(notice.has_value(), c.warned) << c.state;
        if (notice) {
            EXPECT_NE(notice->find("never been calibrated"), std::string::npos) << *notice;
            EXPECT_NE(notice->find("Calibrate once (Options tab, Calibration"), std::string::npos) << *notice;
            EXPECT_LT(notice->size(), 240u) << "INDI cuts longer messages";
        }
        EXPECT_EQ(CalibrationStateText(c.settings, c.simulated), c.state);
    }
}

} // namespace
} // namespace indi_driver
