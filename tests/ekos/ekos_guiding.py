#!/usr/bin/python3
"""Guiding end to end with real clients: KStars/Ekos's internal guider on INDI's CCD simulator, which draws the
stars of our gsc stand-in where indi_zenitrak_telescope (simulated mount) points.

    ekos_guiding.py --driver PATH [--minutes M] [--pe on|off] [--screenshot PNG] [--keep]

indiserver runs the driver and indi_simulator_ccd with tests/ekos first on its PATH; KStars runs under Xvfb
with a session bus, a HOME and a kstarsrc of its own, and an Ekos profile for that indiserver. The mount
is connected (and calibrated when it says it is not), sent east of the meridian and tracks; Ekos calibrates
its guider, then guides for M minutes; then Ekos's mount module slews elsewhere, aborts, slews again and
parks. Passes when the calibration succeeded, the RMS Ekos reports (axisSigma and its guide log) stays below
1" total, the mount never disconnected and went and parked as Ekos asked. Prints the figures. A field whose
guide star Ekos loses twice is left for the next (three at most).
"""
import argparse
import json
import math
import os
import shutil
import signal
import socket
import sqlite3
import subprocess
import sys
import tempfile
import threading
import time
import types
import xml.etree.ElementTree as ET
from xml.sax.saxutils import escape, quoteattr

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import ekos_figures  # noqa: E402

MOUNT = "Zenitrak Mount"
CAMERA = "CCD Simulator"
PROFILE = "Zenitrak guiding"
TRAIN = "Zenitrak guide train"
# The site of tests/ekos/kstarsrc: KStars sends its own site on connecting, so both say the same.
LATITUDE, LONGITUDE = 48.2, 16.4
FIELDS_TO_TRY = 3
TARGET_DEC = 20.0
# A guide star within this of the field's centre (the field is 22.9' x 18.3') and at least this bright: the
# fainter stars of the simulator's 1 s frames are missed in a noisy frame now and then.
GUIDE_STAR_RADIUS_ARCMIN, GUIDE_STAR_MAG = 6.0, 10.0
GUIDE_RATE = 0.5  # the driver's default, x sidereal

# What the mount did, as it came, for the run's record: where it pointed, the guide pulses, its mode.
TRACED = {(MOUNT, name) for name in ("EQUATORIAL_EOD_COORD", "TELESCOPE_TIMED_GUIDE_NS", "TELESCOPE_TIMED_GUIDE_WE",
                                     "ZENITRAK_STATE", "CONNECTION", "TELESCOPE_PIER_SIDE")}

# GuideState and CommunicationStatus of Ekos's D-Bus interface.
GUIDE_STATES = ["idle", "aborted", "connected", "disconnected", "capturing", "looping", "dark", "subframe",
                "star select", "calibrating", "calibration error", "calibration success", "guiding",
                "suspended", "reacquire", "dithering", "manual dithering", "dithering error",
                "dithering success", "dithering settle"]
GUIDE_CALIBRATION_ERROR, GUIDE_CALIBRATION_SUCCESS, GUIDE_GUIDING = 10, 11, 12
COMM_SUCCESS, COMM_ERROR = 2, 3


def log(text):
    print(f"{time.strftime('%H:%M:%S')} {text}", flush=True)


def wait_until(what, condition, timeout, interval=0.5):
    """Polls `condition` until it returns something true; raises naming `what` after `timeout` seconds."""
    end = time.monotonic() + timeout
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() > end:
            raise RuntimeError(f"timed out after {timeout:.0f} s waiting for {what}")
        time.sleep(interval)


