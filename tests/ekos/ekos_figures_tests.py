#!/usr/bin/python3
"""The guiding run's figures: Ekos's guide log read as Ekos writes it, and the sky position the run points at."""
import calendar
import math
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import ekos_figures  # noqa: E402

# A guide log as Ekos 3.6 writes it (guidelog.cpp): a calibration that failed, one that succeeded, a short
# guiding section that was stopped, and the one the figures are taken from, with a dropped frame and a
# dither line among the frames.
LOG = """KStars version 3.6.2. PHD2 log version 2.5. Log enabled at 2026-12-18 08:20:01

Calibration Begins at 2026-12-18 08:20:05
Pixel scale = 4.29 arc-sec/px, Binning = 1, Focal length = 250 mm
RA = 9.71 hr, Dec = 20.0 deg, Hour angle = N/A hr, Pier side = West, Rotator pos = N/A, Alt = 55.1 deg, Az = 120.3 deg
Direction,Step,dx,dy,x,y,Dist
West,1,0.000,0.000,512.000,400.000,0.000
Calibration complete (Failed)

Calibration Begins at 2026-12-18 08:21:05
Pixel scale = 4.29 arc-sec/px, Binning = 1, Focal length = 250 mm
RA = 9.71 hr, Dec = 20.0 deg, Hour angle = N/A hr, Pier side = West, Rotator pos = N/A, Alt = 55.1 deg, Az = 120.3 deg
Direction,Step,dx,dy,x,y,Dist
West,1,1.700,0.010,513.700,400.010,1.700
West calibration complete. Angle = 180.3 deg
North calibration complete. Angle = 90.1 deg
Calibration guide speeds: RA = 7.1 a-s/s, Dec = 0.0 a-s/s
Calibration complete

Guiding Begins at 2026-12-18 08:22:00
Pixel scale = 9.99 arc-sec/px, Binning = 2, Focal length = 125 mm
RA = 9.71 hr, Dec = 20.0 deg, Hour angle = N/A hr, Pier side = West, Rotator pos = N/A, Alt = 55.1 deg, Az = 120.3 deg
Mount = mount, xAngle = 1.0, xRate = 1.000, yAngle = 2.0, yRate = 2.000
Frame,Time,mount,dx,dy,RARawDistance,DECRawDistance,RAGuideDistance,DECGuideDistance,RADuration,RADirection,DECDuration,DECDirection,XStep,YStep,StarMass,SNR,ErrorCode
1,1.000,"Mount",0.1,0.1,5.000,5.000,0,0,0,,0,,,,100,20.00,0
Guiding Ends at 2026-12-18 08:22:10

Guiding Begins at 2026-12-18 08:23:00
Pixel scale = 4.29 arc-sec/px, Binning = 1, Focal length = 250 mm
RA = 9.71 hr, Dec = 20.0 deg, Hour angle = N/A hr, Pier side = West, Rotator pos = N/A, Alt = 55.1 deg, Az = 120.3 deg
Mount = mount, xAngle = -179.7, xRate = 7.065, yAngle = 90.1, yRate = 7.520
Frame,Time,mount,dx,dy,RARawDistance,DECRawDistance,RAGuideDistance,DECGuideDistance,RADuration,RADirection,DECDuration,DECDirection,XStep,YStep,StarMass,SNR,ErrorCode
1,1.512,"Mount",0.030,-0.040,0.100,-0.200,0.060,-0.120,36,W,72,N,,,5123,41.20,0
2,3.020,"Mount",-0.020,0.010,-0.300,0.100,-0.180,0.060,109,E,36,S,,,5098,40.90,0
3,4.530,"DROP",0.000,0.000,9.000,9.000,0.000,0.000,0,,0,,,,0,0.00,1
INFO: DITHER by 1.000, 2.000, new lock pos = 10.000, 20.000
4,6.041,"Mount",0.010,0.020,0.200,0.000,0.120,0.000,72,W,0,,,,5110,41.00,0
5,7.550,"Mount",0.000,0.000,0.000,0.100,0.000,0.060,0,,36,N,,,5101,40.80,0
Log closed at 2026-12-18 08:33:00
"""


