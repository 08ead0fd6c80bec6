#!/usr/bin/python3
"""Holds the source tree to its layers: every #include of the non-test code, and every zova_*
library a folder's CMakeLists.txt links, must name a layer that the including layer may use.

usage: check_layers.py ROOT   (exit 0 when clean, 1 naming file:line of every offence)
"""
import pathlib
import re
import sys

# Layer -> the layers it may use besides itself. Dependencies point down only:
# cli, gui -> app -> controller -> backend -> core, device -> platform -> base.
# Only app/ (and tools) may name a concrete host (platform/linux, platform/virtual,
# platform/recording).
BELOW_APP = {"controller", "backend", "core", "device", "platform", "base"}
ALLOWED = {
    "base": set(),
    "platform": {"base"},
    "platform/linux": {"platform", "base"},
    "platform/virtual": {"platform", "base"},
    # Wraps or stands in for whichever host a run uses; neither host sees it.
    "platform/recording": {"platform", "base"},
    "core": {"platform", "base"},
    "device": {"platform", "base"},
    "backend": {"core", "device", "platform", "base"},
    "controller": {"backend", "core", "device", "platform", "base"},
    "app": BELOW_APP | {"platform/linux", "platform/virtual", "platform/recording"},
    "analytic": {"core", "platform", "base"},
    "gui": {"app", "analytic", "gui/qt"} | BELOW_APP,
    "gui/qt": {"gui", "app", "analytic"} | BELOW_APP,
    # The entry opens either face.
    "cli": {"app", "gui", "gui/qt"} | BELOW_APP,
}
# Folders outside the layers: they may use anything.
FREE = {"tools", "tests", "bench", "resources", "scripts", "cmake", ".ci", ".git", "build", "docs",
        "examples", "debian"}
# Only the Qt view layer uses a GUI toolkit; only platform/linux talks to libudev and uvcvideo.
SYSTEM_RULES = [
    (re.compile(r"^(Q[A-Za-z]+|Qt[A-Za-z]+/.*)$"), {"gui/qt"}, "a GUI toolkit header"),
    (re.compile(r"^(libudev\.h|linux/uvcvideo\.h|linux/videodev2\.h)$"), {"platform/linux"},
     "a Linux device header"),
]
SOURCE_SUFFIXES = {".h", ".hpp", ".cpp", ".cc"}
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')
LINK = re.compile(r"target_link_libraries\s*\(([^)]*)\)", re.S)
# Library names by the layer they belong to (the longest prefix wins).
LIBRARY_LAYERS = [
    ("zova_platform_linux", "platform/linux"), ("zova_platform_virtual", "platform/virtual"),
    ("zova_platform_recording", "platform/recording"),
    ("zova_platform", "platform"), ("zova_base", "base"), ("zova_core", "core"),
    ("zova_device", "device"), ("zova_backend", "backend"), ("zova_controller", "controller"),
    ("zova_app", "app"), ("zova_analytic", "analytic"), ("zova_gui_qt", "gui/qt"),
    ("zova_gui", "gui"), ("zova_cli", "cli"),
]


def layer_of(relative: pathlib.PurePosixPath):
    """The layer a file or include path belongs to: the longest layer that is a prefix."""
    parts = relative.parts
    for depth in (2, 1):
        if len(parts) > depth and "/".join(parts[:depth]) in ALLOWED:
            return "/".join(parts[:depth])
    return None


def library_layer(name: str):
    for prefix, layer in LIBRARY_LAYERS:
        if name == prefix or name.startswith(prefix + "_"):
            return layer
    return None


def may_use(layer: str, other: str) -> bool:
    return other == layer or other in ALLOWED[layer]


def check(root: pathlib.Path):
    offences = []
    # The free folders are not walked at all: tests create and remove files in build trees while
    # this check runs beside them.
    tops = [top for top in sorted(root.iterdir())
            if top.name not in FREE and not top.name.startswith("build")]
    for path in sorted(p for top in tops for p in ([top] if top.is_file() else top.rglob("*"))):
        if not path.is_file():
            continue
        relative = pathlib.PurePosixPath(path.relative_to(root).as_posix())
        top = relative.parts[0]
        if top in FREE or len(relative.parts) == 1 or top.startswith("build"):
            continue
        layer = layer_of(relative)
        if layer is None:
            offences.append(f"{relative}: folder '{top}' is in no layer; add it to the layer table")
            continue
        if path.suffix not in SOURCE_SUFFIXES and path.name != "CMakeLists.txt":
            continue
        try:
            text = path.read_text(errors="replace").splitlines()
        except FileNotFoundError:
            continue  # a scratch file that a running test has just removed
        if path.suffix in SOURCE_SUFFIXES:
            for number, line in enumerate(text, 1):
                match = INCLUDE.match(line)
                if not match:
                    continue
                quote, target = match.groups()
                if quote == '"':
                    other = layer_of(pathlib.PurePosixPath(target))
                    if other is None:
                        top_of_target = target.split("/")[0]
                        if top_of_target in ALLOWED or top_of_target in FREE:
                            offences.append(f"{relative}:{number}: includes \"{target}\", "
                                            f"which is in no layer {layer} may use")
                        continue
                    if not may_use(layer, other):
                        offences.append(f"{relative}:{number}: {layer} may not include "
                                        f"\"{target}\" ({other})")
                    continue
                for pattern, owners, what in SYSTEM_RULES:
                    if pattern.match(target) and layer not in owners:
                        offences.append(f"{relative}:{number}: <{target}> is {what}; only "
                                        f"{', '.join(sorted(owners))} may include it")
        elif path.name == "CMakeLists.txt":
            whole = "\n".join(text)
            for match in LINK.finditer(whole):
                number = whole.count("\n", 0, match.start()) + 1
                words = match.group(1).split()
                for word in words[1:]:
                    other = library_layer(word)
                    if other is not None and not may_use(layer, other):
                        offences.append(f"{relative}:{number}: {words[0]} ({layer}) may not "
                                        f"link {word} ({other})")
    return offences


def main(argv):
    if len(argv) != 2:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    offences = check(pathlib.Path(argv[1]))
    for offence in offences:
        print(offence)
    if offences:
        print(f"{len(offences)} include(s) or link(s) break the layers", file=sys.stderr)
        return 1
    print("the includes and links keep to the layers")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
