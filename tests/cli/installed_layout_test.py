#!/usr/bin/python3
"""An installed zova-fwupdate: the command in bin/, the window program in
libexec/zova-fwupdate/, the bundle in share/zova-fwupdate/. Both programs find that bundle,
and a window start through the command reaches the window program.

usage: installed_layout_test.py BUILD_DIR PREFIX SCENARIO
"""
import json
import os
import re
import shutil
import subprocess
import sys


def fail(message):
    print("FAIL: " + message)
    sys.exit(1)


def main():
    build, prefix, sample = sys.argv[1:4]
    shutil.rmtree(prefix, ignore_errors=True)
    r = subprocess.run(["cmake", "--install", build, "--prefix", prefix],
                       capture_output=True, text=True)
    if r.returncode != 0:
        fail("cmake --install: " + r.stdout + r.stderr)
    command = os.path.join(prefix, "bin", "zova-fwupdate")
    window = os.path.join(prefix, "libexec", "zova-fwupdate", "zova-fwupdate-window")
    bundle = os.path.join(prefix, "share", "zova-fwupdate")
    for path in (command, window):
        if not os.access(path, os.X_OK):
            fail(f"not installed: {path}")

    # A bundle version only the installed bundle has: whoever reports it read that bundle.
    info = os.path.join(bundle, "Info.plist")
    with open(info) as f:
        text = f.read()
    text, count = re.subn(r"(<key>CFBundleShortVersionString</key>\s*<string>)[^<]*(</string>)",
                          r"\g<1>77.7\g<2>", text)
    if count != 1:
        fail("no CFBundleShortVersionString in the installed Info.plist")
    with open(info, "w") as f:
        f.write(text)

    work = os.path.join(prefix, "work")
    os.makedirs(os.path.join(work, "runtime"), mode=0o700)
    with open(sample) as f:
        scenario = json.load(f)
    scenario["timeScale"] = 0
    with open(os.path.join(work, "scenario.json"), "w") as f:
        json.dump(scenario, f)
    env = {k: v for k, v in os.environ.items()
           if k not in ("DISPLAY", "WAYLAND_DISPLAY", "ZOVA_BUNDLE_DIR")}
    env.update({"ZOVA_VIRTUAL_USB": os.path.join(work, "scenario.json"),
                "XDG_STATE_HOME": os.path.join(work, "state"),
                "XDG_RUNTIME_DIR": os.path.join(work, "runtime"),
                "DBUS_SYSTEM_BUS_ADDRESS": "unix:path=/nonexistent/zova-system-bus"})
    for program in (command, window):
        r = subprocess.run([program, "--versioninfo", "--json"], env=env, capture_output=True,
                           text=True, timeout=120)
        if r.returncode != 0:
            fail(f"{program} --versioninfo: {r.returncode} {r.stdout} {r.stderr}")
        version = json.loads(r.stdout)["program"]["version"]
        if version != "77.7":
            fail(f"{program} read another bundle (version {version})")

    # Without a display the window program says so: the command started it.
    r = subprocess.run([command], env=env, capture_output=True, text=True, timeout=120)
    if r.returncode != 1 or "no display to open the update window on" not in r.stderr:
        fail(f"a window start: {r.returncode} {r.stdout} {r.stderr}")
    shutil.rmtree(prefix, ignore_errors=True)
    print("ok")


if __name__ == "__main__":
    main()
