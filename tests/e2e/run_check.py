#!/usr/bin/env python3
"""Runs the built checker (tavrocheck) on patch sets and checks what it reports and shows.

- A table of broken patch sets: each must give exactly its diagnostics (file, line, kind) and
  exit code, and leave the game folder as it was (a digest of every file before and after).
- The preview: on the examples, on every end-to-end case the tool applies, and on game files
  with other line ends, no final line end, a byte-order mark, bytes that are not UTF-8 and names
  with blanks, `patch -p1 --binary` of the -diff output plus the recordings it lists, carried
  out in a copy of the game folder, must give exactly the files the real tool leaves.
"""
import argparse
import json
import hashlib
import os
import re
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(os.path.dirname(HERE))
DIAGNOSTIC = re.compile(r"^(.*):(\d+): (error|warning): (.*)$")

GAME = {
    "data/dialogue.txt": (
        "1;1;Mira;Welcome.\r\n1;2;Mira;The ferry.\r\n1;3;Mira;Gulls.\r\n"
        "2;1;Oskar;Closed.\r\n2;2;Oskar;Come back.\r\n3;1;Lena;Shh.\r\n3;2;Lena;Top shelf.\r\n"
    ).encode(),
    "audio/1-1.wav": b"r11", "audio/1-2.wav": b"r12", "audio/1-3.wav": b"r13",
    "audio/2-1.wav": b"r21", "audio/2-2.wav": b"r22", "audio/3-1.wav": b"r31",
    "audio/3-2.wav": b"r32",
}
HEADER = "[FileToPatch]\ndialogue.txt\n2\n"


def patch_file(body, header=HEADER):
    return (header + body).encode()


