"""The figures of the guiding run with KStars/Ekos, from what Ekos writes and says: its guide log (the PHD2
log format, distances in pixels) and its answers over D-Bus (as dbus-send prints them); the sky position the
run points at; and whether the mount stayed connected."""
import math
import re
from dataclasses import dataclass, field

SIDEREAL_ARCSEC_PER_S = 15.041067


def sidereal_hours(unix_seconds, longitude_deg):
    """Local mean sidereal time in hours (IAU 1982 GMST, linear term: good to a fraction of a second)."""
    days = unix_seconds / 86400.0 + 2440587.5 - 2451545.0
    return (18.697374558 + 24.06570982441908 * days + longitude_deg / 15.0) % 24.0


def target_east_of_meridian(unix_seconds, longitude_deg, hours_east, dec_deg):
    """(RA hours, Dec degrees) of the place `hours_east` before the meridian: tracking it for a while
    stays clear of the meridian limit."""
    return (sidereal_hours(unix_seconds, longitude_deg) + hours_east) % 24.0, dec_deg


def of_date_to_j2000(ra_hours, dec_deg, years_after_2000):
    """Coordinates of the date back to J2000 by the annual precession (Meeus 21.1; a few arcseconds over
    decades, nutation left out): where the CCD simulator asks the catalogue for the mount's field."""
    t = years_after_2000 / 100.0
    m = 3.07496 + 0.00186 * t  # seconds of time a year
    n = 1.33621 - 0.00057 * t
    n_arcsec = 20.0431 - 0.0085 * t
    ra, dec = math.radians(ra_hours * 15.0), math.radians(dec_deg)
    for _ in range(2):  # the rates at the J2000 place, found from the place of the date
        d_ra_s = (m + n * math.sin(ra) * math.tan(dec)) * years_after_2000
        d_dec_arcsec = n_arcsec * math.cos(ra) * years_after_2000
        ra = math.radians(ra_hours * 15.0 - d_ra_s * 15.0 / 3600.0)
        dec = math.radians(dec_deg - d_dec_arcsec / 3600.0)
    return (math.degrees(ra) / 15.0) % 24.0, math.degrees(dec)


def expected_guide_rates(guide_rate_sidereal, dec_deg):
    """(RA, DE) speeds on the sky in arcsec/s that a guide pulse moves the star at."""
    de = guide_rate_sidereal * SIDEREAL_ARCSEC_PER_S
    return de * math.cos(math.radians(dec_deg)), de


@dataclass
class GuideSection:
    pixel_scale: float  # arcsec per pixel
    x_angle: float = math.nan
    x_rate: float = math.nan  # arcsec/s, RA
    y_angle: float = math.nan
    y_rate: float = math.nan  # arcsec/s, DE
    frames: list = field(default_factory=list)  # (seconds, RA pixels, DE pixels) of the frames guided on
    dropped: int = 0


@dataclass
class GuideLog:
    calibrations_done: int = 0
    calibrations_failed: int = 0
    sections: list = field(default_factory=list)


_NUMBER = r"([-+]?\d+(?:\.\d*)?(?:[eE][-+]?\d+)?|nan|-?inf)"


def parse_guide_log(text):
    """The calibrations and the guiding sections of one Ekos guide log."""
    log = GuideLog()
    section = None
    pending_scale = None
    columns = None
    for line in text.splitlines():
        scale = re.match(r"Pixel scale = " + _NUMBER + " arc-sec/px", line)
        if scale:
            pending_scale = float(scale.group(1))
            continue
        if line.startswith("Guiding Begins"):
            section = GuideSection(pixel_scale=math.nan)
            log.sections.append(section)
            columns = None
            continue
        if section is not None and math.isnan(section.pixel_scale) and pending_scale is not None:
            section.pixel_scale = pending_scale
        mount = re.match(r"Mount = .*xAngle = " + _NUMBER + ", xRate = " + _NUMBER + ", yAngle = " + _NUMBER +
                         ", yRate = " + _NUMBER, line)
        if mount and section is not None:
            section.x_angle, section.x_rate, section.y_angle, section.y_rate = map(float, mount.groups())
            continue
        if line.startswith("Frame,Time,mount"):
            columns = line.split(",")
            continue
        if line.startswith("Calibration complete (Failed)"):
            log.calibrations_failed += 1
            continue
        if line.startswith("Calibration complete"):
            log.calibrations_done += 1
            continue
        if line.startswith("Guiding Ends"):
            section = None
            columns = None
            continue
        if section is None or columns is None or not line[:1].isdigit():
            continue
        values = dict(zip(columns, line.split(",")))
        if values.get("mount") != '"Mount"':
            section.dropped += 1
            continue
        section.frames.append(
            (float(values["Time"]), float(values["RARawDistance"]), float(values["DECRawDistance"])))
    return log


def rms_arcsec(section, skip_seconds=0.0):
    """(RA, DE, total) RMS in arcseconds of the frames guided on after `skip_seconds`, or None without any."""
    frames = [f for f in section.frames if f[0] >= skip_seconds]
    if not frames or math.isnan(section.pixel_scale):
        return None
    ra = math.sqrt(sum(f[1] ** 2 for f in frames) / len(frames)) * section.pixel_scale
    de = math.sqrt(sum(f[2] ** 2 for f in frames) / len(frames)) * section.pixel_scale
    return ra, de, math.hypot(ra, de)


def disconnected_after_connecting(trace, device):
    """Whether `device` went off (CONNECTION's CONNECT Off, or the property Alert) at any time after it first
    said it was connected. `trace`: (time, device, property, state, {element: value}) as the updates came;
    an update may carry some elements only."""
    connected = False
    for _, who, name, state, values in trace:
        if who != device or name != "CONNECTION":
            continue
        if values.get("CONNECT") == "Off" or values.get("DISCONNECT") == "On" or state == "Alert":
            if connected:
                return True
        elif values.get("CONNECT") == "On":
            connected = True
    return False


def parse_dbus_reply(text):
    """The first value dbus-send printed: a number, a string, a boolean, or a list of them."""
    values = []
    for line in text.splitlines()[1:]:
        words = line.split()
        for i, word in enumerate(words):
            if word in ("double", "int32", "uint32", "int64", "uint64", "boolean", "string") and i + 1 < len(words):
                raw = " ".join(words[i + 1:])
                if word == "string":
                    values.append(raw.strip('"'))
                elif word == "boolean":
                    values.append(raw == "true")
                else:
                    values.append(float(raw))
                break
    if "array [" in text:
        return values
    return values[0] if values else None
