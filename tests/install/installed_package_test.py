#!/usr/bin/env python3
"""The built Debian package, unpacked into a scratch root, works from its installed place.

installed_package_test.py PACKAGE_DIR
  PACKAGE_DIR  where scripts/package.sh put zova-fwupdate_*.deb (exit 77, a skip, when none)

The package is unpacked with dpkg -x (no maintainer scripts, no dependency resolution: the
host's libraries serve it; the window itself is not opened, only its start without a display). The installed program runs on the installed sample camera with a
bundle it can only have found beside itself: its Info.plist carries a mark that the banner must
show, and with the bundle moved away the program must stop and name the installed place.
"""
import glob
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile


def fail(message):
    print("FAIL:", message)
    sys.exit(1)


def run(command, env, expect):
    result = subprocess.run(command, env=env, capture_output=True, text=True, timeout=120)
    if result.returncode != expect:
        fail(f"{' '.join(command)}: status {result.returncode}, expected {expect}\n"
             f"stdout:\n{result.stdout}\nstderr:\n{result.stderr}")
    return result


def main():
    packages = sorted(glob.glob(os.path.join(sys.argv[1], "zova-fwupdate_*.deb")))
    if not packages:
        print(f"SKIP: no package in {sys.argv[1]}: scripts/package.sh builds it")
        return 77
    deb = packages[-1]
    scratch = tempfile.mkdtemp(prefix="zova-installed-", dir=os.environ.get("TMPDIR"))
    try:
        root = os.path.join(scratch, "root")
        subprocess.run(["dpkg", "-x", deb, root], check=True)

        usr = os.path.join(root, "usr")
        bundle = os.path.join(usr, "share", "zova-fwupdate")
        program = os.path.join(usr, "bin", "zova-fwupdate")
        page = os.path.join(usr, "share", "man", "man1", "zova-fwupdate.1.gz")
        entry = os.path.join(usr, "share", "applications", "zova-fwupdate.desktop")
        metainfo = glob.glob(os.path.join(usr, "share", "metainfo", "*.metainfo.xml"))
        window_program = os.path.join(usr, "libexec", "zova-fwupdate", "zova-fwupdate-window")
        expected = [program, window_program, page, entry,
                    os.path.join(bundle, "Info.plist"), os.path.join(bundle, "SHA256SUMS"),
                    os.path.join(usr, "share", "doc", "zova-fwupdate", "copyright"),
                    os.path.join(usr, "share", "icons", "hicolor", "scalable", "apps",
                                 "zova-fwupdate.svg")]
        expected += [os.path.join(bundle, f"{lang}.lproj", "Localizable.strings")
                     for lang in ("en", "de", "fr", "ja")]
        for path in expected:
            if not os.path.isfile(path):
                fail(f"the package does not install {os.path.relpath(path, root)}")
        if len(metainfo) != 1:
            fail(f"expected one metainfo file, found {metainfo}")

        depends = subprocess.run(["dpkg-deb", "-f", deb, "Depends"], check=True,
                                 capture_output=True, text=True).stdout
        for needed in ("fonts-noto-cjk", "libqt6widgets6", "libc6"):
            if needed not in depends:
                fail(f"Depends lacks {needed}: {depends}")

        subprocess.run(["desktop-file-validate", entry], check=True)
        subprocess.run(["appstreamcli", "validate", "--no-net", "--strict", metainfo[0]],
                       check=True)

        # The installed sample camera, without waits.
        camera = os.path.join(scratch, "camera.json")
        with open(os.path.join(bundle, "virtual-camera.json"), encoding="utf-8") as f:
            scenario = json.load(f)
        scenario["timeScale"] = 0
        with open(camera, "w", encoding="utf-8") as f:
            json.dump(scenario, f)

        # A bundle version no other bundle has: the banner proves which bundle was read.
        info = os.path.join(bundle, "Info.plist")
        with open(info, encoding="utf-8") as f:
            plist = f.read()
        marked = re.sub(r"(<key>CFBundleVersion</key>\s*<string>)[^<]*", r"\g<1>987654", plist)
        if marked == plist:
            fail("the installed Info.plist has no CFBundleVersion")
        with open(info, "w", encoding="utf-8") as f:
            f.write(marked)

        home = os.path.join(scratch, "home")
        os.makedirs(home)
        env = {"PATH": "/usr/bin:/bin", "HOME": home, "LANG": "C.UTF-8",
               "XDG_STATE_HOME": os.path.join(home, "state"),
               "XDG_CONFIG_HOME": os.path.join(home, "config"),
               "XDG_RUNTIME_DIR": scratch, "TMPDIR": scratch, "ZOVA_VIRTUAL_USB": camera}

        listing = run([program, "--versioninfo"], env, 0).stdout
        if "version:1.0(987654)" not in listing:
            fail(f"the banner does not show the installed bundle's version:\n{listing}")
        if "Target version newer than current" not in listing:
            fail(f"the sample camera is not behind its images:\n{listing}")
        run([program, "--silentupdate"], env, 0)
        after = run([program, "--versioninfo"], env, 0).stdout
        if "Target version newer than current" in after:
            fail(f"after --silentupdate a task is still behind:\n{after}")
        run([program, "--silentupdate"], env, 2)  # nothing left to do

        # The window face from its installed place (zova-fwupdate starts the window program
        # installed beside it): without a display it says so in one line.
        window = run([program], env, 1)
        if "--silentupdate" not in window.stderr or len(window.stderr.strip().splitlines()) != 1:
            fail(f"a window start without a display:\n{window.stderr}")

        # Without its bundle the installed program has nothing to fall back on.
        shutil.move(bundle, bundle + ".away")
        missing = run([program, "--versioninfo"], env, 1)
        if bundle not in missing.stderr:
            fail(f"without its bundle the program does not name {bundle}:\n{missing.stderr}")

        man = subprocess.run(["man", "-l", page], capture_output=True, text=True,
                             env=dict(env, MANPAGER="cat", PAGER="cat", MANWIDTH="100"))
        if man.returncode != 0 or "EXIT STATUS" not in man.stdout or man.stderr.strip():
            fail(f"man -l {page}: status {man.returncode}\n{man.stderr}")
        print(f"ok: {os.path.basename(deb)} runs from {root}")
        return 0
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