# name, patch folder files, expected diagnostics as (file, line, kind), exit code, options.
# "file" is the name below the patch folder (or "" for the folder itself).
CASES = [
    ("clean", {"a.patch": patch_file("[Fix]\n7@x\n[Replace]\n3;2;Lena;Bottom shelf.\n"),
               "3-2.7@Add.wav": b"n"}, [], 0, {}),
    ("comma instead of semicolon",
     {"a.patch": patch_file("[Fix]\n7@x\n[Replace]\n3,2,Lena,Bottom shelf.\n")},
     [("a.patch", 7, "warning")], 0, {}),
    ("replace and remove of keys no line holds",
     {"a.patch": patch_file("[Fix]\n7@x\n[Replace]\n3;9;Lena;x\n[Remove]\n8;1\n")},
     [("a.patch", 7, "warning"), ("a.patch", 9, "warning")], 0, {}),
    ("misnamed new recording",
     {"a.patch": patch_file("[Fix]\n7@x\n[Replace]\n3;2;Lena;Bottom.\n"),
      "3-2.17@Add.wav": b"n"},
     [("a.patch", 7, "warning"), ("3-2.17@Add.wav", 0, "warning")], 0, {}),
    ("keyword in lower case",
     {"a.patch": patch_file("[Fix]\n7@x\n[Insert]\n1;4;Mira;New.\n[remove]\n2;2\n"),
      "1-4.7@Add.wav": b"n"},
     [("a.patch", 8, "warning"), ("a.patch", 9, "warning")], 0, {}),
    ("latin-1 text",
     {"a.patch": patch_file("[Fix]\n7@x\n[Replace]\n") +
      "3;2;Lena;Caf\u00e9.\n".encode("latin-1"), "3-2.7@Add.wav": b"n"},
     [("a.patch", 7, "warning")], 0, {}),
    ("two files pasted with a byte-order mark between",
     {"a.patch": patch_file("[Fix]\n7@x\n[Replace]\n3;2;Lena;x\n") + b"\xef\xbb\xbf" +
      patch_file("[Fix]\n8@y\n[Remove]\n2;2\n"), "3-2.7@Add.wav": b"n"},
     [("a.patch", 8, "warning"), ("a.patch", 9, "warning"), ("a.patch", 10, "warning")], 0, {}),
    ("blank after the game file's name",
     {"a.patch": patch_file("[Fix]\n7@x\n[Remove]\n2;2\n", "[FileToPatch]\ndialogue.txt \n2\n")},
     [("a.patch", 2, "warning"), ("a.patch", 2, "error")], 1, {}),
    ("blank before the header",
     {"a.patch": patch_file("[Fix]\n7@x\n[Remove]\n2;2\n", " [FileToPatch]\ndialogue.txt\n2\n")},
     [("a.patch", 1, "warning"), ("a.patch", 1, "error")], 1, {}),
    ("failing lines do not stop the check",
     {"a.patch": patch_file("[Fix]\n7@x\n[Insert]\n9;1;Nobody;x\n1;7;Mira;gap\n"
                            "[Replace]\n3;5;Lena;x\n"),
      "b.patch": patch_file("[Fix]\n8@y\n[Remove]\n1;9\n")},
     [("a.patch", 7, "error"), ("a.patch", 8, "error"), ("a.patch", 10, "warning"),
      ("b.patch", 7, "warning")], 1, {}),
    ("fix title without an ID",
     {"a.patch": patch_file("[Fix]\nno id\n[Remove]\n2;2\n")}, [("a.patch", 5, "error")], 1, {}),
    ("same key changed by three fixes",
     {"a.patch": patch_file("[Fix]\n7@x\n[Replace]\n3;2;Lena;a\n[Fix]\n8@y\n[Replace]\n"
                            "3;2;Lena;b\n3;1;Lena;c\n[Fix]\n9@z\n[Replace]\n3;2;Lena;d\n"),
      "3-2.7@Add.wav": b"n", "3-2.8@Add.wav": b"n", "3-1.8@Add.wav": b"n",
      "3-2.9@Add.wav": b"n"},
     [("a.patch", 11, "warning"), ("a.patch", 16, "warning")], 0, {}),
    ("same key changed by two patch files naming the game file differently",
     {"a.patch": patch_file("[Fix]\n7@x\n[Replace]\n3;2;Lena;a\n"),
      "b.patch": patch_file("[Fix]\n8@y\n[Replace]\n3;2;Lena;b\n",
                            "[FileToPatch]\ndata/dialogue.txt\n2\n"),
      "3-2.7@Add.wav": b"n", "3-2.8@Add.wav": b"n"},
     [("b.patch", 7, "warning")], 0, {}),
    ("looks applied already",
     {"a.patch": patch_file("[Fix]\n7@x\n[Insert]\n1;2;Mira;The ferry.\n[Replace]\n"
                            "3;1;Lena;Shh.\n"),
      "1-2.7@Add.wav": b"n", "3-1.7@Add.wav": b"n"},
     [("a.patch", 1, "warning")], 0, {}),
    ("append of a key in use",
     {"a.patch": patch_file("[Fix]\n7@x\n[Append]\n1;1;Mira;Again.\n"), "1-1.7@Add.wav": b"n"},
     # The new recording cannot take the name the original line's recording holds: the run
     # fails in its staging.
     [("a.patch", 7, "error"), ("a.patch", 7, "warning")], 1, {}),
    ("new recording only in a subfolder",
     {"a.patch": patch_file("[Fix]\n7@x\n[Replace]\n3;2;Lena;x\n"),
      "voice/3-2.7@Add.wav": b"n"},
     [("a.patch", 7, "error")], 1, {}),
    ("no patch files", {"readme.txt": b"x"}, [("", 0, "error")], 1, {}),
    ("without a game folder: format, encoding, names",
     {"a.patch": patch_file("[Fix]\n7@x\n[Replace]\n3,2,Lena,x\n[Insert]\n1;4;Mira;y\n"),
      "1-4.8@Add.wav": b"n"},
     [("a.patch", 7, "warning"), ("a.patch", 9, "warning"), ("1-4.8@Add.wav", 0, "warning")],
     0, {"game": False}),
    ("missing game folder", {"a.patch": patch_file("")}, [], 2, {"game": "missing"}),
]


def write_tree(root, files):
    for relative, data in files.items():
        path = os.path.join(root, *relative.split("/"))
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)


def digest(root):
    h = hashlib.sha256()
    for dirpath, dirnames, filenames in sorted(os.walk(root)):
        dirnames.sort()
        for name in sorted(filenames):
            path = os.path.join(dirpath, name)
            h.update(os.path.relpath(path, root).encode() + b"\0")
            with open(path, "rb") as f:
                h.update(f.read() + b"\0")
    return h.hexdigest()


def tree(root):
    """Every file below root with its bytes; the player's tool's record of runs, which the
    checker does not predict, is left out."""
    result = {}
    for dirpath, dirnames, filenames in os.walk(root):
        if dirpath == root and ".tavropatch" in dirnames:
            dirnames.remove(".tavropatch")
        for name in filenames:
            path = os.path.join(dirpath, name)
            with open(path, "rb") as f:
                result[os.path.relpath(path, root).replace(os.sep, "/")] = f.read()
    return result


def run(command, cwd):
    return subprocess.run(command, cwd=cwd, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, timeout=300)


def native_names(text, options):
    """A path the program printed, with "/" between folders (the Windows program prints "\\")."""
    return text.replace("\\", "/") if options.windows else text


