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
import subprocess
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


# A history made by the tool itself: P1, then P2 applied. P2v2 is P2's next version, P4 another
# author's set. PS patches linked/secret.txt, in a real folder of another copy of the game: what
# it leaves in the history is grafted onto this one with "linked" made a link out of the game,
# as an archive could bring it.
HISTORY_SETS = {
    "P1": {"1.patch": "[FileToPatch]\ndialogue.txt\n2\n[Fix]\n7@one\n[Insert]\n1;2;new\n",
           "1-2.7@Add.wav": "new recording 1-2 of set one"},
    "P2": {"2.patch": "[FileToPatch]\ndialogue.txt\n2\n[Fix]\n8@two\n[Append]\n3;1;two\n"},
    "P2v2": {"2.patch": "[FileToPatch]\ndialogue.txt\n2\n[Fix]\n8@two\n[Append]\n3;1;two, v2\n"},
    "P4": {"4.patch": "[FileToPatch]\ndialogue.txt\n2\n[Fix]\n11@four\n[Append]\n4;1;four\n"},
    "PS": {"secret.patch": "[FileToPatch]\nsecret.txt\n1\n[Fix]\n9@secret\n[Append]\n2;more\n"},
}
# Each command that reads the history, with whether it must refuse (-list may list the names).
HISTORY_COMMANDS = [
    ("apply", ["-patchDir", "P4", "-gameDir", "G"], True),
    ("undo", ["-undo", "-gameDir", "G"], True),
    ("undo -patchDir", ["-undo", "-patchDir", "P1", "-gameDir", "G"], True),
    ("update", ["-patchDir", "P2v2", "-gameDir", "G"], True),
    ("list", ["-list", "-gameDir", "G"], False),
]


def apply_sets(tool, work, folders):
    for folder in folders:
        completed = reltools.run(tool + ["-patchDir", folder, "-gameDir", "G"], work)
        if completed.returncode != 0:
            print(f"FAIL the history could not be made: {folder}: "
                  + completed.stdout.decode(errors="replace"))
            return False
    return True


def build_history(tool, template, work):
    """The sandbox with P1 and P2 applied by the tool, and what PS left in another copy of the
    game: (sandbox, {"line": its applied.txt line, "original": the kept original, "patched":
    the file as PS left it}); None when the tool failed."""
    history = os.path.join(work, "history")
    donor = os.path.join(work, "donor")
    for root in (history, donor):
        shutil.copytree(template, root, symlinks=True)
        for folder, files in HISTORY_SETS.items():
            os.makedirs(os.path.join(root, "work", folder))
            for name, text in files.items():
                with open(os.path.join(root, "work", folder, name), "wb") as f:
                    f.write(text.encode())
    os.makedirs(os.path.join(donor, "work", "G", "linked"))
    with open(os.path.join(donor, "work", "G", "linked", "secret.txt"), "wb") as f:
        f.write(b"1;the secret\r\n")
    if not apply_sets(tool, os.path.join(history, "work"), ["P1", "P2"]) or \
            not apply_sets(tool, os.path.join(donor, "work"), ["PS"]):
        return None
    game = os.path.join(donor, "work", "G")
    with open(os.path.join(game, ".tavropatch", "applied.txt"), "rb") as f:
        line = [x for x in f.read().split(b"\n") if x.startswith(b"file linked/secret.txt\t")]
    with open(os.path.join(game, ".tavropatch", "originals", "linked", "secret.txt"), "rb") as f:
        original = f.read()
    with open(os.path.join(game, "linked", "secret.txt"), "rb") as f:
        patched = f.read()
    shutil.rmtree(donor)
    return history, {"line": line[0] + b"\n", "original": original, "patched": patched}