class IndiClient:
    """A plain INDI client on the XML protocol: keeps every property's last values and state, every message,
    and every state each property went through; sends new values."""

    def __init__(self, port):
        self.lock = threading.Lock()
        self.props = {}  # (device, name) -> {"state": s, "values": {element: text}}
        self.messages = []  # (time, device, text)
        self.states_seen = {}  # (device, name) -> set of states
        self.trace = []  # (time, device, name, state, values) of the properties in TRACED, as they came
        deadline = time.monotonic() + 30
        while True:
            try:
                self.sock = socket.create_connection(("127.0.0.1", port), timeout=5)
                break
            except OSError:
                if time.monotonic() > deadline:
                    raise
                time.sleep(0.2)
        self.sock.settimeout(None)
        self.parser = ET.XMLPullParser(events=("end",))
        self.parser.feed("<stream>")
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()
        self.send('<getProperties version="1.7"/>')

    def send(self, xml):
        self.sock.sendall(xml.encode())

    def _read(self):
        while True:
            try:
                data = self.sock.recv(65536)
            except OSError:
                return
            if not data:
                return
            self.parser.feed(data.decode(errors="replace"))
            for _, element in self.parser.read_events():
                self._take(element)

    def _take(self, element):
        tag = element.tag
        device = element.get("device", "")
        if tag == "message":
            with self.lock:
                self.messages.append((time.time(), device, element.get("message", "")))
            return
        if not (tag.startswith("def") or tag.startswith("set")) or not tag.endswith("Vector"):
            if tag in ("delProperty",):
                with self.lock:
                    self.props.pop((device, element.get("name")), None)
            return
        key = (device, element.get("name"))
        if key in TRACED:
            self.trace.append((time.time(), device, key[1], element.get("state"),
                               {c.get("name"): (c.text or "").strip() for c in element if c.get("name")}))
        with self.lock:
            prop = self.props.setdefault(key, {"state": "Idle", "values": {}, "updates": 0})
            prop["updates"] += 1
            if element.get("state"):
                prop["state"] = element.get("state")
                self.states_seen.setdefault(key, set()).add(prop["state"])
            for child in element:
                if child.get("name"):
                    prop["values"][child.get("name")] = (child.text or "").strip()
            if element.get("message"):
                self.messages.append((time.time(), device, element.get("message")))
        element.clear()

    def get(self, device, name, element=None):
        with self.lock:
            prop = self.props.get((device, name))
            if prop is None:
                return None
            return prop["values"].get(element) if element else dict(prop, values=dict(prop["values"]))

    def state(self, device, name):
        with self.lock:
            prop = self.props.get((device, name))
            return prop["state"] if prop else None

    def updates(self, device, name):
        with self.lock:
            prop = self.props.get((device, name))
            return prop["updates"] if prop else 0

    def number(self, device, name, element):
        value = self.get(device, name, element)
        return float(value) if value not in (None, "") else math.nan

    def switch(self, device, name, element):
        return self.get(device, name, element) == "On"

    def set_switch(self, device, name, on):
        """A one-of-many switch: `on` On, the others the driver knows of Off."""
        elements = list((self.get(device, name) or {"values": {on: "Off"}})["values"])
        body = "".join(f"<oneSwitch name={quoteattr(e)}>{'On' if e == on else 'Off'}</oneSwitch>" for e in elements)
        self.send(f"<newSwitchVector device={quoteattr(device)} name={quoteattr(name)}>{body}</newSwitchVector>")

    def set_numbers(self, device, name, values):
        body = "".join(f"<oneNumber name={quoteattr(k)}>{float(v)!r}</oneNumber>" for k, v in values.items())
        self.send(f"<newNumberVector device={quoteattr(device)} name={quoteattr(name)}>{body}</newNumberVector>")

    def set_texts(self, device, name, values):
        body = "".join(f"<oneText name={quoteattr(k)}>{escape(v)}</oneText>" for k, v in values.items())
        self.send(f"<newTextVector device={quoteattr(device)} name={quoteattr(name)}>{body}</newTextVector>")

    def messages_since(self, since, device=None):
        with self.lock:
            return [m for m in self.messages if m[0] >= since and (device is None or m[1] == device)]


class DBus:
    """Calls into KStars over the session bus with dbus-send (no Python bindings needed)."""

    def __init__(self, env):
        self.env = env

    def call(self, path, interface, method, *args, timeout=60):
        command = ["dbus-send", "--session", "--print-reply", f"--reply-timeout={int(timeout * 1000)}",
                   "--dest=org.kde.kstars", path, f"{interface}.{method}", *args]
        result = subprocess.run(command, env=self.env, capture_output=True, text=True, timeout=timeout + 10)
        if result.returncode != 0:
            raise RuntimeError(result.stderr.strip() or f"{method} failed")
        return result.stdout

    def try_call(self, *args, **kwargs):
        try:
            return self.call(*args, **kwargs)
        except (RuntimeError, subprocess.TimeoutExpired):
            return None

    def property(self, path, interface, name):
        out = self.call(path, "org.freedesktop.DBus.Properties", "Get", f"string:{interface}", f"string:{name}")
        return ekos_figures.parse_dbus_reply(out)

    def set_property(self, path, interface, name, variant):
        self.call(path, "org.freedesktop.DBus.Properties", "Set", f"string:{interface}", f"string:{name}", variant)


