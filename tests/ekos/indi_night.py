#!/usr/bin/env python3
"""A night of tracking and guiding through indiserver on a busy machine: the driver's simulated mount tracks
a place east of the meridian while a guide pulse comes every two seconds (300 ms, west, east, north, south in
turn, as a guider sends them), the site and the time are sent again every minute (as Ekos does on every
connect), and the machine is kept busy (a CPU spinner per core and a writer that flushes to disk). The run
passes when the mount stayed connected and tracking all the time, every pulse ended (none Alert), and the driver said
no error; it prints the stalls the driver rode through and how well the mount tracked.

indiserver runs the driver alone, with a port, a socket and a HOME of its own."""
import argparse
import os
import signal
import subprocess
import sys
import tempfile
import time

from ekos_guiding import IndiClient, StallProbe, free_port, log, verdict, wait_until
import ekos_figures

MOUNT = "Zenitrak Mount"
LATITUDE, LONGITUDE, ELEVATION = 48.2, 16.4, 200.0
PULSE_MS = 300
PULSES = (("TELESCOPE_TIMED_GUIDE_WE", "TIMED_GUIDE_W"), ("TELESCOPE_TIMED_GUIDE_WE", "TIMED_GUIDE_E"),
          ("TELESCOPE_TIMED_GUIDE_NS", "TIMED_GUIDE_N"), ("TELESCOPE_TIMED_GUIDE_NS", "TIMED_GUIDE_S"))

# The load: each spinner keeps a core busy; the writer writes 64 MB and flushes it every few seconds, so
# that the machine stalls on its disk as well as on its cores.
SPINNER = "while True: pass"
WRITER = """
import os, sys, time
path = sys.argv[1]
block = os.urandom(1 << 20)
while True:
    with open(path, "wb") as f:
        for _ in range(64):
            f.write(block)
        f.flush()
        os.fsync(f.fileno())
    time.sleep(5)
"""


