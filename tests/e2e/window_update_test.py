#!/usr/bin/python3
"""The update window driven as a person would, over AT-SPI, on the virtual camera:

  success  Update now, Agree, the completed page, Close: status 0, the exit-code text on
           standard output, and the camera's flash (the scenario file) holds the new firmware.
  failure  the camera refuses to finish the main firmware: the failed page with its reason and
           an enabled Retry, Close: status 1, and the camera keeps its old firmware.
  signal   a SIGTERM in the middle of the EEPROM writes: the window lets the write finish, the
           run stops before the BLE task, and the window ends by itself with status 1; the
           camera holds the two finished images and its old BLE firmware.
  display  the X server dies in the middle of the EEPROM writes: the write finishes, the run
           stops before the BLE task, the exit-code text of the failed page is printed and
           the status is 1; the camera holds the two finished images and its old BLE firmware.
  windowkill  the same, with the window's connection killed (`xdotool windowkill`).
  idledisplay  the X server dies while the start page waits: status 1 with its exit-code text,
           the camera untouched.
  busy     a console update holds the camera: the window names it as being updated by that
           process and offers no update.
  upload   with the cloud upload configured (towards a port that refuses): Close after the
           update asks whether to send the log; Yes sends it off the GUI thread under the wait
           window, and the window then ends with status 0, the failed send in its log.
  speed    (by hand) the success run at the sample's real waits with the window's probe on:
           prints the longest gap between two event-loop ticks and the CPU time of the run.
  cpu      (by hand) the same without the probe: the CPU time of the whole run alone.

usage: dbus-run-session -- /usr/bin/python3 window_update_test.py BINARY BUNDLE CASE [TIMESCALE]
"""
import json
import os
import re
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import window_session as ws  # noqa: E402


def exit_code_text(code):
    return '%{\n  "exitCode" : ' + str(code) + "\n}%"


def start_update(window, t):
    """From the start page through the licence to a running update."""
    window.wait_for("push button", t["UpdateNow"])
    ws.check(window.find("label", "Zentrova Corso") is not None,
             "the start page names no camera\n" + window.describe())
    note = window.find("label", "Note")
    ws.check(note is not None and t["IDS_UPDATE_RECOMMENDED"].strip() in window.text(note),
             "the start page does not recommend the update\n" + window.describe())
    window.press("push button", t["UpdateNow"])

    window.wait_for("push button", t["Agree"])
    ws.check(window.find("push button", t["Disagree"]) is not None, "the licence has no Disagree")
    alert = window.wait_for("label", "Alert text", enabled=False)
    ws.check(t["ToContinueUpdating"] in window.text(alert), "the licence alert lacks its intro")
    window.press("push button", t["Agree"])


def finish(program, window, t, close_title, expected_status):
    window.press("push button", close_title)
    status = program.wait(60)
    out = program.out()
    ws.check(status == expected_status,
             f"status {status}, expected {expected_status}\n{out}\n{program.err()}")
    ws.check(out.endswith(exit_code_text(expected_status) + "\n"),
             "standard output does not end with the exit-code text:\n" + out)


def success_case(program, t, time_scale):
    before = program.console("--versioninfo")
    ws.check(before.returncode == 0, "--versioninfo failed: " + before.stdout + before.stderr)
    targets = ws.target_versions(before.stdout)
    ws.check(set(targets) == {"VIDEO", "EEPROM", "VIDEOBLE"}, "targets: " + before.stdout)

    program.start()
    # At real speed the tree is read once a second, so that the reader's own calls into the
    # window do not weigh on what the probe measures.
    window = ws.Window(program, poll=0.05 if time_scale == 0 else 1.0)
    start_update(window, t)

    # The update page: the row is gone and the two bars report how far it is.
    window.wait_until(lambda: window.find("progress bar", "Total progress"), "the total bar")
    ws.check(window.find("push button", t["UpdateNow"]) is None, "Update now stays on page 4")

    # The completed page, its Close button revealed a moment later.
    timeout = 60 if time_scale == 0 else 600
    window.wait_for("push button", t["Close"], timeout=timeout)
    note = window.find("label", "Note")
    ws.check(note is not None and t["UpdateCompleted"] in window.text(note),
             "the completed page lacks its note\n" + window.describe())
    ws.check(window.find("label", pattern=r"\(up to date\)$") is not None,
             "the target version is not marked up to date\n" + window.describe())
    ws.check(window.value(window.find("progress bar", "Total progress")) == 100,
             "the total bar does not report 100")
    ws.check(window.value(window.find("progress bar", "Current operation")) == 100,
             "the current-operation bar does not report 100")
    finish(program, window, t, t["Close"], 0)

    with open(program.scenario) as flash:
        cam = ws.camera(json.load(flash))
    ws.check(cam["video"] == targets["VIDEO"], f"camera video {cam['video']}")
    ws.check(cam["ble"] == targets["VIDEOBLE"], f"camera ble {cam['ble']}")
    ws.check("eepromBytes" in cam, "the EEPROM image was not written")
    after = program.console("--versioninfo")
    ws.check(sorted(ws.device_versions(after.stdout)) == sorted(targets.values()),
             "--versioninfo after the window: " + after.stdout)
    # The window's run is in the update history as the console's are.
    history = program.console("--history", "--json")
    ws.check(history.returncode == 0, "--history failed: " + history.stdout + history.stderr)
    rows = json.loads(history.stdout)["history"]
    ws.check(sorted((r["task"], r["result"], r["imageVersion"]) for r in rows) ==
             sorted((task, "succeeded", targets[task.upper()]) for task in
                    ("video", "eeprom", "videoble")),
             "the window's run in the history: " + history.stdout)


