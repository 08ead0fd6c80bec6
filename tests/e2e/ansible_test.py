#!/usr/bin/python3
"""The example playbook against localhost (connection local) on the virtual camera: the first
run flashes (changed), the second finds nothing to do (unchanged), a failing camera fails the
host with the updater's error text; each run records its document.

usage: ansible_test.py ZOVA_FWUPDATE BUNDLE PLAYBOOK
"""
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile


def fail(message):
    print("FAIL: " + message)
    sys.exit(1)


def main():
    binary, bundle, playbook = sys.argv[1:4]
    work = tempfile.mkdtemp(prefix="ansible-", dir=os.environ.get("TMPDIR"))
    try:
        run(binary, bundle, playbook, work)
    finally:
        shutil.rmtree(work, ignore_errors=True)


def run(binary, bundle, playbook, work):
    with open(os.path.join(bundle, "virtual-camera.json")) as f:
        scenario = json.load(f)
    # Fast, but not zero: the console's progress poll would spin.
    scenario["timeScale"] = 0.001
    scenario_path = os.path.join(work, "scenario.json")
    with open(scenario_path, "w") as f:
        json.dump(scenario, f)
    os.makedirs(os.path.join(work, "runtime"), mode=0o700)
    with open(os.path.join(work, "inventory.ini"), "w") as f:
        f.write("[rooms]\nlocalhost ansible_connection=local "
                "ansible_python_interpreter=/usr/bin/python3\n")
    results = os.path.join(work, "results")
    extra = {
        "zova_fwupdate": binary,
        "zova_results_dir": results,
        "zova_environment": {
            "ZOVA_VIRTUAL_USB": scenario_path,
            "ZOVA_BUNDLE_DIR": bundle,
            "XDG_STATE_HOME": os.path.join(work, "state"),
            "XDG_RUNTIME_DIR": os.path.join(work, "runtime"),
            "DBUS_SYSTEM_BUS_ADDRESS": "unix:path=/nonexistent/zova-system-bus",
        },
    }
    env = {k: v for k, v in os.environ.items() if not k.startswith("ANSIBLE_")}
    env.pop("DISPLAY", None)
    env.pop("WAYLAND_DISPLAY", None)
    env.update({
        "HOME": work,
        "ANSIBLE_LOCAL_TEMP": os.path.join(work, "ansible-local"),
        "ANSIBLE_REMOTE_TEMP": os.path.join(work, "ansible-remote"),
        "ANSIBLE_STDOUT_CALLBACK": "default",
        "ANSIBLE_NOCOLOR": "1",
        "ANSIBLE_RETRY_FILES_ENABLED": "0",
        "ANSIBLE_CONFIG": os.path.join(work, "none.cfg"),
    })

    def playbook_run(name):
        r = subprocess.run(["ansible-playbook", "-i", os.path.join(work, "inventory.ini"),
                            "-e", json.dumps(extra), playbook],
                           env=env, capture_output=True, text=True, timeout=300)
        # "localhost : ok=6 changed=1 unreachable=0 failed=0 skipped=0 rescued=0 ignored=0"
        recap = re.search(r"^localhost\s+:\s+(.*)$", r.stdout, re.M)
        if not recap:
            fail(f"{name}: no recap (status {r.returncode}):\n{r.stdout}\n{r.stderr}")
        stats = {k: int(v) for k, v in re.findall(r"(\w+)=(\d+)", recap.group(1))}
        # 'fatal: [localhost]: FAILED! => {...}': what the host failed with.
        failures = [json.loads(m) for m in
                    re.findall(r"^fatal: \[localhost\]: FAILED! => (\{.*\})$", r.stdout, re.M)]
        try:
            with open(os.path.join(results, "localhost.json")) as f:
                recorded = json.load(f)
        except OSError as e:
            fail(f"{name}: nothing recorded ({e}):\n{r.stdout}\n{r.stderr}")
        return r.returncode, stats, failures, recorded, r.stdout

    status, stats, _, recorded, out = playbook_run("first")
    if status != 0 or stats.get("failed") or stats.get("changed", 0) < 1:
        fail(f"first run: status {status}, stats {stats}\n{out}")
    if recorded["result"] != "updated":
        fail(f"first run recorded {recorded['result']}")

    status, stats, _, recorded, out = playbook_run("second")
    if status != 0 or stats.get("failed") or stats.get("changed", 0) != 0:
        fail(f"second run: status {status}, stats {stats}\n{out}")
    if recorded["command"] != "versioninfo" or any(t["enabled"] for t in recorded["tasks"]):
        fail(f"second run recorded {json.dumps(recorded)}")

    # A camera with older firmware again, that rejects the video download.
    scenario["faults"] = {}
    for device in scenario["devices"]:
        if device.get("id") == "cam":
            device["faults"] = {"rejectStart": ["video"]}
    with open(scenario_path, "w") as f:
        json.dump(scenario, f)
    status, stats, failures, recorded, out = playbook_run("failing")
    if status == 0 or stats.get("failed", 0) != 1:
        fail(f"failing camera: status {status}, stats {stats}\n{out}")
    if recorded["result"] != "failed" or recorded["exitStatus"] != 1:
        fail(f"failing camera recorded {recorded['result']}")
    messages = [failure.get("msg", "") for failure in failures]
    video = next(t for t in recorded["tasks"] if t["id"] == "video")
    expected = [recorded["error"]["message"], video["name"]]
    if video["errorText"]:
        expected.append(video["errorText"])
    if len(messages) != 1 or not all(part in messages[0] for part in expected):
        fail(f"the host's failure does not carry the error text {expected}: {messages}")
    print("ok: changed, unchanged, failed with: " + " ".join(messages[0].split()))


if __name__ == "__main__":
    main()
