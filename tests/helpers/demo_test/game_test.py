"""The demo game on its own: its command line, performance report, save and refusals."""

import os
import subprocess
import unittest

from demo_support import GAME, GAME_RELEASE, TempFolder, read_json, without_display


class DemoGame(TempFolder):
    """The stand-in game: its command line, report, save and failures."""

    def run_game(self, *arguments, display=False, timeout=60):
        environment = dict(os.environ) if display else without_display(os.environ)
        environment["HOME"] = self.path("home")
        return subprocess.run([GAME, *arguments], cwd=GAME_RELEASE, env=environment,
                              capture_output=True, text=True, timeout=timeout)

    def assert_report(self, report_file, mode, editor):
        self.assertLessEqual(os.path.getsize(report_file), 65536)
        report = read_json(report_file)
        self.assertEqual(report["schema"], 1)
        self.assertEqual(report["mode"], mode)
        self.assertEqual(report["editor"], editor)
        self.assertEqual(report["edition"], read_json(
            os.path.join(GAME_RELEASE, "data", "gameplay.json"))["edition"])
        samples = report["samples"]
        self.assertGreater(len(samples), 0)
        self.assertEqual(sum(sample["frames"] for sample in samples), report["frames"])
        for sample in samples:
            self.assertGreater(sample["frames"], 0)
            self.assertLessEqual(sample["minMs"], sample["meanMs"])
            self.assertLessEqual(sample["meanMs"], sample["maxMs"])
        return report

    def test_without_display_it_draws_off_screen_and_keeps_report_and_save(self):
        report_file = self.path("telemetry", "sessions", "a" * 64 + ".json")
        save = self.path("progression.json")
        for plays in (1, 2):
            result = self.run_game("--root", GAME_RELEASE, "--save", save,
                                   "--performance-report", report_file)
            self.assertEqual(result.returncode, 0, result.stderr)
            self.assertEqual(read_json(save), {"plays": plays})
        report = self.assert_report(report_file, "offscreen", False)
        self.assertEqual(report["renderer"], "software")
        self.assertFalse(os.path.exists(report_file + ".tmp"))

    def test_a_window_dive_times_every_frame(self):
        if not os.environ.get("DISPLAY"):
            self.skipTest("the window dive needs DISPLAY")
        report_file = self.path("report.json")
        result = self.run_game("--root", GAME_RELEASE, "--save", self.path("save.json"),
                               "--editor", "--performance-report", report_file,
                               "--seconds", "1.5", display=True)
        self.assertEqual(result.returncode, 0, result.stderr)
        report = self.assert_report(report_file, "window", True)
        # Paced at 60 frames a second: 1.5 s gives far more than a handful of frames.
        self.assertGreater(report["frames"], 10)

    def test_refusals(self):
        empty_root = self.path("empty-release")
        os.makedirs(empty_root)
        cases = [
            (["--bogus"], 2, "Option inconnue : --bogus"),
            (["--root"], 2, "Valeur manquante : --root"),
            (["--seconds", "0"], 2, "Durée invalide : 0"),
            (["--seconds", "2x"], 2, "Durée invalide : 2x"),
            (["--root", empty_root], 1,
             "Données du jeu illisibles : " + os.path.join(empty_root, "data", "gameplay.json")),
        ]
        for arguments, code, message in cases:
            with self.subTest(arguments=arguments):
                result = self.run_game(*arguments)
                self.assertEqual(result.returncode, code)
                self.assertIn(message, result.stderr)

    def test_a_damaged_save_is_left_alone(self):
        save = self.path("progression.json")
        report_file = self.path("report.json")
        with open(save, "w") as f:
            f.write("{not json")
        result = self.run_game("--save", save, "--performance-report", report_file)
        self.assertEqual(result.returncode, 1)
        self.assertIn("Fichier illisible : " + save, result.stderr)
        # Refused before the dive, which would have announced itself off screen.
        self.assertNotIn("plongée hors écran", result.stderr)
        self.assertFalse(os.path.exists(report_file))
        with open(save) as f:
            self.assertEqual(f.read(), "{not json")


if __name__ == "__main__":
    unittest.main()
