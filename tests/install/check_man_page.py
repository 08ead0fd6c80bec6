#!/usr/bin/env python3
"""The built man page documents every option of the argtable2 table and every exit status.

check_man_page.py PAGE OPTIONS_SOURCE README
  PAGE            the rendered roff page (zova-fwupdate.1, or .1.gz)
  OPTIONS_SOURCE  cli/CommandLineOptions.cpp: its arg_lit0/arg_litn/... entries are the options
  README          README.md: the statuses of its "Exit statuses" table and of the window
"""
import os
import re
import subprocess
import sys


def rendered(page):
    env = dict(os.environ, MANWIDTH="200", MAN_KEEP_FORMATTING="", MANPAGER="cat", PAGER="cat")
    out = subprocess.run(["man", "-l", page], check=True, capture_output=True, text=True, env=env)
    # man may still overstrike for bold: keep the plain letters.
    return re.sub(r".\x08", "", out.stdout)


def sections(text):
    found, name = {}, None
    for line in text.splitlines():
        if re.match(r"^[A-Z][A-Z ]+$", line):
            name = line.strip()
            found[name] = []
        elif name:
            found[name].append(line)
    return {key: "\n".join(lines) for key, lines in found.items()}


def options_of(source):
    code = open(source, encoding="utf-8").read()
    options = []
    for short, long in re.findall(
            r"arg_(?:lit|int|str|file|dbl|rex|date)[0-9n]\(\s*(nullptr|NULL|\"[^\"]*\")\s*,"
            r"\s*(nullptr|NULL|\"[^\"]*\")", code):
        for letters, prefix in ((short, "-"), (long, "--")):
            if letters.startswith('"'):
                names = letters.strip('"')
                # A short-option string may hold several letters, a long one several names.
                options += ([prefix + c for c in names] if prefix == "-"
                            else [prefix + n for n in names.split(",") if n])
    return options


def statuses_of(readme):
    text = open(readme, encoding="utf-8").read()
    table = text.split("Exit statuses:", 1)[1].split("\n\n", 2)[1]
    statuses = set()
    for row in table.splitlines()[2:]:
        cells = [c.strip() for c in row.strip().strip("|").split("|")]
        if len(cells) >= 2:
            statuses.update(int(n) for n in re.findall(r"\b\d+\b", cells[-1]))
    return statuses


def main():
    page, source, readme = sys.argv[1:4]
    text = rendered(page)
    parts = sections(text)
    failures = []
    for required in ("NAME", "SYNOPSIS", "DESCRIPTION", "OPTIONS", "EXIT STATUS", "ENVIRONMENT",
                     "FILES", "EXAMPLES"):
        if required not in parts:
            failures.append(f"no {required} section")
    options = options_of(source)
    if len(options) < 5:
        failures.append(f"found only {options} in {source}")
    for option in options:
        # An entry of its own in OPTIONS: the option at the start of a line, alone or with its
        # other spelling.
        if not re.search(r"^\s+(?:-\w, )?" + re.escape(option) + r"(?:,|\s*$)",
                         parts.get("OPTIONS", ""), re.M):
            failures.append(f"option {option} has no entry in OPTIONS")
    statuses = statuses_of(readme)
    if not {0, 1, 2, 3, 21, 22, 23} <= statuses:
        failures.append(f"the README's exit statuses read as {sorted(statuses)}")
    listed = {int(n) for n in re.findall(r"^\s+(\d+)\s*$", parts.get("EXIT STATUS", ""), re.M)}
    for status in sorted(statuses - listed):
        failures.append(f"exit status {status} is not in EXIT STATUS")
    for variable in ("ZOVA_VIRTUAL_USB", "ZOVA_BUNDLE_DIR", "ZOVA_UPLOAD_QUESTION", "LANG"):
        if variable not in parts.get("ENVIRONMENT", ""):
            failures.append(f"{variable} is not in ENVIRONMENT")
    for place in ("LogFile.log", "zova-fwupdate-camera-", "cloud.conf"):
        if place not in parts.get("FILES", ""):
            failures.append(f"{place} is not in FILES")
    if "upload_question = off" not in text:
        failures.append("the page does not say how to turn the upload off")
    for failure in failures:
        print("FAIL:", failure)
    print(f"checked {len(options)} options, statuses {sorted(statuses)}")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