def check_case(checker, name, files, expected, exit_code, options, runner):
    problems = []
    with tempfile.TemporaryDirectory(prefix="tavro-check-") as scratch:
        write_tree(os.path.join(scratch, "G"), GAME)
        write_tree(os.path.join(scratch, "P"), files)
        before = digest(scratch)
        args = checker + ["-patchDir", "P"]
        game = options.get("game", True)
        if game == "missing":
            args += ["-gameDir", "nowhere"]
        elif game:
            args += ["-gameDir", "G"]
        done = run(args, scratch)
        out = done.stdout.decode("utf-8", "replace")
        if done.returncode != exit_code:
            problems.append(f"exit {done.returncode}, want {exit_code}")
        got = []
        for line in out.splitlines():
            m = DIAGNOSTIC.match(line)
            if m:
                relative = os.path.relpath(native_names(m.group(1), runner), "P")
                got.append((("" if relative == "." else relative.replace(os.sep, "/")),
                            int(m.group(2)), m.group(3)))
        if sorted(got) != sorted(expected):
            problems.append(f"diagnostics {sorted(got)}, want {sorted(expected)}")
        if exit_code != 2:
            errors = sum(1 for d in got if d[2] == "error")
            summary = f"{errors} error{'' if errors == 1 else 's'}, "
            if not out.splitlines() or not out.splitlines()[-1].startswith(summary):
                problems.append("summary line missing or wrong")
        if digest(scratch) != before:
            problems.append("the checker changed a file")
        if done.stderr:
            problems.append("wrote to standard error")
        if problems:
            problems.append("output:\n" + out)
    return problems


def apply_recordings(section, game, patch):
    """Carries out the recordings part of a preview: every name as it was before the run."""
    reads = {}
    actions = []
    for line in section:
        if m := re.match(r"^new (.*) from (.*) in the patch folder$", line):
            actions.append(("write", m.group(1), os.path.join(patch, m.group(2))))
        elif m := re.match(r"^(rename|copy) (.*) to (.*)$", line):
            actions.append(("write", m.group(3), os.path.join(game, m.group(2))))
            if m.group(1) == "rename":
                actions.append(("remove", m.group(2), None))
        elif m := re.match(r"^delete (.*)$", line):
            actions.append(("remove", m.group(1), None))
        else:
            raise ValueError("not a recordings line: " + line)
    for kind, _, source in actions:
        if kind == "write" and source not in reads:
            with open(source, "rb") as f:
                reads[source] = f.read()
    written = {target for kind, target, _ in actions if kind == "write"}
    for kind, target, _ in actions:
        if kind == "remove" and target not in written:
            os.remove(os.path.join(game, target))
    for kind, target, source in actions:
        if kind == "write":
            with open(os.path.join(game, target), "wb") as f:
                f.write(reads[source])