class GuideLogFigures(unittest.TestCase):
    def test_the_calibrations_and_the_last_guiding_section(self):
        log = ekos_figures.parse_guide_log(LOG)
        self.assertEqual((log.calibrations_done, log.calibrations_failed), (1, 1))
        self.assertEqual(len(log.sections), 2)
        section = log.sections[-1]
        self.assertEqual(section.pixel_scale, 4.29)
        self.assertEqual((section.x_angle, section.x_rate, section.y_angle, section.y_rate),
                         (-179.7, 7.065, 90.1, 7.52))
        self.assertEqual(section.frames, [(1.512, 0.1, -0.2), (3.02, -0.3, 0.1), (6.041, 0.2, 0.0),
                                          (7.55, 0.0, 0.1)])
        self.assertEqual(section.dropped, 1)
        # The stopped section keeps its own scale and frame.
        self.assertEqual((log.sections[0].pixel_scale, log.sections[0].frames), (9.99, [(1.0, 5.0, 5.0)]))

    def test_rms_in_arcseconds_of_the_frames_guided_on(self):
        section = ekos_figures.parse_guide_log(LOG).sections[-1]
        ra, de, total = ekos_figures.rms_arcsec(section)
        self.assertAlmostEqual(ra, math.sqrt((0.01 + 0.09 + 0.04 + 0.0) / 4) * 4.29, places=9)
        self.assertAlmostEqual(de, math.sqrt((0.04 + 0.01 + 0.0 + 0.01) / 4) * 4.29, places=9)
        self.assertAlmostEqual(total, math.hypot(ra, de), places=12)
        # Settling left out: only the frames from 5 s on.
        ra, de, _ = ekos_figures.rms_arcsec(section, skip_seconds=5.0)
        self.assertAlmostEqual(ra, math.sqrt(0.04 / 2) * 4.29, places=9)
        self.assertAlmostEqual(de, math.sqrt(0.01 / 2) * 4.29, places=9)

    def test_logs_without_guiding_give_no_figures(self):
        for text in ("", LOG.split("Guiding Begins")[0]):
            with self.subTest(text=text[:40]):
                log = ekos_figures.parse_guide_log(text)
                self.assertEqual(log.sections, [])
        empty = ekos_figures.GuideSection(pixel_scale=4.29)
        self.assertIsNone(ekos_figures.rms_arcsec(empty))
        self.assertIsNone(ekos_figures.rms_arcsec(ekos_figures.parse_guide_log(LOG).sections[-1], 100.0))


class SkyPosition(unittest.TestCase):
    def test_sidereal_time_against_published_values(self):
        # Meeus, Astronomical Algorithms, examples 12.a and 12.b (Greenwich mean sidereal time), and the same
        # moment seen from 16.4 E and 120 W.
        cases = [
            ((1987, 4, 10, 0, 0, 0), 0.0, (13, 10, 46.3668)),
            ((1987, 4, 10, 19, 21, 0), 0.0, (8, 34, 57.0896)),
            ((1987, 4, 10, 19, 21, 0), 16.4, (9, 40, 33.0896)),
            ((1987, 4, 10, 19, 21, 0), -120.0, (0, 34, 57.0896)),
        ]
        for moment, longitude, (h, m, s) in cases:
            with self.subTest(moment=moment, longitude=longitude):
                hours = ekos_figures.sidereal_hours(calendar.timegm(moment), longitude)
                difference = (hours - (h + m / 60 + s / 3600) + 12) % 24 - 12
                self.assertLess(abs(difference) * 3600, 0.5)

    def test_the_target_lies_east_of_the_meridian_on_either_side_of_0h(self):
        for moment in ((1987, 4, 10, 19, 21, 0), (1987, 4, 10, 0, 0, 0), (2026, 12, 18, 8, 0, 0)):
            with self.subTest(moment=moment):
                seconds = calendar.timegm(moment)
                ra, dec = ekos_figures.target_east_of_meridian(seconds, 16.4, 1.0, 20.0)
                hour_angle = (ekos_figures.sidereal_hours(seconds, 16.4) - ra) % 24
                self.assertAlmostEqual(hour_angle, 23.0, places=9)
                self.assertTrue(0 <= ra < 24)
                self.assertEqual(dec, 20.0)

    def test_precession_back_to_j2000(self):
        # Meeus, example 21.b: theta Persei, J2000 2h44m11.986s +49d13'42.48", of the date 2028 Nov 13.19
        # 2h46m11.331s +49d20'54.54" (without proper motion: 2h46m11.2s +49d20'53"; the approximate method
        # is good to a few arcseconds).
        ra, dec = ekos_figures.of_date_to_j2000(2 + 46 / 60 + 11.331 / 3600, 49 + 20 / 60 + 54.54 / 3600,
                                                28.87)
        ra_j2000, dec_j2000 = 2 + 44 / 60 + 11.986 / 3600, 49 + 13 / 60 + 42.48 / 3600
        # The star's proper motion over the 28.87 years (+0.03425 s and -0.0895" a year) stays in the result.
        ra_motion, dec_motion = 0.03425 * 28.87 / 3600, -0.0895 * 28.87 / 3600
        self.assertLess(abs(ra - ra_j2000 - ra_motion) * 15 * 3600 * math.cos(math.radians(dec)), 5)
        self.assertLess(abs(dec - dec_j2000 - dec_motion) * 3600, 5)

    def test_guide_rates_on_the_sky(self):
        ra, de = ekos_figures.expected_guide_rates(0.5, 60.0)
        self.assertAlmostEqual(de, 7.5205, places=3)
        self.assertAlmostEqual(ra, de / 2, places=9)


