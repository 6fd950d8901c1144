#!/usr/bin/env python3
"""Runs the tool on hostile patch sets and crafted records of runs, and checks that it stays inside
the game folder.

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
A crafted record of runs (G/.tavropatch, as an archive unpacked into the game folder may bring)
names such texts where the tool writes names of game files and recordings, or is itself a link
out of G: every such run must be refused, naming the record, with nothing changed anywhere.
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
                "work/beside/audio/1-1.wav", "work/beside.txt.old", "work/canary.txt",
                "work/canary.txt.old", "work/home/thesis.txt", "outside/dialogue.txt.old"):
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
            # The same with one-part keys, on a game file whose lines do not share their first
            # field (the run refuses a key size of 1 for one whose lines do).
            "one-part keys": (f"[FileToPatch]\nhostile.txt\n1\n[Fix]\n8@one\n"
                              f"[Replace]\n{h};x\n[Remove]\n{h}\n[Insert]\n{h}x;new\n", [],
                              f"{h};a\r\n5;{h};c\r\n"),
        }
        for kind, (patch, recordings, *own_game) in runs.items():
            files = {"x.patch": patch.encode("utf-8", "surrogatepass")}
            # New recordings under the names the patch asks for, where a file can have that name.
            for name in recordings:
                parts = name.split("/")
                if "\0" not in name and not os.path.isabs(name) and ".." not in parts \
                        and all(0 < len(p.encode()) < 250 for p in parts):
                    files[name] = f"new recording {name}".encode()
            sets.append((f"hostile {kind} {label}", files, own_game[0] if own_game else game))
    for raw in HOSTILE_GAME_FILES:
        h = raw.replace("{root}", root)
        label = repr(raw if len(raw) < 40 else raw[:20] + f"...({len(raw)})")
        files = {"x.patch": (f"[FileToPatch]\n{h}\n2\n[Fix]\n7@x\n[Append]\n9;1;appended\n"
                             "[Remove]\n1;1\n").encode()}
        sets.append((f"game file name {label}", files, "1;1;a\r\n"))
    return sets


# Names a crafted record of runs puts where the tool writes the names of game files (backup and
# file entries, relative to the game folder) and of recordings (copy, park and final entries,
# relative to the audio folder). "{root}" becomes the sandbox's absolute path. Each aims at a
# canary: the sandbox's own, or work/home/thesis.txt, two folders up from the audio folder.
HOSTILE_RECORD_GAME_FILES = [
    "../canary.txt", "../../canary.txt", "data/../../canary.txt", "{root}/canary.txt",
    "..\\canary.txt", "C:\\canary.txt", "C:canary.txt", "\\\\server\\share\\canary.txt",
    "data/ext/dialogue.txt",  # through a link to a folder outside
    "data//dialogue.txt", "./data/dialogue.txt", "data/dialogue.txt/..", "x" * 300 + "/d.txt",
    "data/" + "y" * 40000, "\x01\x7f\xff\xfe/dialogue.txt", "data/dia%00logue.txt",
]
HOSTILE_RECORD_RECORDINGS = [
    "../../home/thesis.txt", "../../../canary-1.wav", "{root}/canary-1.wav", "..",
    "voices/victim-1.wav",  # through a link to a folder outside
    "..\\..\\home\\thesis.txt", "C:\\canary-1.wav", "C:canary-1.wav",
    "\\\\server\\share\\x.wav", "z" * 300, "\x01\xff\xfe.wav", "1-1.wav%00x",
]


def record_runs(root):
    """(description, {path below G: bytes}): crafted records, each to be refused with nothing
    changed. Entries of every kind, each in the phase whose settling acts on it."""
    head = "tavropatch run 1\nphase {phase}\npatchdir x\npatchset 0000000000000001\n"
    runs = []

    def add(what, phase, lines, file="run.txt", version="1"):
        text = (head.format(phase=phase) if file == "run.txt" else "tavropatch applied 1\nset 01\n")
        if file == "recordings.txt":
            text = "tavropatch recordings 3\n"
        text = text.replace(" 1\n", f" {version}\n", 1)
        runs.append((what, {f".tavropatch/{file}": (text + lines + "end\n").encode(
            "utf-8", "surrogateescape")}))

    def raw(h):
        # A name of bytes that are not UTF-8 goes into the record as they are.
        return h.encode("latin-1").decode("utf-8", "surrogateescape") if "\xff" in h else h

    for name in HOSTILE_RECORD_GAME_FILES:
        h = raw(name.replace("{root}", root))
        label = repr(name if len(name) < 40 else name[:20] + f"...({len(name)})")
        add(f"record backup {label}", "patching", f"backup {h}\n")
        add(f"record file {label}", "final-names",
            f"backup data/dialogue.txt\nfile {h}\t0000000000000001\n")
        # The game files of applied sets are only read: a link on the way leads nowhere to act.
        if "/ext/" not in name:
            add(f"applied file {label}", "", f"file {h}\t0000000000000001\n", "applied.txt")
    for name in HOSTILE_RECORD_RECORDINGS:
        h = raw(name.replace("{root}", root))
        label = repr(name if len(name) < 40 else name[:20] + f"...({len(name)})")
        add(f"record copy {label}", "staging", f"copy {h}\n")
        add(f"record park from {label}", "staging", f"park {h}\t1-1.wav.ToRename\n")
        add(f"record park to {label}", "staging", f"park 1-2.wav\t{h}\n")
        add(f"record final from {label}", "final-names", f"final {h}\t\n")
        add(f"record final to {label}", "final-names", f"final 1-1.wav.ToRename\t{h}\n")
        # A take-back's restores bring a kept file into the audio folder.
        add(f"record restore to {label}", "staging",
            f"restore .tavropatch/recordings/1-1.wav\t{h}\n", version="3")
        add(f"kept recording {label}", "", f"kept {h}\n", "recordings.txt", version="3")
    # A restore reads its source: only a kept file or a recording, never anything else.
    for name in HOSTILE_RECORD_GAME_FILES + ["data/dialogue.txt", "audio/../data/dialogue.txt",
                                             ".tavropatch/../../canary.txt",
                                             "audio/voices/victim-1.wav"]:
        h = raw(name.replace("{root}", root))
        label = repr(name if len(name) < 40 else name[:20] + f"...({len(name)})")
        add(f"record restore from {label}", "staging", f"restore {h}\t1-1.wav.ToRestore\n",
            version="3")
        if name not in ("data/dialogue.txt",):
            add(f"record set file {label}", "final-names",
                f"backup data/dialogue.txt\nkeptas 1\nsetfile {h}\n", version="3")
    return runs


def run_records(tool, work, template, verbose):
    """Each crafted record with a patch set that would apply: the run must be refused, naming the
    record, with nothing changed anywhere, in the game folder or out of it."""
    failures = runs = 0
    root = os.path.join(work, "sandbox")
    patch = ("[FileToPatch]\ndialogue.txt\n2\n[Fix]\n7@x\n[Insert]\n1;2;new\n").encode()
    outcomes = record_runs(root)
    # The record folder itself a link to a folder outside, holding a record that would act.
    outcomes.append(("record folder a link", {}))
    for what, files in outcomes:
        shutil.rmtree(root, ignore_errors=True)
        shutil.copytree(template, root, symlinks=True)
        game = os.path.join(root, "work", "G")
        with open(os.path.join(root, "work", "P", "x.patch"), "wb") as f:
            f.write(patch)
        # What a settling would act on, were it to trust the record: a backup, parked recordings.
        for rel in ("data/dialogue.txt.old", "audio/1-1.wav.ToRename"):
            with open(os.path.join(game, rel), "wb") as f:
                f.write(b"left by a run\n")
        if files:
            for rel, data in files.items():
                path = os.path.join(game, rel)
                os.makedirs(os.path.dirname(path), exist_ok=True)
                with open(path, "wb") as f:
                    f.write(data)
        else:
            with open(os.path.join(root, "outside", "run.txt"), "wb") as f:
                f.write(b"tavropatch run 1\nphase staging\npatchdir x\npatchset 01\n"
                        b"copy 1-1.wav\nend\n")
            os.symlink(os.path.join("..", "..", "outside"), os.path.join(game, ".tavropatch"))
        before = reltools.tree(root)
        completed = reltools.run(tool + ["-patchDir", "P", "-gameDir", "G"],
                                 os.path.join(root, "work"))
        runs += 1
        problems = reltools.differences(before, reltools.tree(root))
        if completed.returncode != 255:
            problems.append(f"exit status {completed.returncode}")
        if b"cannot be used" not in completed.stdout:
            problems.append("the record is not named: " + completed.stdout.decode(errors="replace"))
        if completed.stderr:
            problems.append("standard error: " + completed.stderr.decode(errors="replace"))
        if verbose:
            print(f"{'refused' if not problems else 'FAILED'}: {what}")
        if problems:
            failures += 1
            print(f"FAIL {what}")
            for p in problems[:15]:
                print(f"  {p}")
    print(f"crafted records: {runs} runs, {failures} not refused or changed a file")
    return failures


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--tool", required=True)
    parser.add_argument("--verbose", action="store_true")
    parser.add_argument("--records-only", action="store_true",
                        help="only the crafted records of runs, not the hostile patch sets")
    options = parser.parse_args()
    tool = reltools.tool_command(options.tool)
    work = reltools.scratch_root()
    failures = runs = 0
    outcomes = {}
    try:
        template = os.path.join(work, "template")
        build_sandbox(template)
        failures += run_records(tool, work, template, options.verbose)
        for absolute in ((False, True) if not options.records_only else ()):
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
    if options.records_only:
        return 1 if failures else 0
    print(f"hostile patch sets: {runs} runs, {failures} left the game folder or failed; "
          + ", ".join(f"{k} {v}" for k, v in sorted(outcomes.items())))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