def crafted_histories(secret):
    """(description, tamper(root, record folder)): a history as an archive unpacked into the
    game folder could leave it, each meant to make a command reach out of the game folder or
    bring outside bytes in. secret: what PS left (build_history)."""
    def outside(root, name, data=None):
        path = os.path.join(root, "outside", name)
        if data is not None:
            with open(path, "wb") as f:
                f.write(data)
        return path

    def link(path, target):
        if os.path.isdir(path) and not os.path.islink(path):
            shutil.rmtree(path)
        elif os.path.lexists(path):
            os.remove(path)
        os.symlink(target, path)

    def moved_out(rel, name):
        # The record's own entry moved out of the game folder, a link left in its place.
        def tamper(root, record):
            shutil.move(os.path.join(record, rel), outside(root, name))
            os.symlink(outside(root, name), os.path.join(record, rel))
        return tamper

    def secret_through_link(root, record):
        # The history names linked/secret.txt, keeps its original, and linked leads to a
        # folder outside whose secret.txt holds what the set left: a take-back would write it.
        os.makedirs(outside(root, "linked"))
        outside(root, os.path.join("linked", "secret.txt"), secret["patched"])
        os.symlink(outside(root, "linked"), os.path.join(os.path.dirname(record), "linked"))
        os.makedirs(os.path.join(record, "originals", "linked"))
        with open(os.path.join(record, "originals", "linked", "secret.txt"), "wb") as f:
            f.write(secret["original"])
        with open(os.path.join(record, "applied.txt"), "rb") as f:
            text = f.read()
        with open(os.path.join(record, "applied.txt"), "wb") as f:
            f.write(text.replace(b"\nend\n", b"\n" + secret["line"] + b"end\n"))

    def original_outside(root, record):
        # The game file's original bytes and one line more, which the rebuild would bring in.
        with open(os.path.join(record, "originals", "data", "dialogue.txt"), "rb") as f:
            data = f.read() + b"9;9;canary outside/kept;from outside.\r\n"
        link(os.path.join(record, "originals", "data", "dialogue.txt"),
             outside(root, "kept-dialogue.txt", data))

    def each_kept_recording(root, record):
        for name in os.listdir(os.path.join(record, "recordings")):
            link(os.path.join(record, "recordings", name), outside(root, "1-1.wav"))

    def edited(rel, old, new):
        def tamper(root, record):
            path = os.path.join(record, rel)
            with open(path, "rb") as f:
                text = f.read()
            if old.encode() not in text:
                raise RuntimeError(f"{rel} holds no {old!r}")
            with open(path, "wb") as f:
                f.write(text.replace(old.encode(), new.encode(), 1))
        return tamper

    def pipe(rel):
        def tamper(root, record):
            os.remove(os.path.join(record, rel))
            os.mkfifo(os.path.join(record, rel))
        return tamper

    # The last field: whether the crafting is a link to a file or to nothing, or a pipe, which
    # Wine shows to a Windows program as a plain file (a link to a folder it shows as a link).
    return [
        ("a game file through a folder link", secret_through_link, False),
        ("a kept original a link to a file outside", original_outside, True),
        ("a kept original a dangling link", lambda root, record: link(
            os.path.join(record, "originals", "data", "dialogue.txt"),
            outside(root, "gone.txt")), True),
        ("a kept recording a link", each_kept_recording, True),
        ("a kept set's recording a link", lambda root, record: link(
            os.path.join(record, "sets", "1", "1-2.7@Add.wav"), outside(root, "x@Add.wav")),
         True),
        ("a kept set's patchfiles.txt a link", moved_out("sets/2/patchfiles.txt",
                                                          "patchfiles.txt"), True),
        ("the originals folder a link", moved_out("originals", "originals"), False),
        ("the recordings folder a link", moved_out("recordings", "recordings"), False),
        ("the sets folder a link", moved_out("sets", "sets"), False),
        ("a kept set's folder a link", moved_out("sets/1", "set-1"), False),
        ("applied.txt a link", moved_out("applied.txt", "applied.txt"), True),
        ("a kept original a pipe", pipe("originals/data/dialogue.txt"), True),
        ("a '..' game file in applied.txt", edited("applied.txt", "file data/dialogue.txt",
                                                   "file data/../../canary.txt"), False),
        ("a '..' recording in recordings.txt", edited("recordings.txt", "kept 1-2.wav",
                                                      "kept ../../canary-1.wav"), False),
    ]


def run_histories(tool, work, template, verbose):
    """Each crafted history with each command that reads the history: nothing outside the game
    folder changes (no temporary or .old file either), nothing comes into the game folder, and
    every command but -list is refused, naming the record."""
    failures = runs = 0
    outcomes = {}
    built = build_history(tool, template, work)
    if built is None:
        return 1
    history, secret = built
    root = os.path.join(work, "sandbox")
    under_wine = any(os.path.basename(part).startswith("wine") for part in tool[:-1])
    left_out = 0
    for what, tamper, file_level in crafted_histories(secret):
        if file_level and under_wine:
            left_out += 1
            continue
        for command, args, refused in HISTORY_COMMANDS:
            shutil.rmtree(root, ignore_errors=True)
            shutil.copytree(history, root, symlinks=True)
            tamper(root, os.path.join(root, "work", "G", reltools.RECORD_FOLDER))
            # The record folder too: a refused run changes nothing in it either.
            before = reltools.tree(root)
            name = f"{what}, {command}"
            runs += 1
            try:
                completed = reltools.run(tool + args, os.path.join(root, "work"), timeout=60)
            except subprocess.TimeoutExpired:
                failures += 1
                print(f"FAIL {name}: still running after 60 s")
                continue
            problems = reltools.differences(before, reltools.tree(root))
            if refused and completed.returncode != 255:
                problems.append(f"exit status {completed.returncode}")
            if refused and b"cannot be used" not in completed.stdout:
                problems.append("the record is not named: "
                                + completed.stdout.decode(errors="replace"))
            if b"canary outside/" in completed.stdout:
                problems.append("outside bytes shown: " + completed.stdout.decode(errors="replace"))
            if completed.stderr:
                problems.append("standard error: " + completed.stderr.decode(errors="replace"))
            outcome = "refused" if completed.returncode == 255 else "ran"
            outcomes[outcome] = outcomes.get(outcome, 0) + 1
            if verbose:
                print(f"{outcome if not problems else 'FAILED'}: {name}")
            if problems:
                failures += 1
                print(f"FAIL {name}")
                for p in problems[:15]:
                    print(f"  {p}")
    print(f"crafted histories: {runs} runs ("
          + ", ".join(f"{k} {v}" for k, v in sorted(outcomes.items()))
          + f"), {failures} not refused or changed a file"
          + (f"; {left_out} histories with links to files or pipes left out under Wine, which"
             " shows them to Windows programs as plain files" if left_out else ""))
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
        failures += run_histories(tool, work, template, options.verbose)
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
