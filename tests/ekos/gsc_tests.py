#!/usr/bin/python3
"""The gsc stand-in as INDI's CCD simulator uses it: its lines read by the simulator's own sscanf format, the
sky fixed from one query to the next, and queries at RA 0 and at the poles as complete as anywhere."""
import ctypes
import math
import os
import subprocess
import sys
import types
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
GSC = os.path.join(HERE, "gsc")


def load_gsc():
    """The stand-in as a module (its file has no .py ending, so it cannot be imported by name)."""
    path = GSC
    module = types.ModuleType("gsc_standin")
    module.__file__ = path
    with open(path, encoding="utf-8") as source:
        exec(compile(source.read(), path, "exec"), module.__dict__)
    return module


gsc = load_gsc()
libc = ctypes.CDLL(None)

# The format string and buffer sizes of the simulator's DrawCcdFrame.
SIMULATOR_FORMAT = b"%10s %f %f %f %f %f %d %d %4s %2s %f %d"


def simulator_sscanf(line):
    """(fields read, id, ra, dec, mag, dist) as the simulator reads the line."""
    star_id, plate, ob = ctypes.create_string_buffer(20), ctypes.create_string_buffer(6), ctypes.create_string_buffer(6)
    ra, dec, pose, mag, mage, dist = (ctypes.c_float() for _ in range(6))
    band, klass, direction = ctypes.c_int(), ctypes.c_int(), ctypes.c_int()
    rc = libc.sscanf(line.encode(), SIMULATOR_FORMAT, star_id, ctypes.byref(ra), ctypes.byref(dec), ctypes.byref(pose),
                     ctypes.byref(mag), ctypes.byref(mage), ctypes.byref(band), ctypes.byref(klass), plate, ob,
                     ctypes.byref(dist), ctypes.byref(direction))
    return rc, star_id.value.decode(), ra.value, dec.value, mag.value, dist.value


def run_gsc(*args):
    return subprocess.run([sys.executable, GSC, *map(str, args)], capture_output=True, text=True, check=False)


def unit_vector(ra, dec):
    a, d = math.radians(ra), math.radians(dec)
    return (math.cos(d) * math.cos(a), math.cos(d) * math.sin(a), math.sin(d))


def distance_deg(ra1, dec1, ra2, dec2):
    """An independent distance: the angle between unit vectors (atan2 of cross and dot products)."""
    u, v = unit_vector(ra1, dec1), unit_vector(ra2, dec2)
    cross = (u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0])
    return math.degrees(math.atan2(math.sqrt(sum(c * c for c in cross)), sum(a * b for a, b in zip(u, v))))


# Field centres (RA, Dec in degrees, radius in arcminutes) where cutting the sky into cells goes wrong first:
# an ordinary guide field, across RA 0 from both sides, on and next to both poles, on the equator, and a
# field wider than a cell band's whole RA circle near the pole.
FIELDS = [
    (153.2, 20.4, 49.5),
    (0.05, 33.0, 40.0),
    (359.95, -12.0, 40.0),
    (12.0, 90.0, 30.0),
    (200.0, -89.9, 30.0),
    (77.0, 89.6, 45.0),
    (300.0, 0.0, 60.0),
    (45.0, 88.0, 150.0),
]


