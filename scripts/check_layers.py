#!/usr/bin/env python3
"""Prints which folders of src/ include which, and fails when a file includes a header of a folder
that is not below its own in LAYERS (or when either folder is not in LAYERS at all). The folders
are layers: each may include only those below it, which also rules out any cycle.

  check_layers.py [src folder]   check the tree (default: the src/ beside this script)
  check_layers.py --self-test    check that a made-up tree gives exactly the failures it should
"""
import pathlib
import re
import sys
import tempfile

# The folders of src/, from the top to the bottom: a folder may include only folders after it.
LAYERS = ["app", "run", "check", "record", "patch", "audio", "backup", "content", "search", "text",
          "log", "platform", "base"]

# A project header is included with quotes and its folder: "folder/name.h".
INCLUDE = re.compile(r'^\s*#\s*include\s+"(([^/"]+)/[^"]+)"', re.MULTILINE)


def scan(src):
    """Returns the folder graph and one line for every include that breaks the order."""
    graph = {}
    problems = []
    for path in sorted(src.rglob("*")):
        if path.suffix not in (".h", ".cc") or not path.is_file():
            continue
        parts = path.relative_to(src).parts
        # A file right in src/ belongs to no folder, so to no layer either.
        folder = parts[0] if len(parts) > 1 else "."
        edges = graph.setdefault(folder, set())
        for header, target in INCLUDE.findall(path.read_text(encoding="utf-8")):
            if target == folder:
                continue
            edges.add(target)
            shown = path.relative_to(src.parent).as_posix()
            if folder not in LAYERS:
                problems.append(f'{shown} includes "{header}": its folder {folder} is not one of '
                                f'the layers')
            elif target not in LAYERS:
                problems.append(f'{shown} includes "{header}": folder {target} is not one of the '
                                f'layers (included from {folder})')
            elif LAYERS.index(target) < LAYERS.index(folder):
                problems.append(f'{shown} includes "{header}": {folder} may include only folders '
                                f'below it, and {target} is above it')
    return graph, problems


def check(src):
    if not src.is_dir():
        print(f"no folder {src}", file=sys.stderr)
        return 1
    graph, problems = scan(src)
    for folder in sorted(graph):
        print(f"{folder:10} -> {', '.join(sorted(graph[folder])) or '(nothing)'}")
    for problem in problems:
        print(problem, file=sys.stderr)
    if problems:
        print("layers, top to bottom: " + ", ".join(LAYERS), file=sys.stderr)
        return 1
    print("every folder includes only folders below it")
    return 0


def self_test():
    """Runs the scan on a made-up tree with one include of each kind: allowed ones (downwards,
    within a folder, a system header) and failing ones (upwards, from and to a folder that is no
    layer). A scan that missed an include or let a wrong one pass would fail it."""
    files = {
        "log/log.h": '#include <string>\n#include "base/text.h"\n',
        "base/text.h": '#include "base/other.h"\n',
        "base/other.h": '  #  include "log/log.h"\n',
        "extra/extra.h": '#include "base/text.h"\n',
        "text/reader.cc": '#include "nowhere/thing.h"\n',
    }
    expected = [
        'src/base/other.h includes "log/log.h": base may include only folders below it, and log '
        'is above it',
        'src/extra/extra.h includes "base/text.h": its folder extra is not one of the layers',
        'src/text/reader.cc includes "nowhere/thing.h": folder nowhere is not one of the layers '
        '(included from text)',
    ]
    with tempfile.TemporaryDirectory() as root:
        src = pathlib.Path(root) / "src"
        for name, text in files.items():
            (src / name).parent.mkdir(parents=True, exist_ok=True)
            (src / name).write_text(text, encoding="utf-8")
        graph, problems = scan(src)
    expected_graph = {"log": {"base"}, "base": {"log"}, "extra": {"base"}, "text": {"nowhere"}}
    if problems != expected or graph != expected_graph:
        print("check_layers.py self-test failed:", file=sys.stderr)
        for line in problems:
            print("  got: " + line, file=sys.stderr)
        for line in expected:
            print("  expected: " + line, file=sys.stderr)
        print(f"  graph: {graph}, expected: {expected_graph}", file=sys.stderr)
        return 1
    print("check_layers.py self-test passed")
    return 0


def main():
    if sys.argv[1:] == ["--self-test"]:
        return self_test()
    here = pathlib.Path(__file__).resolve().parent.parent
    return check(pathlib.Path(sys.argv[1]) if len(sys.argv) > 1 else here / "src")


if __name__ == "__main__":
    sys.exit(main())