def check_preview(checker, tool, options, name, game_source, patch_source):
    problems = []
    with tempfile.TemporaryDirectory(prefix="tavro-preview-") as scratch:
        for copy in ("G", "R"):
            shutil.copytree(game_source, os.path.join(scratch, copy), symlinks=True)
        shutil.copytree(patch_source, os.path.join(scratch, "P"), symlinks=True)
        before = digest(os.path.join(scratch, "G"))
        done = run(checker + ["-patchDir", "P", "-gameDir", "G", "-diff"], scratch)
        if done.returncode != 0:
            return [f"checker exit {done.returncode}:\n" + done.stdout.decode("utf-8", "replace")]
        if digest(os.path.join(scratch, "G")) != before:
            problems.append("the checker changed the game folder")
        real = run(tool + ["-patchDir", "P", "-gameDir", "R"], scratch)
        if real.returncode != 0:
            return [f"the tool failed on {name}"]
        out = done.stdout
        marker = b"== recordings and other files"
        diff, _, rest = out.partition(marker)
        section = [native_names(line, options) for line in rest.decode().splitlines()[1:]
                   if not DIAGNOSTIC.match(line) and not re.match(r"^\d+ errors?, ", line)]
        if diff.strip(b"\n").startswith(b"---") or b"\n--- " in diff:
            applied = subprocess.run([options.patch, "-p1", "--binary", "-s", "-N"],
                                     cwd=os.path.join(scratch, "G"), input=diff,
                                     stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
            if applied.returncode != 0:
                problems.append("patch failed: " + applied.stdout.decode("utf-8", "replace"))
        apply_recordings(section, os.path.join(scratch, "G"), os.path.join(scratch, "P"))
        for leftover in [p for p in tree(os.path.join(scratch, "G")) if p.endswith(".orig")]:
            os.remove(os.path.join(scratch, "G", leftover))
        want = tree(os.path.join(scratch, "R"))
        got = tree(os.path.join(scratch, "G"))
        if want != got:
            for path in sorted(set(want) | set(got)):
                if want.get(path) != got.get(path):
                    problems.append(f"differs: {path}: run {want.get(path)!r} preview "
                                    f"{got.get(path)!r}")
            problems.append("preview:\n" + out.decode("utf-8", "replace"))
    return problems


def edge_scenarios(root):
    """Game files the preview must reproduce exactly although the run rewrites every line."""
    scenarios = []
    body = "[Fix]\n7@x\n[Replace]\n1;2;Mira;New.\n[Insert]\n2;2;Oskar;In.\n"
    games = {
        "lf line ends": b"1;1;a\n1;2;b\n2;1;c\n2;2;d\n",
        "no final line end": b"1;1;a\r\n1;2;b\r\n2;1;c\r\n2;2;d",
        "byte-order mark and lone CR": b"\xef\xbb\xbf1;1;a\r\n1;2;b\r\n2;1;c\rx\r\n2;2;d\r\n",
        "not UTF-8 and 0x1A end": b"1;1;caf\xe9\r\n1;2;b\r\n2;1;c\r\n2;2;d\r\n\x1ajunk",
        "empty lines and unchanged tail": b"\r\n1;1;a\r\n1;2;b\r\n\r\n2;1;c\r\n2;2;d\r\n" +
        b"".join(b"9;%d;same\r\n" % i for i in range(1, 30)),
    }
    for index, (label, data) in enumerate(games.items()):
        game = os.path.join(root, f"game{index}")
        patch = os.path.join(root, f"patch{index}")
        write_tree(game, {"my data/dia logue.txt": data, "data/other/dia logue.txt": data})
        write_tree(patch, {"a.patch": patch_file(body, "[FileToPatch]\ndia logue.txt\n2\n")})
        scenarios.append((label, game, patch))
    return scenarios


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--check", required=True,
                        help="the built tavrocheck, or a command line running it (its parts "
                             "separated by the ASCII unit separator, e.g. an emulator first)")
    parser.add_argument("--tool", required=True, help="the built tavropatchtool, the same way")
    parser.add_argument("--patch", default="patch", help="GNU patch")
    parser.add_argument("--platform", default=None,
                        help="'windows' when the programs print paths with \\")
    options = parser.parse_args()
    options.windows = options.platform == "windows"

    def command(spec):
        parts = spec.split("\x1f") if "\x1f" in spec else [spec]
        # The programs run in scratch folders: the last part, the program, must not stay relative.
        return parts[:-1] + [os.path.abspath(parts[-1])]

    checker = command(options.check)
    tool = command(options.tool)
    if shutil.which(options.patch) is None:
        print("GNU patch is needed (scripts/install_missing.sh patch)")
        return 1
    passed = failed = 0

    def report(name, problems):
        nonlocal passed, failed
        if problems:
            failed += 1
            print(f"FAIL {name}")
            for problem in problems:
                print("  " + problem.replace("\n", "\n  "))
        else:
            passed += 1
            print(f"ok   {name}")

    for name, files, expected, exit_code, case_options in CASES:
        report("diagnostics: " + name,
               check_case(checker, name, files, expected, exit_code, case_options, options))

    previews = [("examples", os.path.join(REPO, "examples/game"),
                 os.path.join(REPO, "examples/patch"))]
    cases_root = os.path.join(HERE, "cases")
    for case in sorted(os.listdir(cases_root)):
        game = os.path.join(cases_root, case, "game")
        patch = os.path.join(cases_root, case, "patch")
        config_path = os.path.join(cases_root, case, "case.json")
        config = {}
        if os.path.exists(config_path):
            with open(config_path, encoding="utf-8") as f:
                config = json.load(f)
        # The checker keeps no record and settles no interrupted run: a case whose run does
        # has no preview to compare; nor has a case run with folders of its own choosing, or
        # on a game that earlier runs changed first.
        if config.get("settles_record") or "args" in config or "before" in config:
            continue
        if os.path.isdir(os.path.join(cases_root, case, "expected")) and os.path.isdir(game):
            previews.append(("case " + case, game, patch))
    with tempfile.TemporaryDirectory(prefix="tavro-edges-") as edges:
        previews += edge_scenarios(edges)
        for name, game, patch in previews:
            report("preview: " + name,
                   check_preview(checker, tool, options, name, game, patch))
    print(f"check e2e: {passed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
