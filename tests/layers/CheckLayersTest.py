#!/usr/bin/python3
"""The layer check on a small tree with one planted offence of each kind (and allowed includes
beside them), then on the real tree."""
import pathlib
import subprocess
import sys
import unittest

HERE = pathlib.Path(__file__).resolve().parent
CHECKER = HERE / "check_layers.py"
ROOT = pathlib.Path(sys.argv.pop(1)) if len(sys.argv) > 1 else HERE.parent.parent


def run(root):
    done = subprocess.run([sys.executable, str(CHECKER), str(root)], capture_output=True,
                          text=True)
    return done.returncode, done.stdout.splitlines(), done.stderr


class PlantedOffences(unittest.TestCase):
    def test_each_offence_is_named_with_file_and_line(self):
        status, lines, _ = run(HERE / "fixture")
        self.assertEqual(status, 1)
        self.assertCountEqual(lines, [
            'device/Wrong.cpp:3: device may not include "backend/Upward.h" (backend)',
            "device/CMakeLists.txt:2: zova_device (device) may not link zova_backend (backend)",
            "core/Window.cpp:1: <QWidget> is a GUI toolkit header; only gui/qt may include it",
            'platform/virtual/Sideways.cpp:2: platform/virtual may not include '
            '"platform/linux/LinuxUsbHost.h" (platform/linux)',
            "newfolder/Thing.cpp: folder 'newfolder' is in no layer; add it to the layer table",
        ])


class RealTree(unittest.TestCase):
    def test_the_sources_keep_to_the_layers(self):
        status, lines, errors = run(ROOT)
        self.assertEqual(status, 0, "\n".join(lines) + errors)


if __name__ == "__main__":
    unittest.main()
