"""The main job end to end: scripts/demo run against this build in a temporary work
folder, with the real publish tool, local server, bootstrap and launcher, and HOME
pointing at an empty folder that must stay empty.
"""

import json
import os
import re
import signal
import socket
import subprocess
import time
import unittest

from demo_support import (BINARY, DEMO, GAME, SOURCE, TempFolder, read_json, sha256_of,
                          without_display)


class DemoRun(TempFolder):
    """Runs scripts/demo on this build in a temporary work folder."""

    def setUp(self):
        super().setUp()
        self.work = self.path("work")
        self.home = self.path("home")
        os.makedirs(self.home)

    def run_demo(self, *options, display, timeout=240):
        environment = dict(os.environ) if display else without_display(os.environ)
        environment["HOME"] = self.home
        environment.pop("XDG_DATA_HOME", None)
        result = subprocess.run(
            [DEMO, "--work", self.work, "--build", BINARY, "--no-setup", *options],
            env=environment, capture_output=True, text=True, timeout=timeout)
        self.addCleanup(self.assert_home_untouched)
        self.addCleanup(self.assert_server_stopped)
        return result

    def assert_home_untouched(self):
        self.assertEqual(os.listdir(self.home), [])

    def assert_server_stopped(self):
        port_file = os.path.join(self.work, "server.port")
        if not os.path.exists(port_file):
            return
        with open(port_file) as f:
            port = int(f.read())
        with self.assertRaises(OSError):
            socket.create_connection(("127.0.0.1", port), timeout=2).close()

    def served_objects(self):
        """The SHA-256 names of every object the server was asked for, in order."""
        objects = []
        with open(os.path.join(self.work, "server.log"), encoding="utf-8") as log:
            for line in log:
                route = json.loads(line)["route"] or ""
                if route.startswith("/objects/"):
                    objects.append(route[len("/objects/"):])
        return objects


class HeadlessDemo(DemoRun):
    """The command-line path: install, status, play, statistics, update."""

    def test_the_headless_demo_installs_plays_reports_and_updates(self):
        result = self.run_demo("--headless", display=False)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        out = result.stdout

        # Each answer follows the command that asked for it.
        self.assertEqual(len(re.findall(r"--download-status\n\{\}\n", out)), 2, out)
        self.assertRegex(out, r"--telemetry-flush\n\{\"sent\":true\}\n")
        installs = re.findall(r"--install\n(\{\n.*?\n\})\n", out, re.S)
        self.assertEqual(len(installs), 2, out)
        first, second = (json.loads(answer) for answer in installs)

        state = os.path.join(self.work, "state")
        update = read_json(os.path.join(self.work, "releases", "game-update.json"))
        self.assertEqual(second["revision"], update["revision"])
        self.assertNotEqual(first["revision"], second["revision"])
        self.assertEqual(first["capabilities"], ["rendering-statistics-v1"])
        self.assertEqual(read_json(os.path.join(state, "current.json")), second)
        self.assertFalse(os.path.exists(os.path.join(state, "download.json")))

        # The installed files are the built game and the second release's data.
        release = os.path.join(state, "releases", second["revision"])
        self.assertEqual(sha256_of(os.path.join(release, "pellmora.exe")), sha256_of(GAME))
        self.assertEqual(sha256_of(os.path.join(release, "data", "gameplay.json")),
                         sha256_of(os.path.join(SOURCE, "tools", "demo_game", "update",
                                                "data", "gameplay.json")))

        # The first install fetched each object once; the update only the changed one.
        first_objects = sorted({entry["sha256"] for entry in first["files"]})
        changed = sorted({entry["sha256"] for entry in second["files"]} - set(first_objects))
        served = self.served_objects()
        self.assertEqual(sorted(served[:len(first_objects)]), first_objects)
        self.assertEqual(served[len(first_objects):], changed)
        self.assertEqual(len(changed), 1)

        # The game ran once and its report reached the server with the machine profile.
        self.assertEqual(read_json(os.path.join(state, "progression.json")), {"plays": 1})
        statistics = os.path.join(self.work, "statistics")
        profiles = os.listdir(os.path.join(statistics, "profiles"))
        self.assertEqual(len(profiles), 1)
        events = [read_json(os.path.join(statistics, "events", name))
                  for name in os.listdir(os.path.join(statistics, "events"))]
        performance = [event for event in events if event["kind"] == "performance"]
        self.assertEqual(len(performance), 1, events)
        event = performance[0]
        self.assertEqual(event["profileHash"] + ".json", profiles[0])
        self.assertEqual(event["report"]["schema"], 1)
        self.assertEqual(event["report"]["mode"], "offscreen")
        self.assertGreater(len(event["report"]["samples"]), 0)
        session_report = os.path.join(state, "telemetry", "sessions", event["session"] + ".json")
        self.assertEqual(read_json(session_report), event["report"])
        # Accepted events leave the launcher's queue.
        self.assertEqual(os.listdir(os.path.join(state, "telemetry", "queue")), [])


def lock_holder(lock_file):
    """The process holding a flock on lock_file, from the kernel's lock table."""
    try:
        inode = os.stat(lock_file).st_ino
    except FileNotFoundError:
        return None
    with open("/proc/locks") as table:
        for line in table:
            fields = line.split()
            if fields[1] == "FLOCK" and int(fields[5].split(":")[2]) == inode:
                return int(fields[4])
    return None


