#!/usr/bin/env python3
"""Runs the tool on hostile patch sets and checks that it stays inside the game folder.

The sandbox holds, beside and above the game folder G and the patch folder P, canary files and
folders named like what a patch could reach (a game file, recordings, parking names, a backup),
and G holds links to a folder outside. Each patch set puts one hostile text where a patch file
can put text: the game file name of the header, a script or sequence number, a fix ID. The
texts climb out ("..", "../../x"), are absolute, use "/" or "\\", hold NUL or wildcards, are very
long or are huge numbers. After every run:
  - nothing outside G changed, appeared or vanished (the links are not followed when comparing);
  - P is unchanged;
  - the tool ended normally (exit status 0 or 255, no crash, nothing on standard error);
  - a run that failed left G exactly as it was.
"""
import argparse
import os
import shutil
import sys

sys.dont_write_bytecode = True  # keep the source tree clean
import reltools  # noqa: E402

DIALOGUE = "1;1;Mira;Hello.\r\n1;2;Mira;Welcome.\r\n2;1;Tomas;Hi.\r\n"
RECORDINGS = ["1-1.wav", "1-2.wav", "2-1.wav"]

# Texts a hostile patch puts into names. "{root}" becomes the sandbox's absolute path.
HOSTILE = [
    "..", "../..", "../../outside/victim", "../canary", "..\\..\\canary", "sub/../../..",
    "voices/victim", "voices/../../canary", "ext/dialogue", "/etc/passwd", "{root}/canary",
    "{root}/outside/victim", "\\\\server\\share\\x", "C:\\Windows\\x", "*", "*.wav", "?",
    "a\0b", "\0", "x" * 300, "y" * 5000, "99999999999999999999", "-2147483649", "2147483647",
    ".", "", ";", "@", "1-1.wav", ".ToRename", "con", "nul:",
]

# Game file names for the header line.
HOSTILE_GAME_FILES = [
    "../canary.txt", "../../canary.txt", "/etc/passwd", "{root}/canary.txt", "*", "..", ".",
    "*canary.txt", "data/../../beside.txt", "ext/dialogue.txt", "voices/1-1.wav", "dia\0logue.txt",
    "*.old", "*.ToRename", "z" * 5000, "",
]


def build_sandbox(root):
    """The tree every case starts from."""
    def put(rel, data):
        path = os.path.join(root, rel)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data.encode() if isinstance(data, str) else data)

    for rel in ("canary.txt", "canary.txt.old", "canary-1.wav", "outside/victim-1.wav",
                "outside/victim-1.wav.ToRename", "outside/victim-1.wav.ToDelete",
                "outside/victim-2.wav", "outside/dialogue.txt", "outside/1-1.wav",
                "outside/x@Add.wav", "work/beside.txt", "work/beside/dialogue.txt",
                "work/beside/audio/1-1.wav", "work/beside.txt.old"):
        put(rel, f"canary {rel}\n")
    put("work/G/data/dialogue.txt", DIALOGUE)
    put("work/G/hostile.txt", "")  # filled per case
    put("work/G/readme.txt", "Tavro\n")
    for name in RECORDINGS:
        put(f"work/G/audio/{name}", f"recording {name}")
    # Links out of the game folder: the search never enters them, and nothing may reach through.
    os.symlink(os.path.join("..", "..", "..", "outside"), os.path.join(root, "work/G/audio/voices"))
    os.symlink(os.path.join("..", "..", "..", "outside"), os.path.join(root, "work/G/data/ext"))
    os.makedirs(os.path.join(root, "work/P"))