class Run:
    def __init__(self, options):
        self.options = options
        self.processes = []  # (name, Popen), stopped in reverse
        self.work = tempfile.mkdtemp(prefix="zk-ekos-")
        self.home = os.path.join(self.work, "home")
        os.makedirs(os.path.join(self.home, ".config"))
        self.port = free_port()
        self.env = dict(os.environ, HOME=self.home, XDG_CONFIG_HOME=os.path.join(self.home, ".config"),
                        XDG_DATA_HOME=os.path.join(self.home, ".local", "share"),
                        XDG_CACHE_HOME=os.path.join(self.home, ".cache"), LC_ALL="C.UTF-8", LANG="C.UTF-8")
        self.env.pop("XDG_RUNTIME_DIR", None)
        # The stand-in catalogue first on the simulator's PATH.
        self.env["PATH"] = HERE + os.pathsep + os.environ.get("PATH", "")
        self.failures = []
        self.figures = {}
        self.stalls = StallProbe()

    # -- processes ------------------------------------------------------------------------------------------
    def start(self, name, command, **kwargs):
        out = open(os.path.join(self.work, f"{name}.log"), "wb")
        process = subprocess.Popen(command, env=kwargs.pop("env", self.env), stdout=out, stderr=subprocess.STDOUT,
                                   stdin=subprocess.DEVNULL, start_new_session=True, **kwargs)
        self.processes.append((name, process))
        return process

    def stop(self, name, process, grace=10):
        if process.poll() is not None:
            return
        try:
            os.killpg(process.pid, signal.SIGTERM)
        except ProcessLookupError:
            return
        try:
            process.wait(grace)
        except subprocess.TimeoutExpired:
            os.killpg(process.pid, signal.SIGKILL)
            process.wait()

    def write_indi_record(self):
        """Every message the drivers sent, and the last state of every property: the evidence of a run."""
        with open(os.path.join(self.work, "indi-messages.log"), "w", encoding="utf-8") as f:
            for t, device, text in self.indi.messages_since(0):
                f.write("%s.%03d %s: %s\n" % (time.strftime("%H:%M:%S", time.localtime(t)), int(t * 1000) % 1000,
                                               device, text))
            with self.indi.lock:
                for (device, name), prop in sorted(self.indi.props.items()):
                    if device == CAMERA and name.startswith("CCD") and "values" not in prop:
                        continue
                    seen = ",".join(sorted(self.indi.states_seen.get((device, name), ())))
                    f.write(f"{device}.{name} [{prop['state']}; seen {seen}] {json.dumps(prop['values'])[:400]}\n")

    def write_mount_trace(self):
        with open(os.path.join(self.work, "mount-trace.log"), "w", encoding="utf-8") as f:
            for t, device, name, state, values in list(self.indi.trace):
                f.write("%.3f %s [%s] %s\n" % (t, name, state, " ".join(f"{k}={v}" for k, v in values.items())))

    def stop_all(self):
        for name, process in reversed(self.processes):
            self.stop(name, process)
        self.processes.clear()

    # -- the INDI side --------------------------------------------------------------------------------------
    def start_indiserver(self):
        self.indiserver = self.start("indiserver", ["indiserver", "-v", "-p", str(self.port), "-u",
                                                    os.path.join(self.work, "indiserver.socket"),
                                                    self.options.driver, "indi_simulator_ccd"])
        self.indi = IndiClient(self.port)
        wait_until("both devices", lambda: self.indi.get(MOUNT, "CONNECTION") and self.indi.get(CAMERA, "CONNECTION"),
                   60)

    def connect_mount(self):
        self.indi.set_switch(MOUNT, "SIMULATION", "ENABLE")
        wait_until("simulation on", lambda: self.indi.switch(MOUNT, "SIMULATION", "ENABLE"), 20)
        self.indi.set_switch(MOUNT, "CONNECTION", "CONNECT")
        wait_until("the mount connected", lambda: self.indi.switch(MOUNT, "CONNECTION", "CONNECT") and
                   self.indi.get(MOUNT, "EQUATORIAL_EOD_COORD"), 60)
        self.indi.set_numbers(MOUNT, "GEOGRAPHIC_COORD", {"LAT": LATITUDE, "LONG": LONGITUDE, "ELEV": 200.0})
        wait_until("the site", lambda: abs(self.indi.number(MOUNT, "GEOGRAPHIC_COORD", "LAT") - LATITUDE) < 1e-6, 20)
        log("mount connected (simulated), site %.1f N %.1f E" % (LATITUDE, LONGITUDE))

    def connect_camera(self):
        # The simulator follows the mount named here and draws a guide scope's field (the train's scope is
        # sent by Ekos): periodic error of the simulated sky on or off.
        self.indi.set_texts(CAMERA, "ACTIVE_DEVICES", {"ACTIVE_TELESCOPE": MOUNT})
        self.indi.set_switch(CAMERA, "CONNECTION", "CONNECT")
        wait_until("the camera connected", lambda: self.indi.switch(CAMERA, "CONNECTION", "CONNECT") and
                   self.indi.get(CAMERA, "SIMULATOR_SETTINGS"), 60)
        settings = {"SIM_PEPERIOD": 0.0, "SIM_PEMAX": 0.0}
        if self.options.pe == "on":
            settings = {"SIM_PEPERIOD": self.options.pe_period, "SIM_PEMAX": self.options.pe_amplitude}
        self.indi.set_numbers(CAMERA, "SIMULATOR_SETTINGS",
                              dict(self.indi.get(CAMERA, "SIMULATOR_SETTINGS")["values"], **settings))
        wait_until("the simulator's settings", lambda: abs(
            self.indi.number(CAMERA, "SIMULATOR_SETTINGS", "SIM_PEMAX") - settings["SIM_PEMAX"]) < 1e-6, 20)
        log("camera connected: periodic error %s (%.1f\" over %.0f s)" % (
            self.options.pe, settings["SIM_PEMAX"], settings["SIM_PEPERIOD"]))

    def goto_target(self, field=0):
        """Sends the mount east of the meridian, to the `field`-th field with a guide star; False when it
        refused because it is not calibrated."""
        ra, dec = guide_star_field(time.time(), field)
        since = time.time()
        self.indi.set_switch(MOUNT, "ON_COORD_SET", "TRACK")
        wait_until("track on arrival", lambda: self.indi.switch(MOUNT, "ON_COORD_SET", "TRACK"), 20)
        # An Alert stays until the next command: the answer is the first update after this one.
        before = self.indi.updates(MOUNT, "EQUATORIAL_EOD_COORD")
        self.indi.set_numbers(MOUNT, "EQUATORIAL_EOD_COORD", {"RA": ra, "DEC": dec})
        wait_until("the goto's answer", lambda: self.indi.updates(MOUNT, "EQUATORIAL_EOD_COORD") > before, 30, 0.1)

        def settled():
            state = self.indi.state(MOUNT, "EQUATORIAL_EOD_COORD")
            if state == "Alert":
                return "refused"
            mode = self.indi.get(MOUNT, "ZENITRAK_STATE", "MODE")
            if state == "Ok" and mode == "tracking" and any("Slew complete" in m[2] for m in
                                                            self.indi.messages_since(since, MOUNT)):
                return "tracking"
            return None

        result = wait_until("the goto", settled, 180)
        if result == "refused":
            said = [m[2] for m in self.indi.messages_since(since, MOUNT)]
            if any("calibrat" in m for m in said):
                return False
            raise RuntimeError("goto refused: " + "; ".join(said))
        self.figures["target"] = (ra, dec)
        log("tracking at RA %.4f h, Dec %.2f (1 h east of the meridian, a guide star in the field)" % (ra, dec))
        return True

    def calibrate_mount(self):
        """Calibrates the mount; a stall of the machine abandons a calibration (the driver says so), and the
        run calibrates again, as a user would."""
        for attempt in range(1, 6):
            log("the mount says it is not calibrated: calibrating it (about 30 s)")
            since = time.time()
            # The switch's state is the answer, from the first update after this one on (an Alert of an
            # earlier attempt stays until then).
            before = self.indi.updates(MOUNT, "MOUNT_CALIBRATE")
            self.indi.set_switch(MOUNT, "MOUNT_CALIBRATE", "CALIBRATE")
            wait_until("the mount's calibration", lambda: self.indi.updates(MOUNT, "MOUNT_CALIBRATE") > before and
                       self.indi.state(MOUNT, "MOUNT_CALIBRATE") in ("Ok", "Alert"), 240, 0.5)
            if self.indi.state(MOUNT, "MOUNT_CALIBRATE") == "Ok":
                self.figures["mount_calibrations"] = attempt
                return
            said = "; ".join(m[2] for m in self.indi.messages_since(since, MOUNT))
            seen = [late for t, late in self.stalls.events if t >= since - 1]
            log("the mount's calibration failed: %s (the run's probe saw %s since it began)" % (
                said, "stalls of " + ", ".join("%.0f ms" % (x * 1000) for x in seen) if seen else "no stall"))
            if "stalled" not in said:
                break
        raise RuntimeError("the mount could not be calibrated")

    # -- the KStars side ------------------------------------------------------------------------------------
    def start_display(self):
        display = pick_display()
        self.start("xvfb", ["Xvfb", display, "-screen", "0", "1600x1000x24", "-dpi", "96", "-nolisten", "tcp"])
        self.env["DISPLAY"] = display
        wait_until("Xvfb", lambda: subprocess.run(["xdpyinfo"], env=self.env, capture_output=True).returncode == 0
                   if shutil.which("xdpyinfo") else os.path.exists(f"/tmp/.X11-unix/X{display[1:]}"), 30)
        if self.options.screenshot:
            # A window manager, for the screenshot's window to be raised and framed as on a desktop.
            self.start("openbox", ["openbox"])
        bus = subprocess.run(["dbus-daemon", "--session", "--fork", "--print-address=1", "--print-pid=1"],
                             env=self.env, capture_output=True, text=True, check=True).stdout.split()
        self.env["DBUS_SESSION_BUS_ADDRESS"], self.bus_pid = bus[0], int(bus[1])
        self.dbus = DBus(self.env)

    def kstars_config(self):
        for name in ("kstarsrc", "kwalletrc"):
            shutil.copy(os.path.join(HERE, name), os.path.join(self.home, ".config", name))

    def make_profile(self):
        """KStars makes its user database on its first start, and Ekos reads the profiles once at its start:
        a first KStars lives until the database is there, then the profile and the optical train go in."""
        data = os.path.join(self.home, ".local", "share", "kstars")
        database = os.path.join(data, "userdb.sqlite")
        first = self.start("kstars-first", ["kstars"])
        wait_until("KStars's user database", lambda: database_ready(database), 300, 1.0)
        self.stop("kstars-first", first)
        self.processes = [p for p in self.processes if p[1] is not first]
        for name in os.listdir(data):
            if name != "userdb.sqlite":
                path = os.path.join(data, name)
                shutil.rmtree(path) if os.path.isdir(path) else os.remove(path)
        with sqlite3.connect(database) as db:
            profile = db.execute("INSERT INTO profile (name, host, port, autoconnect, guidertype, portselector) "
                                 "VALUES (?, 'localhost', ?, 1, 0, 0)", (PROFILE, self.port)).lastrowid
            for label, role in ((MOUNT, "Mount"), (CAMERA, "CCD")):
                db.execute("INSERT INTO driver (label, role, profile) VALUES (?, ?, ?)", (label, role, profile))
            # Guiding through an off-axis guider on a 1000 mm telescope: about 1.07"/px with the simulator's
            # 5.2 um pixels. The simulator draws every star centred on a whole pixel, so the image moves in
            # steps of a pixel; a guide scope's 4"/px could not show a guiding error below an arcsecond.
            db.execute("INSERT INTO telescope (Vendor, Aperture, Model, Type, FocalLength) VALUES "
                       "('Zenitrak', 200, 'OAG', 'Reflector', 1000)")
            train = db.execute("INSERT INTO opticaltrains (profile, name, mount, dustcap, lightbox, scope, reducer, "
                               "rotator, focuser, filterwheel, camera, guider) VALUES "
                               "(?, ?, ?, '--', '--', ?, 1, '--', '--', '--', ?, ?)",
                               (profile, TRAIN, MOUNT, "Zenitrak OAG 1000@F/5.0", CAMERA, MOUNT)).lastrowid
            # Every module on that one train (ProfileSettings: primary, capture, focus, mount, guide, align,
            # dark library).
            db.execute("INSERT INTO profilesettings (profile, settings) VALUES (?, ?)",
                       (profile, json.dumps({str(i): train for i in range(7)})))
        log("KStars profile '%s' for indiserver on port %d, guide train: %s via %s" % (PROFILE, self.port, CAMERA,
                                                                                      MOUNT))

    def start_kstars(self):
        self.kstars = self.start("kstars", ["kstars"])
        started = time.monotonic()
        wait_until("Ekos on D-Bus", lambda: self.dbus.try_call("/KStars/Ekos", "org.kde.kstars.Ekos", "getProfiles",
                                                              timeout=10), 600, 1.0)
        self.figures["kstars_start_s"] = time.monotonic() - started
        log("KStars up in %.0f s" % self.figures["kstars_start_s"])
        self.dbus.call("/KStars/Ekos", "org.kde.kstars.Ekos", "setProfile", f"string:{PROFILE}")
        self.dbus.call("/KStars/Ekos", "org.kde.kstars.Ekos", "start")
        wait_until("Ekos connected", self.ekos_connected, 300, 1.0)
        wait_until("Ekos's guide module", lambda: self.dbus.try_call(
            "/KStars/Ekos/Guide", "org.freedesktop.DBus.Properties", "Get", "string:org.kde.kstars.Ekos.Guide",
            "string:camera", timeout=10), 120, 1.0)
        camera = self.guide_property("camera")
        guider = self.guide_property("guider")
        log(f"Ekos connected: guide camera {camera!r}, guider {guider!r}")
        if camera != CAMERA or guider != MOUNT:
            raise RuntimeError(f"Ekos guides with camera {camera!r} via {guider!r}, not {CAMERA!r} via {MOUNT!r}")

    def ekos_connected(self):
        status = self.dbus.try_call("/KStars/Ekos", "org.freedesktop.DBus.Properties", "Get",
                                    "string:org.kde.kstars.Ekos", "string:indiStatus", timeout=10)
        value = ekos_figures.parse_dbus_reply(status) if status else None
        if value == COMM_ERROR:
            raise RuntimeError("Ekos could not connect to indiserver")
        return value == COMM_SUCCESS

    def guide_property(self, name):
        return self.dbus.property("/KStars/Ekos/Guide", "org.kde.kstars.Ekos.Guide", name)

    def guide_call(self, method, *args):
        reply = self.dbus.call("/KStars/Ekos/Guide", "org.kde.kstars.Ekos.Guide", method, *args)
        return ekos_figures.parse_dbus_reply(reply)

    def guide_status(self):
        return int(self.guide_property("status"))

    # -- guiding --------------------------------------------------------------------------------------------
    def calibrate_guider(self):
        """Ekos's calibration; once more when Ekos lost the guide star in a frame (it gives up at once, and the
        simulator's faint stars are missed in a noisy frame now and then), as a user would press it again.
        False when it lost the star twice: the field's guide star does not do."""
        self.dbus.set_property("/KStars/Ekos/Guide", "org.kde.kstars.Ekos.Guide", "exposure", "variant:double:1")
        started = time.monotonic()
        for attempt in (1, 2):
            log("Ekos: calibrating the guider")
            if not self.guide_call("calibrate"):
                raise RuntimeError("Ekos refused to calibrate: " + self.guide_log_tail())
            # The error of an attempt before stays until this one has begun.
            wait_until("Ekos's calibration to begin", lambda: self.guide_status() != GUIDE_CALIBRATION_ERROR, 60)
            status = wait_until("Ekos's calibration", lambda: self.guide_status() in (
                GUIDE_CALIBRATION_SUCCESS, GUIDE_CALIBRATION_ERROR, GUIDE_GUIDING) and self.guide_status(), 600, 1.0)
            self.figures["guide_calibrations"] = attempt
            if status != GUIDE_CALIBRATION_ERROR:
                break
            said = self.guide_log_tail()
            if "Lost track" not in said:
                raise RuntimeError("Ekos's calibration failed: " + said)
            log("Ekos's calibration failed: " + said.split(" | ")[0])
            if attempt == 2:
                return False
        self.figures["calibration_s"] = time.monotonic() - started
        log("Ekos: calibration succeeded in %.0f s" % self.figures["calibration_s"])
        return True

    def guide(self, minutes):
        if self.guide_status() != GUIDE_GUIDING and not self.guide_call("guide"):
            raise RuntimeError("Ekos refused to guide: " + self.guide_log_tail())
        wait_until("guiding", lambda: self.guide_status() == GUIDE_GUIDING, 120, 1.0)
        log("Ekos: guiding for %g min" % minutes)
        start = time.monotonic()
        samples = []
        screenshot_at = start + max(30.0, minutes * 60 - 30)
        while time.monotonic() - start < minutes * 60:
            time.sleep(5)
            status = self.guide_status()
            sigma = self.guide_property("axisSigma")
            samples.append((time.monotonic() - start, status, sigma))
            if status != GUIDE_GUIDING:
                self.failures.append("guiding stopped after %.0f s: Ekos says %s" % (
                    time.monotonic() - start, GUIDE_STATES[status] if status < len(GUIDE_STATES) else status))
                break
            if not self.indi.switch(MOUNT, "CONNECTION", "CONNECT"):
                self.failures.append("the mount disconnected after %.0f s" % (time.monotonic() - start))
                break
            if len(samples) % 12 == 0:
                log("  %3.0f s: axisSigma RA %.2f\" DE %.2f\"" % (samples[-1][0], sigma[0], sigma[1]))
            if self.options.screenshot and screenshot_at and time.monotonic() >= screenshot_at:
                self.screenshot(self.options.screenshot)
                screenshot_at = None
        self.figures["sigma"] = samples[-1][2] if samples else None
        self.figures["sigma_samples"] = samples
        self.figures["guided_s"] = time.monotonic() - start
        self.guide_call("abort")

    # -- the mount through Ekos's own mount module, as a user at the screen drives it -------------------------
    def mount_call(self, method, *args):
        reply = self.dbus.call("/KStars/Ekos/Mount", "org.kde.kstars.Ekos.Mount", method, *args)
        return ekos_figures.parse_dbus_reply(reply)

    def wait_mount(self, what, mode, timeout):
        """Waits until the driver's mode is `mode` with the coordinates (or the park) no longer Busy."""
        def done():
            if self.indi.get(MOUNT, "ZENITRAK_STATE", "MODE") != mode:
                return False
            watched = "TELESCOPE_PARK" if mode == "parked" else "EQUATORIAL_EOD_COORD"
            return self.indi.state(MOUNT, watched) != "Busy"
        wait_until(what, done, timeout)

    def drive_with_ekos(self):
        """After guiding: Ekos's mount module slews to another place, aborts that slew on the way, slews there
        again and tracks, then parks. Any refusal or a mount that never gets there fails the run."""
        started = time.monotonic()
        ra, dec = ekos_figures.target_east_of_meridian(time.time(), LONGITUDE, 2.5, 50.0)
        if not self.mount_call("slew", f"double:{ra}", f"double:{dec}"):
            raise RuntimeError("Ekos's mount module refused to slew")
        wait_until("the slew to begin", lambda: self.indi.get(MOUNT, "ZENITRAK_STATE", "MODE") == "slewing", 20)
        if not self.mount_call("abort"):
            raise RuntimeError("Ekos's mount module refused to abort")
        self.wait_mount("the aborted slew to stand", "idle", 30)
        log("Ekos: slew begun and aborted; the mount stands")
        if not self.mount_call("slew", f"double:{ra}", f"double:{dec}"):
            raise RuntimeError("Ekos's mount module refused to slew")
        self.wait_mount("the slew through Ekos", "tracking", 180)
        dec_now = self.indi.number(MOUNT, "EQUATORIAL_EOD_COORD", "DEC")
        ra_now = self.indi.number(MOUNT, "EQUATORIAL_EOD_COORD", "RA")
        off = math.hypot((ra_now - ra) * 15.0 * math.cos(math.radians(dec)), dec_now - dec) * 3600.0
        log("Ekos: slewed to RA %.4f h, Dec %+.2f and tracks there (%.1f\" off)" % (ra, dec, off))
        if off > 60.0:
            self.failures.append("the slew through Ekos ended %.0f\" off its target" % off)
        if not self.mount_call("park"):
            raise RuntimeError("Ekos's mount module refused to park")
        self.wait_mount("the park through Ekos", "parked", 180)
        if not self.indi.switch(MOUNT, "TELESCOPE_PARK", "PARK"):
            self.failures.append("the mount says parked but TELESCOPE_PARK is not")
        self.figures["ekos_mount_s"] = time.monotonic() - started
        log("Ekos: parked (slew, abort, slew and park in %.0f s)" % self.figures["ekos_mount_s"])

    def screenshot(self, path):
        """Ekos's window on its Guide tab, as a user looks at it."""
        try:
            def visible():
                return subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^Ekos"], env=self.env,
                                      capture_output=True, text=True, timeout=10).stdout.split()

            windows = visible()
            if not windows:
                # Ekos's window, as its toolbar button opens it (KStars's main window takes actions over D-Bus;
                # the action shows and hides the window in turn).
                self.dbus.try_call("/kstars/MainWindow_1", "org.kde.KMainWindow", "activateAction", "string:ekos")
                windows = wait_until("Ekos's window", visible, 20)
            window = windows[-1]
            subprocess.run(["xdotool", "windowactivate", "--sync", window], env=self.env, capture_output=True,
                           timeout=10)
            subprocess.run(["xdotool", "windowsize", window, "1280", "900"], env=self.env, timeout=10)
            subprocess.run(["xdotool", "windowmove", window, "20", "20"], env=self.env, timeout=10)
            # The Guide tab: the eighth of the module tabs along the top (Ekos 3.6 at this size).
            subprocess.run(["xdotool", "mousemove", "--window", window, "571", "33", "click", "1"], env=self.env,
                           timeout=10)
            time.sleep(3)
            subprocess.run(["import", "-window", window, path], env=self.env, check=True, timeout=60)
            subprocess.run(["convert", path, "-strip", path], check=True, timeout=60)
            log(f"screenshot: {path}")
        except (subprocess.SubprocessError, OSError, RuntimeError) as error:
            log(f"no screenshot: {error}")

    def guide_log_tail(self):
        try:
            lines = self.dbus.property("/KStars/Ekos/Guide", "org.kde.kstars.Ekos.Guide", "logText")
            return " | ".join(lines[:5]) if isinstance(lines, list) else str(lines)
        except RuntimeError as error:
            return str(error)

    # -- figures --------------------------------------------------------------------------------------------
    def read_guide_log(self):
        folder = os.path.join(self.home, ".local", "share", "kstars", "guidelogs")
        names = sorted(os.listdir(folder)) if os.path.isdir(folder) else []
        if not names:
            self.failures.append("Ekos wrote no guide log")
            return None
        path = os.path.join(folder, names[-1])
        shutil.copy(path, os.path.join(self.work, "guide_log.txt"))
        with open(path, encoding="utf-8", errors="replace") as f:
            return ekos_figures.parse_guide_log(f.read())

    def report(self, guide_log):
        f = self.figures
        minutes = f.get("guided_s", 0) / 60
        print("=== Ekos guiding on the simulated mount: %.1f min, periodic error %s%s" % (
            minutes, self.options.pe, " (%.1f\" over %.0f s)" % (self.options.pe_amplitude, self.options.pe_period)
            if self.options.pe == "on" else ""))
        if "target" in f:
            print("target: RA %.4f h, Dec %+.1f (1 h east of the meridian at %.1f N, %.1f E)" % (
                f["target"][0], f["target"][1], LATITUDE, LONGITUDE))
        if f.get("sigma"):
            ra, de = f["sigma"]
            print("Ekos axisSigma (last 50 frames): RA %.2f\", DE %.2f\", total %.2f\"" % (ra, de, math.hypot(ra, de)))
        if guide_log and guide_log.sections:
            section = guide_log.sections[-1]
            rms = ekos_figures.rms_arcsec(section)
            if rms:
                print("guide log: %d frames (%d dropped), RMS RA %.2f\", DE %.2f\", total %.2f\"" % (
                    len(section.frames), section.dropped, *rms))
                f["log_rms"] = rms
            dec = f["target"][1] if "target" in f else TARGET_DEC
            expected = ekos_figures.expected_guide_rates(GUIDE_RATE, dec)
            print("calibration: RA rate %.2f\"/s at %.1f deg, DE rate %.2f\"/s at %.1f deg; guide rate %.1fx "
                  "sidereal is %.2f\"/s RA (at Dec %+.1f) and %.2f\"/s DE" % (
                      section.x_rate, section.x_angle, section.y_rate, section.y_angle, GUIDE_RATE, expected[0],
                      dec, expected[1]))
            print("pixel scale %.2f\"/px" % section.pixel_scale)
        tracking = self.indi.get(MOUNT, "MOUNT_TRACKING")
        if tracking:
            print("mount tracking error (driver): RA rms %s\", DE rms %s\" over %s ticks" % (
                tracking["values"].get("RA_RMS"), tracking["values"].get("DE_RMS"), tracking["values"].get("SAMPLES")))
            print("stalls the mount loop rode through (driver): %s" % tracking["values"].get("INTERRUPTIONS"))
        print("stalls of the machine seen by the run's 10 ms probe (100 ms or more late): %d, longest %.0f ms" % (
            self.stalls.count, self.stalls.longest * 1000))
        if "mount_calibrations" in f:
            print("the mount's calibration: %d attempt(s) (one a stall of the machine abandoned is made again)" % (
                f["mount_calibrations"]))
        print("Ekos's calibrations: %d in the last field, fields tried: %d" % (f.get("guide_calibrations", 0),
                                                                           f.get("fields", 0)))
        print("times: KStars start %.0f s, Ekos calibration %.0f s" % (f.get("kstars_start_s", math.nan),
                                                                       f.get("calibration_s", math.nan)))
        for t, device, text in self.indi.messages_since(0, MOUNT):
            if "rror" in text or "refused" in text or "fault" in text.lower():
                print("driver said: " + text)

    def check(self, guide_log):
        f = self.figures
        if not guide_log or guide_log.calibrations_done < 1:
            self.failures.append("no successful calibration in Ekos's guide log")
        sigma = f.get("sigma")
        if not sigma or math.hypot(*sigma) >= 1.0:
            self.failures.append("Ekos's axisSigma total is not below 1\": %s" % (sigma,))
        rms = f.get("log_rms")
        if not rms or rms[2] >= 1.0:
            self.failures.append("the guide log's RMS total is not below 1\": %s" % (rms,))
        if ekos_figures.disconnected_after_connecting(self.indi.trace, MOUNT) or not self.indi.switch(
                MOUNT, "CONNECTION", "CONNECT"):
            self.failures.append("the mount did not stay connected")