def failure_case(program, t, original_video):
    program.start()
    window = ws.Window(program)
    start_update(window, t)

    retry = window.wait_for("push button", t["Retry"], timeout=60)
    ws.check(window.enabled(retry), "Retry is disabled with the camera still there")
    note = window.find("label", "Note")
    ws.check(note is not None and t["IDS_ERROR_VIDEO_DEVICE_FINALIZE_FAIL"] in window.text(note),
             "the failed page does not give the reason\n" + window.describe())
    window.wait_for("push button", t["Close"])
    finish(program, window, t, t["Close"], 1)

    with open(program.scenario) as flash:
        cam = ws.camera(json.load(flash))
    ws.check(cam["video"] == original_video, f"a failed update changed the video to {cam['video']}")


def check_stopped_after_the_eeprom_task(program, targets, original_ble):
    """The run ended on its own with status 1: video and EEPROM written, BLE skipped. Returns
    the log."""
    status = program.wait(120)
    out = program.out()
    ws.check(status == 1, f"status {status}\n{out}\n{program.err()}")
    ws.check(out.endswith(exit_code_text(1) + "\n"), "no exit-code text:\n" + out)
    with open(program.scenario) as flash:
        cam = ws.camera(json.load(flash))
    ws.check(cam["video"] == targets["VIDEO"], f"camera video {cam['video']}")
    ws.check("eepromBytes" in cam, "the EEPROM write was not finished")
    ws.check(cam["ble"] == original_ble, f"the skipped BLE task changed the camera: {cam['ble']}")
    log = program.log()
    ws.check("Update stopped on request before task 'Update Video BLE'" in log,
             "the log does not name the skipped task:\n" + log)
    ws.check(program.journal_entries() == [], "a journal entry is left")
    return log


def signal_case(program, t, targets, original_ble, hold):
    program.start()
    window = ws.Window(program)
    start_update(window, t)
    # The camera's hook signals in the middle of the EEPROM writes and holds that write until
    # the program has taken the signal in: the rest of the task cannot outrun the signal's
    # thread, whatever the machine's load.
    held = program.wait_for_hold(hold)
    program.wait_for_log("The camera's firmware is being written")
    program.release(held)
    # Nothing to press: the window ends on its own once the write has finished.
    log = check_stopped_after_the_eeprom_task(program, targets, original_ble)
    ws.check("The camera's firmware is being written" in log, "no notice in the log:\n" + log)


def lost_display_case(program, session, t, targets, original_ble, how, hold):
    program.start()
    window = ws.Window(program)
    start_update(window, t)
    # The camera's hook holds the update in the middle of the EEPROM writes; the display goes
    # while the write is held, and the write goes on once the window has seen the loss, so that
    # the loss lands inside a write whatever the machine's speed and load.
    held = program.wait_for_hold(hold)
    if how == "display":
        session.xvfb.kill()
        session.xvfb.wait()
    else:
        xdotool = shutil.which("xdotool")
        ws.check(xdotool is not None, "xdotool is not installed (scripts/deps.sh installs it)")
        found = subprocess.run([xdotool, "search", "--pid", str(program.process.pid)],
                               capture_output=True, text=True, timeout=30)
        windows = found.stdout.split()
        ws.check(windows, "xdotool finds no window of the program: " + found.stderr)
        killed = subprocess.run([xdotool, "windowkill", windows[0]], capture_output=True,
                                text=True, timeout=30)
        ws.check(killed.returncode == 0, "xdotool windowkill failed: " + killed.stderr)
    program.wait_for_log("The window's display is gone; the update stops after the current task.")
    program.release(held)
    log = check_stopped_after_the_eeprom_task(program, targets, original_ble)
    ws.check("The window's display is gone; the update stops after the current task." in log,
             "the log does not say the display went:\n" + log)
    ws.check("Successfully completed task 'Update Video EEPROM'" in log,
             "the EEPROM task did not end in the log:\n" + log)
    # What AddressSanitizer says of a process that tore down under its worker.
    ws.check("AddressSanitizer" not in program.err(), "the exit was not clean:\n" + program.err())


def idle_display_case(program, session, t, original_camera):
    program.start()
    window = ws.Window(program)
    window.wait_for("push button", t["UpdateNow"])
    session.xvfb.kill()
    session.xvfb.wait()
    status = program.wait(60)
    out = program.out()
    ws.check(status == 1, f"status {status}\n{out}\n{program.err()}")
    ws.check(out.endswith(exit_code_text(1) + "\n"), "no exit-code text:\n" + out)
    ws.check("AddressSanitizer" not in program.err(), "the exit was not clean:\n" + program.err())
    with open(program.scenario) as flash:
        ws.check(ws.camera(json.load(flash)) == original_camera, "the camera was changed")