class Disconnects(unittest.TestCase):
    def test_a_disconnect_after_connecting_is_found_in_the_trace(self):
        m = "Zenitrak Mount"
        on, off = {"CONNECT": "On", "DISCONNECT": "Off"}, {"CONNECT": "Off", "DISCONNECT": "On"}
        cases = [
            ("never connected", [(0, m, "CONNECTION", "Idle", off)], False),
            ("connected, stayed", [(0, m, "CONNECTION", "Idle", off), (1, m, "CONNECTION", "Ok", on),
                                   (2, m, "CONNECTION", "Ok", on)], False),
            ("an update without the elements", [(1, m, "CONNECTION", "Ok", on), (2, m, "CONNECTION", "Ok", {})],
             False),
            ("went off", [(1, m, "CONNECTION", "Ok", on), (2, m, "CONNECTION", "Idle", off),
                          (3, m, "CONNECTION", "Ok", on)], True),
            ("a fault's Alert", [(1, m, "CONNECTION", "Ok", on), (2, m, "CONNECTION", "Alert", {})], True),
            ("only DISCONNECT sent", [(1, m, "CONNECTION", "Ok", on), (2, m, "CONNECTION", "Ok",
                                                                      {"DISCONNECT": "On"})], True),
            ("another device went off", [(1, m, "CONNECTION", "Ok", on), (2, "CCD Simulator", "CONNECTION",
                                                                          "Idle", off)], False),
            ("another property", [(1, m, "CONNECTION", "Ok", on), (2, m, "EQUATORIAL_EOD_COORD", "Alert", {})],
             False),
        ]
        for name, trace, expected in cases:
            with self.subTest(name):
                self.assertIs(ekos_figures.disconnected_after_connecting(trace, m), expected)


class DBusReplies(unittest.TestCase):
    def test_values_as_dbus_send_prints_them(self):
        head = "method return time=1797582448.19 sender=:1.2 -> destination=:1.43 serial=128 reply_serial=2\n"
        cases = [
            ("   boolean true\n", True),
            ("   variant       int32 12\n", 12.0),
            ('   variant       string "CCD Simulator"\n', "CCD Simulator"),
            ("   variant       array [\n         double 0.44\n         double -0.04\n      ]\n", [0.44, -0.04]),
            ("   variant       array [\n      ]\n", []),
            ("   array [\n      string \"Simulators\"\n      string \"Zenitrak guiding\"\n   ]\n",
             ["Simulators", "Zenitrak guiding"]),
            ("", None),
        ]
        for body, expected in cases:
            with self.subTest(body=body):
                self.assertEqual(ekos_figures.parse_dbus_reply(head + body), expected)


if __name__ == "__main__":
    unittest.main()
