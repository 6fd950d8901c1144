#!/usr/bin/env python3
"""Prints which folders of src/ include which, and fails when the folders include each other in
a cycle, directly or through others. The folders are layers: each may include only those below
it."""
import pathlib
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^/"]+)/[^"]+"', re.MULTILINE)


def folder_graph(src):
    graph = {}
    for path in sorted(src.rglob("*")):
        if path.suffix not in (".h", ".cc") or not path.is_file():
            continue
        folder = path.relative_to(src).parts[0]
        edges = graph.setdefault(folder, set())
        for target in INCLUDE.findall(path.read_text(encoding="utf-8")):
            if target != folder:
                edges.add(target)
    return graph


def find_cycle(graph):
    state = {}  # folder -> "open" while on the path, "done" when all below it are checked

    def visit(folder, path):
        state[folder] = "open"
        for target in sorted(graph.get(folder, ())):
            if state.get(target) == "open":
                return path[path.index(target):] + [target]
            if target not in state:
                cycle = visit(target, path + [target])
                if cycle:
                    return cycle
        state[folder] = "done"
        return None

    for folder in sorted(graph):
        if folder not in state:
            cycle = visit(folder, [folder])
            if cycle:
                return cycle
    return None


def main():
    src = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else pathlib.Path(__file__).parent.parent / "src")
    graph = folder_graph(src)
    for folder in sorted(graph):
        print(f"{folder:10} -> {', '.join(sorted(graph[folder])) or '(nothing)'}")
    cycle = find_cycle(graph)
    if cycle:
        print("folders include each other: " + " -> ".join(cycle), file=sys.stderr)
        return 1
    print("no folder includes a folder that includes it back")
    return 0


if __name__ == "__main__":
    sys.exit(main())