class GscStandIn(unittest.TestCase):
    def test_every_line_reads_as_the_simulator_reads_it(self):
        result = run_gsc("-c", "%8.6f" % 153.2, "%+8.6f" % 20.4, "-r", "%4.1f" % 49.5, "-m", 0, "%4.2f" % 17.0,
                         "-n", 3000)
        self.assertEqual(result.returncode, 0, result.stderr)
        lines = result.stdout.splitlines()
        self.assertGreater(len(lines), 50)
        expected = {s[1]: s for s in gsc.query(153.2, 20.4, 49.5, 0, 17.0, 3000)}
        for line in lines:
            rc, star_id, ra, dec, mag, dist = simulator_sscanf(line)
            self.assertEqual(rc, 12, line)
            mag_expected, _, ra_expected, dec_expected, dist_expected, _ = expected[star_id]
            self.assertAlmostEqual(ra, ra_expected, delta=2e-5, msg=line)
            self.assertAlmostEqual(dec, dec_expected, delta=2e-5, msg=line)
            self.assertAlmostEqual(mag, mag_expected, delta=0.01, msg=line)
            self.assertAlmostEqual(dist, dist_expected, delta=0.001, msg=line)
        self.assertEqual(len(set(expected)), len(lines))

    def test_fields_hold_exactly_the_stars_of_the_fixed_sky_within_them(self):
        for ra, dec, radius in FIELDS:
            with self.subTest(ra=ra, dec=dec):
                stars = gsc.query(ra, dec, radius, -5, 30, 100000)
                self.assertTrue(stars)
                # Every star of a wider field that lies within this field's radius, and no other: a cell
                # missed across RA 0 or at a pole loses stars here.
                wide = gsc.query(ra, dec, radius + 30.0, -5, 30, 100000)
                inside = {s[1] for s in wide if distance_deg(ra, dec, s[2], s[3]) <= radius / 60.0 - 1e-9}
                returned = {s[1] for s in stars}
                self.assertLessEqual(inside, returned)
                for mag, star_id, sra, sdec, dist, _ in stars:
                    self.assertLessEqual(distance_deg(ra, dec, sra, sdec), radius / 60.0 + 1e-9, star_id)
                    self.assertAlmostEqual(dist / 60.0, distance_deg(ra, dec, sra, sdec), delta=1e-7)
                # The same star from a field centred elsewhere is where it was, as bright as it was.
                for mag, star_id, sra, sdec, _, _ in stars[:20]:
                    again = {s[1]: s for s in gsc.query(sra, sdec, 5.0, -5, 30, 100000)}
                    self.assertIn(star_id, again)
                    self.assertEqual(again[star_id][0], mag)
                    self.assertEqual(again[star_id][2:4], (sra, sdec))

    def test_magnitudes_and_the_limit_keep_the_brightest_in_range(self):
        everything = gsc.query(153.2, 20.4, 49.5, -5, 30, 100000)
        ranged = gsc.query(153.2, 20.4, 49.5, 8.0, 12.0, 100000)
        self.assertEqual([s for s in everything if 8.0 <= s[0] <= 12.0], ranged)
        limited = gsc.query(153.2, 20.4, 49.5, -5, 30, 7)
        self.assertEqual(limited, everything[:7])
        self.assertEqual(sorted(s[0] for s in everything), [s[0] for s in everything])
        self.assertEqual(gsc.query(153.2, 20.4, 49.5, -5, 30, 0), [])

    def test_every_guide_field_has_stars_to_guide_on(self):
        # A guide camera's field (about 40' across) anywhere on the sky has stars bright enough for short
        # exposures and not so many that the image is crowded.
        for ra, dec, _ in FIELDS:
            with self.subTest(ra=ra, dec=dec):
                stars = gsc.query(ra, dec, 20.0, -5, 17.0, 3000)
                self.assertGreaterEqual(len([s for s in stars if s[0] <= 11.0]), 2)
                self.assertLess(len(stars), 300)

    def test_wrong_arguments_are_refused_with_the_usage(self):
        cases = [
            (),
            ("-c", "10"),
            ("-c", "10", "x"),
            ("-c", "10", "95"),
            ("-c", "10", "20", "-q", "1"),
            ("-c", "10", "20", "-m", "1"),
        ]
        for args in cases:
            with self.subTest(args=args):
                result = run_gsc(*args)
                self.assertEqual(result.returncode, 2)
                self.assertEqual(result.stdout, "")
                self.assertIn("usage: gsc -c RA DEC", result.stderr)


if __name__ == "__main__":
    unittest.main()