class Night:
    def __init__(self, options):
        self.options = options
        self.work = tempfile.mkdtemp(prefix="zk-night-")
        self.home = os.path.join(self.work, "home")
        os.makedirs(self.home)
        self.env = dict(os.environ, HOME=self.home, XDG_CONFIG_HOME=os.path.join(self.home, ".config"),
                        LC_ALL="C.UTF-8", LANG="C.UTF-8")
        self.port = free_port()
        self.processes = []
        self.failures = []
        self.stalls = StallProbe()

    def start(self, name, command, **kwargs):
        out = open(os.path.join(self.work, f"{name}.log"), "wb")
        process = subprocess.Popen(command, env=self.env, stdout=out, stderr=subprocess.STDOUT,
                                   stdin=subprocess.DEVNULL, start_new_session=True, **kwargs)
        self.processes.append(process)
        return process

    def stop_all(self):
        for process in reversed(self.processes):
            if process.poll() is None:
                os.killpg(process.pid, signal.SIGKILL)
                process.wait()

    def load(self):
        for i in range(self.options.spinners):
            self.start(f"spinner{i}", [sys.executable, "-c", SPINNER])
        if self.options.writer:
            self.start("writer", [sys.executable, "-c", WRITER, os.path.join(self.work, "load.bin")])
        log("load: %d spinners%s" % (self.options.spinners, ", a writer" if self.options.writer else ""))

    def connect(self):
        self.start("indiserver", ["indiserver", "-v", "-p", str(self.port), "-u",
                                  os.path.join(self.work, "indiserver.socket"), self.options.driver])
        self.indi = IndiClient(self.port)
        wait_until("the driver", lambda: self.indi.get(MOUNT, "CONNECTION"), 60)
        self.indi.set_switch(MOUNT, "SIMULATION", "ENABLE")
        wait_until("simulation on", lambda: self.indi.switch(MOUNT, "SIMULATION", "ENABLE"), 20)
        self.indi.set_switch(MOUNT, "CONNECTION", "CONNECT")
        wait_until("the mount connected", lambda: self.indi.switch(MOUNT, "CONNECTION", "CONNECT") and
                   self.indi.get(MOUNT, "EQUATORIAL_EOD_COORD"), 60)
        self.send_site_and_time()
        wait_until("the site", lambda: abs(self.indi.number(MOUNT, "GEOGRAPHIC_COORD", "LAT") - LATITUDE) < 1e-6, 20)

    def send_site_and_time(self):
        self.indi.set_numbers(MOUNT, "GEOGRAPHIC_COORD", {"LAT": LATITUDE, "LONG": LONGITUDE, "ELEV": ELEVATION})
        self.indi.set_texts(MOUNT, "TIME_UTC", {"UTC": time.strftime("%Y-%m-%dT%H:%M:%S", time.gmtime()),
                                                "OFFSET": "0"})

    def goto(self):
        # Two hours east of the meridian: an hour and more of tracking stays clear of the meridian limit.
        ra, dec = ekos_figures.target_east_of_meridian(time.time(), LONGITUDE, 2.0, 20.0)
        since = time.time()
        self.indi.set_switch(MOUNT, "ON_COORD_SET", "TRACK")
        wait_until("track on arrival", lambda: self.indi.switch(MOUNT, "ON_COORD_SET", "TRACK"), 20)
        self.indi.set_numbers(MOUNT, "EQUATORIAL_EOD_COORD", {"RA": ra, "DEC": dec})

        def arrived():
            if self.indi.state(MOUNT, "EQUATORIAL_EOD_COORD") == "Alert":
                raise RuntimeError("goto refused: " + "; ".join(m[2] for m in self.indi.messages_since(since)))
            return self.indi.get(MOUNT, "ZENITRAK_STATE", "MODE") == "tracking" and any(
                "Slew complete" in m[2] for m in self.indi.messages_since(since, MOUNT))

        wait_until("the goto", arrived, 180)
        log("tracking at RA %.4f h, Dec %.1f" % (ra, dec))

    def pulse(self, property_name, element):
        """Sends a pulse and answers its end state (None: it did not end in time)."""
        before = self.indi.updates(MOUNT, property_name)
        self.indi.set_numbers(MOUNT, property_name, {element: PULSE_MS})

        def ended():
            if self.indi.updates(MOUNT, property_name) > before and self.indi.state(MOUNT, property_name) != "Busy":
                return self.indi.state(MOUNT, property_name)
            return None

        try:
            return wait_until("the pulse", ended, 10, 0.05)
        except RuntimeError:
            return None

    def night(self, minutes):
        start = time.monotonic()
        end = start + minutes * 60.0
        next_site = start + 60.0
        next_report = start + 600.0
        pulses, bad_pulses, checks = 0, [], 0
        while time.monotonic() < end:
            tick = time.monotonic()
            name, element = PULSES[pulses % len(PULSES)]
            state = self.pulse(name, element)
            pulses += 1
            if state not in ("Idle", "Ok"):  # INDI's guider ends a pulse Idle, a failed one Alert
                bad_pulses.append((time.strftime("%H:%M:%S"), element, state))
            if not self.indi.switch(MOUNT, "CONNECTION", "CONNECT"):
                self.failures.append("the mount disconnected at %s" % time.strftime("%H:%M:%S"))
                break
            mode = self.indi.get(MOUNT, "ZENITRAK_STATE", "MODE")
            checks += 1
            if mode != "tracking":
                self.failures.append("the mount stopped tracking at %s (mode %s): %s" % (
                    time.strftime("%H:%M:%S"), mode, self.indi.get(MOUNT, "ZENITRAK_STATE", "MESSAGE")))
                break
            if tick >= next_site:
                self.send_site_and_time()
                next_site += 60.0
            if tick >= next_report:
                log("%.0f min: %d pulses, %d stalls of the machine, the driver rode through %s" % (
                    (tick - start) / 60.0, pulses, self.stalls.count,
                    self.indi.get(MOUNT, "MOUNT_TRACKING", "INTERRUPTIONS")))
                next_report += 600.0
            time.sleep(max(0.0, tick + 2.0 - time.monotonic()))
        self.figures = {"minutes": (time.monotonic() - start) / 60.0, "pulses": pulses, "bad_pulses": bad_pulses}
        if bad_pulses:
            self.failures.append("%d pulses did not end well: %s" % (len(bad_pulses), bad_pulses[:10]))

    def check_and_report(self):
        said = self.indi.messages_since(0, MOUNT)
        errors = [m[2] for m in said if "[ERROR]" in m[2]]
        stalls = [m[2] for m in said if "stall" in m[2].lower() and "[WARNING]" in m[2]]
        if errors:
            self.failures.append("the driver said %d errors: %s" % (len(errors), errors[:5]))
        if ekos_figures.disconnected_after_connecting(self.indi.trace, MOUNT):
            self.failures.append("the mount disconnected")
        tracking = self.indi.get(MOUNT, "MOUNT_TRACKING")["values"]
        f = self.figures
        print("minutes: %.1f" % f["minutes"])
        print("guide pulses: %d (%d ended Alert or not at all)" % (f["pulses"], len(f["bad_pulses"])))
        print("stalls of the machine (a 10 ms sleep 100 ms or more late): %d, the longest %.0f ms" % (
            self.stalls.count, self.stalls.longest * 1000.0))
        print("stalls the driver rode through: %s (warnings: %d; the last: %s)" % (
            tracking.get("INTERRUPTIONS"), len(stalls), self.indi.get(MOUNT, "ZENITRAK_STATE", "STALL")))
        print("tracking on the encoders: RA %.3f\" rms, DE %.3f\" rms over %.0f ticks" % (
            float(tracking.get("RA_RMS", "nan")), float(tracking.get("DE_RMS", "nan")),
            float(tracking.get("SAMPLES", "nan"))))
        with open(os.path.join(self.work, "indi-messages.log"), "w", encoding="utf-8") as out:
            for t, device, text in said:
                out.write("%s %s\n" % (time.strftime("%H:%M:%S", time.localtime(t)), text))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--driver", required=True, help="indi_zenitrak_telescope to run")
    parser.add_argument("--minutes", type=float, default=60.0)
    parser.add_argument("--spinners", type=int, default=os.cpu_count() or 2, help="CPU spinners of the load")
    parser.add_argument("--no-writer", dest="writer", action="store_false", help="no disk writer in the load")
    parser.add_argument("--keep", action="store_true", help="keep the run's folder")
    options = parser.parse_args()
    options.driver = os.path.abspath(options.driver)
    if not os.access(options.driver, os.X_OK):
        parser.error(f"no driver at {options.driver}")
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(143))

    night = Night(options)
    try:
        night.connect()
        night.goto()
        night.load()
        night.night(options.minutes)
    except Exception as error:  # the run's own failures and anything unforeseen end it the same way
        night.failures.append(f"{type(error).__name__}: {error}")
    finally:
        night.stalls.running = False
        night.stop_all()
    if getattr(night, "figures", None):
        night.check_and_report()
    return verdict(night.failures, night.work, options.keep)


if __name__ == "__main__":
    sys.exit(main())