class StallProbe:
    """Counts the times a thread sleeping 10 ms woke 100 ms or more late: the machine's stalls over the run
    (the mount loop rides through such; the driver publishes no count of its own)."""

    def __init__(self):
        self.count = 0
        self.longest = 0.0
        self.events = []  # (wall time, seconds late)
        self.running = True
        self.thread = threading.Thread(target=self._run, daemon=True)
        self.thread.start()

    def _run(self):
        last = time.monotonic()
        while self.running:
            time.sleep(0.01)
            now = time.monotonic()
            late = now - last - 0.01
            if late >= 0.1:
                self.count += 1
                self.longest = max(self.longest, late)
                self.events.append((time.time(), late))
            last = now


def load_gsc():
    """The stand-in as a module (its file has no .py ending, so it cannot be imported by name)."""
    path = os.path.join(HERE, "gsc")
    module = types.ModuleType("gsc_standin")
    module.__file__ = path
    with open(path, encoding="utf-8") as source:
        exec(compile(source.read(), path, "exec"), module.__dict__)
    return module


def guide_star_field(now, field=0):
    """A place an hour east of the meridian, at Dec +20 or the nearest declination in 0.1 degree steps whose
    field holds a star bright enough to guide on near its centre, as a user picks a field with a guide star
    (the CCD simulator asks the catalogue for the mount's place brought back to J2000)."""
    gsc = load_gsc()
    years = (now - 946728000.0) / (365.25 * 86400.0)
    for step in [0] + [sign * k for k in range(1, 31) for sign in (1, -1)]:
        ra, dec = ekos_figures.target_east_of_meridian(now, LONGITUDE, 1.0, TARGET_DEC + step * 0.1)
        ra_j2000, dec_j2000 = ekos_figures.of_date_to_j2000(ra, dec, years)
        if gsc.query(ra_j2000 * 15.0, dec_j2000, GUIDE_STAR_RADIUS_ARCMIN, -5.0, GUIDE_STAR_MAG, 10):
            if field == 0:
                return ra, dec
            field -= 1
    return ekos_figures.target_east_of_meridian(now, LONGITUDE, 1.0, TARGET_DEC)