def busy_case(program, t):
    # A console update that stops itself in the middle of the EEPROM writes, holding the camera.
    holder = program.console_process("--silentupdate")
    try:
        _, status = os.waitpid(holder.pid, os.WUNTRACED)
        ws.check(os.WIFSTOPPED(status), "the console update did not stop at its hook")
        program.start()
        window = ws.Window(program)
        window.wait_for("label", pattern=r"is being updated by another zova-fwupdate \(pid "
                        + str(holder.pid) + r"\)", enabled=False)
        now = window.find("push button", t["UpdateNow"])
        ws.check(now is None or not window.enabled(now), "the window offers an update anyway")
        program.stop()
    finally:
        os.kill(holder.pid, ws.signal.SIGCONT)
        holder.wait(120)
    ws.check(holder.returncode == 0, f"the console update ended with {holder.returncode}\n"
             + program.console_output())


def upload_case(program, t):
    program.start()
    window = ws.Window(program)
    start_update(window, t)
    window.wait_for("push button", t["Close"], timeout=60)
    window.press("push button", t["Close"])
    # The question box, No the default.
    window.wait_for("alert", t["UploadQuestionTitle"], enabled=False)
    ws.check(window.find("label", pattern="^" + re.escape(t["UploadQuestionMessage"][:40]))
             is not None, "the question lacks its text\n" + window.describe())
    ws.check(window.find("push button", "No") is not None, "the question has no No")
    window.press("push button", "Yes")
    status = program.wait(60)
    ws.check(status == 0, f"status {status}\n{program.out()}\n{program.err()}")
    ws.check(program.out().endswith(exit_code_text(0) + "\n"), "no exit-code text")
    log = program.log()
    ws.check("Unable to send debug log to S3" in log, "the send is not in the log:\n" + log)


def main():
    binary, bundle, case = sys.argv[1:4]
    time_scale = float(sys.argv[4]) if len(sys.argv) > 4 else 0
    ws.exit_on_sigterm()
    t = ws.texts(bundle)
    work = ws.work_directory()
    try:
        with ws.Session(work) as session:
            # The FIFO on which the camera's hook holds the update's write.
            hold = os.path.join(work, "hold")
            os.mkfifo(hold, 0o600)
            faults = {
                "failure": {"finalize": {"video": {"result": "fail"}}},
                # Writes only: the window reads the brand on every tick at 100, so the count
                # of all requests would depend on timing.
                "signal": {"signalAt": {"control": "TXU_EEPROM_ACCESS", "request": 100,
                                        "writesOnly": True, "signal": "TERM", "hold": hold}},
                "busy": {"signalAt": {"control": "TXU_EEPROM_ACCESS", "request": 100,
                                      "writesOnly": True, "signal": "STOP"}},
            }.get(case)
            if case in ("display", "windowkill"):
                faults = {"signalAt": {"control": "TXU_EEPROM_ACCESS", "request": 100,
                                       "writesOnly": True, "hold": hold}}
            scenario = ws.sample_scenario(
                bundle, work, time_scale,
                (lambda s: ws.camera(s).__setitem__("faults", faults)) if faults else None)
            with open(scenario) as original:
                original_camera = ws.camera(json.load(original))
            extra = {"ZOVA_GUI_PROBE": "1"} if case == "speed" else {}
            if case == "upload":
                # Port 9 on the loopback refuses at once: the send fails without waiting.
                extra = {"ZOVA_AWS_ACCESS_KEY_ID": "AKIDEXAMPLE",
                         "ZOVA_AWS_SECRET_ACCESS_KEY": "test-secret-not-used-anywhere",
                         "ZOVA_AWS_BUCKET": "zova-test-bucket",
                         "ZOVA_AWS_ENDPOINT": "http://127.0.0.1:9"}
            program = ws.Program(binary, bundle, work, scenario, extra)
            try:
                if case == "failure":
                    failure_case(program, t, original_camera["video"])
                elif case == "signal":
                    targets = ws.target_versions(program.console("--versioninfo").stdout)
                    signal_case(program, t, targets, original_camera["ble"], hold)
                elif case in ("display", "windowkill"):
                    targets = ws.target_versions(program.console("--versioninfo").stdout)
                    lost_display_case(program, session, t, targets, original_camera["ble"],
                                      case, hold)
                elif case == "idledisplay":
                    idle_display_case(program, session, t, original_camera)
                elif case == "busy":
                    busy_case(program, t)
                elif case == "upload":
                    upload_case(program, t)
                else:
                    success_case(program, t, time_scale)
                if case in ("speed", "cpu"):
                    print("\n".join(line for line in program.err().splitlines()
                                    if line.startswith("GUI probe:")))
                    print(f"CPU time of the whole run (start to exit): {program.cpu_seconds:.2f} s")
            finally:
                program.stop()
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(ws.run_guarded(main))