def wait_for(condition, seconds, what):
    """Polls condition until it returns a true value, at most `seconds`."""
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        value = condition()
        if value:
            return value
        time.sleep(0.05)
    raise AssertionError("timed out waiting for " + what)


@unittest.skipUnless(os.environ.get("DISPLAY"), "no display for the window demo")
class WindowDemo(DemoRun):
    """The window path under a display: a player installs the game, plays, updates it
    once the demo offers the second release, and closes the window."""

    def setUp(self):
        super().setUp()
        self.diagnostics_file = self.path("diagnostics.json")
        self.window = None

    def diagnostics(self):
        try:
            return read_json(self.diagnostics_file)
        except (FileNotFoundError, ValueError):
            return None

    def wait_for_window(self, condition, what, seconds=90):
        return wait_for(lambda: (lambda d: d if d and condition(d) else None)(self.diagnostics()),
                        seconds, what)

    def xdotool(self, *arguments):
        return subprocess.run(["xdotool", *arguments], capture_output=True, text=True,
                              timeout=30, check=True).stdout

    def click(self, item):
        if self.window is None:
            pid = wait_for(lambda: lock_holder(os.path.join(self.work, "state", "launcher.lock")),
                           30, "the launcher's lock")
            self.window = wait_for(
                lambda: subprocess.run(["xdotool", "search", "--pid", str(pid)],
                                       capture_output=True, text=True).stdout.split(),
                30, "the launcher window")[0]
            self.xdotool("windowraise", self.window)
            self.xdotool("windowfocus", "--sync", self.window)
        x, y, width, height = self.diagnostics()["items"][item]
        self.xdotool("mousemove", "--window", self.window, str(round(x + width / 2)),
                     str(round(y + height / 2)), "click", "1")

    def test_a_player_installs_plays_and_updates_the_game_in_the_launcher_window(self):
        # The frame limit only bounds the run; the test closes the window itself.
        demo = subprocess.Popen(
            [DEMO, "--work", self.work, "--build", BINARY, "--no-setup", "--frames", "6000",
             "--", "--diagnostics", self.diagnostics_file, "--poll-seconds", "1"],
            env=dict(os.environ, HOME=self.home), stdout=subprocess.PIPE,
            stderr=subprocess.STDOUT, text=True, start_new_session=True)
        self.addCleanup(self.assert_home_untouched)
        self.addCleanup(self.assert_server_stopped)
        try:
            # The server starts once every release is published.
            wait_for(lambda: os.path.exists(os.path.join(self.work, "server.port")), 120,
                     "the demo server")
            current = read_json(os.path.join(self.work, "server", "current", "windows-x64.json"))

            # The first check finds the published game, not yet installed.
            self.wait_for_window(lambda d: d["latestCommit"] == current["commit"] and not d["busy"],
                                 "the window's first check")
            self.assertEqual(self.diagnostics()["gameCommit"], "")
            self.click("play")
            self.wait_for_window(lambda d: d["gameCommit"] == current["commit"] and not d["busy"],
                                 "the game installed from the window")

            # JOUER starts the installed game, which dives and keeps its save.
            self.click("play")
            save = os.path.join(self.work, "state", "progression.json")
            wait_for(lambda: os.path.exists(save), 90, "the game's save")
            self.assertEqual(read_json(save), {"plays": 1})
            self.wait_for_window(lambda d: d["status"] != "Aventure en cours" and not d["busy"],
                                 "the launcher to see the game end")

            # The demo's second step offers the next release; the launcher's next
            # automatic check finds it and the primary button updates the game.
            offer = subprocess.run([DEMO, "--update", "--work", self.work],
                                   capture_output=True, text=True, timeout=60)
            self.assertEqual(offer.returncode, 0, offer.stderr)
            update = read_json(os.path.join(self.work, "releases", "game-update.json"))
            self.wait_for_window(lambda d: d["latestCommit"] == update["commit"] and not d["busy"],
                                 "the check that finds the update")
            self.click("play")
            self.wait_for_window(lambda d: d["gameCommit"] == update["commit"] and not d["busy"],
                                 "the update installed from the window")

            self.click("close-window")
            output, _ = demo.communicate(timeout=90)
        finally:
            if demo.poll() is None:
                # The demo, its bootstrap, launcher and game share one process group.
                os.killpg(demo.pid, signal.SIGTERM)
                demo.communicate(timeout=30)
        self.assertEqual(demo.returncode, 0, output)
        self.assertIn("(exit code 0)", output)
        self.assertLess(self.diagnostics()["frames"], 6000)

        state = os.path.join(self.work, "state")
        self.assertEqual(read_json(os.path.join(state, "current.json")), update)
        for manifest in (current, update):
            release = os.path.join(state, "releases", manifest["revision"])
            self.assertEqual(sha256_of(os.path.join(release, "pellmora.exe")), sha256_of(GAME))
        launcher = read_json(os.path.join(state, "launcher", "current.json"))
        self.assertEqual(launcher["revision"],
                         read_json(os.path.join(BINARY, "launcher-release.json"))["revision"])


if __name__ == "__main__":
    unittest.main()