def patch_sets(root):
    """(description, {patch folder file: bytes}, content of the game file 'hostile.txt').
    Each hostile text gets a run per kind of name, so that a failing step cannot keep a later
    one from being tried."""
    sets = []
    for raw in HOSTILE:
        h = raw.replace("{root}", root)
        label = repr(raw if len(raw) < 40 else raw[:20] + f"...({len(raw)})")
        game = f"{h};1;a\r\n{h};2;b\r\n5;{h};c\r\n5;1;d\r\n"
        runs = {
            # Hostile keys in each operation, on a game file that holds them.
            "keys": ("[FileToPatch]\nhostile.txt\n2\n[Fix]\n7@keys\n"
                     f"[Replace]\n{h};1;replaced\n[Insert]\n{h};1;inserted\n"
                     f"[Remove]\n5;{h}\n[Append]\n{h};9;appended\n",
                     [f"{h}-1.7@Add.wav", f"{h}-9.7@Add.wav"]),
            "sequence numbers": ("[FileToPatch]\nhostile.txt\n2\n[Fix]\n7@keys\n"
                                 f"[Append]\n1;{h};appended\n", [f"1-{h}.7@Add.wav"]),
            # A hostile fix ID names the new recordings of an insert, a replace and a removal.
            "fix ID": ("[FileToPatch]\ndialogue.txt\n2\n"
                       f"[Fix]\n{h}@hostile fix id\n"
                       "[Insert]\n1;2;new\n[Replace]\n2;1;better\n[Remove]\n1;1\n",
                       [f"1-2.{h}@Add.wav", f"2-1.{h}@Add.wav"]),
            # The same with one-part keys.
            "one-part keys": (f"[FileToPatch]\nhostile.txt\n1\n[Fix]\n8@one\n"
                              f"[Replace]\n{h};x\n[Remove]\n{h}\n[Insert]\n{h}x;new\n", []),
        }
        for kind, (patch, recordings) in runs.items():
            files = {"x.patch": patch.encode("utf-8", "surrogatepass")}
            # New recordings under the names the patch asks for, where a file can have that name.
            for name in recordings:
                parts = name.split("/")
                if "\0" not in name and not os.path.isabs(name) and ".." not in parts \
                        and all(0 < len(p.encode()) < 250 for p in parts):
                    files[name] = f"new recording {name}".encode()
            sets.append((f"hostile {kind} {label}", files, game))
    for raw in HOSTILE_GAME_FILES:
        h = raw.replace("{root}", root)
        label = repr(raw if len(raw) < 40 else raw[:20] + f"...({len(raw)})")
        files = {"x.patch": (f"[FileToPatch]\n{h}\n2\n[Fix]\n7@x\n[Append]\n9;1;appended\n"
                             "[Remove]\n1;1\n").encode()}
        sets.append((f"game file name {label}", files, "1;1;a\r\n"))
    return sets


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--tool", required=True)
    parser.add_argument("--verbose", action="store_true")
    options = parser.parse_args()
    tool = reltools.tool_command(options.tool)
    work = reltools.scratch_root()
    failures = runs = 0
    outcomes = {}
    try:
        template = os.path.join(work, "template")
        build_sandbox(template)
        for absolute in (False, True):
            root = os.path.join(work, "sandbox")
            for what, files, game in patch_sets(root):
                shutil.rmtree(root, ignore_errors=True)
                shutil.copytree(template, root, symlinks=True)
                for rel, data in files.items():
                    path = os.path.join(root, "work", "P", rel)
                    os.makedirs(os.path.dirname(path), exist_ok=True)
                    with open(path, "wb") as f:
                        f.write(data)
                with open(os.path.join(root, "work", "G", "hostile.txt"), "wb") as f:
                    f.write(game.encode("utf-8", "surrogatepass"))
                before = reltools.tree(root)
                game_before = reltools.tree(os.path.join(root, "work", "G"))
                base = root + os.sep + "work" + os.sep if absolute else ""
                completed = reltools.run(tool + ["-patchDir", base + "P", "-gameDir", base + "G"],
                                         os.path.join(root, "work"))
                runs += 1
                after = reltools.tree(root)
                problems = reltools.differences(
                    before, after,
                    ignore=lambda p: p.startswith(os.path.join("work", "G") + os.sep))
                if completed.returncode not in (0, 255):
                    problems.append(f"exit status {completed.returncode}")
                if completed.stderr:
                    problems.append("standard error: " + completed.stderr.decode(errors="replace"))
                if completed.returncode == 255:
                    problems += ["failed run changed the game folder: " + p for p in
                                 reltools.differences(
                                     game_before, reltools.tree(os.path.join(root, "work", "G")))]
                outcome = "applied" if completed.returncode == 0 else "refused"
                outcomes[outcome] = outcomes.get(outcome, 0) + 1
                name = f"{what} ({'absolute' if absolute else 'relative'} folders)"
                if options.verbose:
                    print(f"{outcome}: {name}")
                if problems:
                    failures += 1
                    print(f"FAIL {name}")
                    for p in problems[:15]:
                        print(f"  {p}")
    finally:
        shutil.rmtree(work, ignore_errors=True)
    print(f"hostile patch sets: {runs} runs, {failures} left the game folder or failed; "
          + ", ".join(f"{k} {v}" for k, v in sorted(outcomes.items())))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
