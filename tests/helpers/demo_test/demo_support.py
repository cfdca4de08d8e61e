"""Shared by the demo tests: where the build is, and small file helpers."""

import hashlib
import json
import os
import shutil
import tempfile
import unittest

SOURCE = os.environ.get("PEL_SOURCE_DIR", os.path.abspath(os.path.join(__file__, "../../../..")))
BINARY = os.environ.get("PEL_BINARY_DIR", os.path.join(SOURCE, "build"))
GAME_RELEASE = os.path.join(BINARY, "demo-game")
GAME = os.path.join(GAME_RELEASE, "pellmora.exe")
DEMO = os.path.join(SOURCE, "scripts", "demo")


def read_json(path):
    with open(path, encoding="utf-8") as f:
        return json.load(f)


def sha256_of(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


def without_display(environment):
    environment = dict(environment)
    environment.pop("DISPLAY", None)
    environment.pop("WAYLAND_DISPLAY", None)
    return environment


class TempFolder(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="pellmora-demo-test-")
        self.addCleanup(shutil.rmtree, self.folder, True)

    def path(self, *parts):
        return os.path.join(self.folder, *parts)