def database_ready(path):
    if not os.path.exists(path):
        return False
    try:
        with sqlite3.connect(f"file:{path}?mode=ro", uri=True, timeout=1) as db:
            tables = {row[0] for row in db.execute("SELECT name FROM sqlite_master WHERE type='table'")}
            if not {"profile", "driver", "telescope", "opticaltrains", "profilesettings"} <= tables:
                return False
            return db.execute("SELECT COUNT(*) FROM telescope").fetchone()[0] > 0
    except sqlite3.Error:
        return False


def verdict(failures, work, keep):
    """Prints the failures and the outcome; keeps the run's folder when asked or when the run failed.
    Answers the exit status."""
    for failure in failures:
        print("FAILED: " + failure)
    if keep or failures:
        print(f"logs in {work}")
    else:
        shutil.rmtree(work, ignore_errors=True)
    print("FAILED" if failures else "PASSED")
    return 1 if failures else 0


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def pick_display():
    for number in range(90, 190):
        if not os.path.exists(f"/tmp/.X11-unix/X{number}") and not os.path.exists(f"/tmp/.X{number}-lock"):
            return f":{number}"
    raise RuntimeError("no free X display")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--driver", required=True, help="indi_zenitrak_telescope to run")
    parser.add_argument("--minutes", type=float, default=10.0, help="guiding time")
    parser.add_argument("--pe", choices=("on", "off"), default="on", help="the CCD simulator's periodic error")
    parser.add_argument("--pe-amplitude", type=float, default=2.0, help="arcsec")
    parser.add_argument("--pe-period", type=float, default=60.0, help="seconds (the simulator's longest)")
    parser.add_argument("--screenshot", help="PNG of Ekos's window near the end of guiding")
    parser.add_argument("--keep", action="store_true", help="keep the run's folder (logs, guide log, HOME)")
    options = parser.parse_args()
    options.driver = os.path.abspath(options.driver)
    if not os.access(options.driver, os.X_OK):
        parser.error(f"no driver at {options.driver}")
    if options.screenshot:
        options.screenshot = os.path.abspath(options.screenshot)

    # A stop request ends the run through its clean-up (the processes it started, the bus).
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(143))
    run = Run(options)
    guide_log = None
    try:
        run.kstars_config()
        run.start_display()
        run.make_profile()
        run.start_indiserver()
        run.connect_mount()
        run.connect_camera()
        # A field whose guide star Ekos keeps losing is left for the next one, as a user picks another star.
        for field in range(FIELDS_TO_TRY):
            if not run.goto_target(field):
                run.calibrate_mount()
                run.goto_target(field)
            if field == 0:
                run.start_kstars()
            run.figures["fields"] = field + 1
            if run.calibrate_guider():
                break
            if field + 1 == FIELDS_TO_TRY:
                raise RuntimeError("Ekos lost the guide star in %d fields" % FIELDS_TO_TRY)
            log("Ekos lost the guide star twice in this field: the next field")
        run.guide(options.minutes)
        guide_log = run.read_guide_log()
        run.report(guide_log)
        run.check(guide_log)
        run.drive_with_ekos()
    except Exception as error:  # the run's own failures and anything unforeseen end it the same way
        run.failures.append(f"{type(error).__name__}: {error}")
    finally:
        run.stalls.running = False
        if getattr(run, "indi", None):
            run.write_indi_record()
            run.write_mount_trace()
        run.stop_all()
        if getattr(run, "bus_pid", None):
            try:
                os.kill(run.bus_pid, signal.SIGTERM)
            except ProcessLookupError:
                pass
    return verdict(run.failures, run.work, options.keep)


if __name__ == "__main__":
    sys.exit(main())
