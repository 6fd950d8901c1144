#!/usr/bin/env python3
"""Bad input at the edges, end to end on the real file system: broken, empty, huge and
binary patch files, a folder named like a patch file, game files that are folders, cannot be
read or written, or vanish while the tool runs, a missing or wrong audio folder, a full disk,
and names in other scripts and with odd characters. Each case checks the tool's exit status, the
lines it must write, and the files it leaves: after a failed run the game folder is exactly as
it was (everything rolled back), after a successful one it holds exactly the expected result.
The patch folder is never changed.
"""
import argparse
import json
import os
import resource
import shutil
import signal
import sys

sys.dont_write_bytecode = True  # keep the source tree clean
import reltools  # noqa: E402

DIALOGUE = b"1;1;Mira;Hello.\r\n1;2;Mira;Welcome.\r\n2;1;Tomas;Hi.\r\n"
PATCH = b"[FileToPatch]\ndialogue.txt\n2\n[Fix]\n5@Greeting\n[Replace]\n1;1;Mira;Good day.\n"
PATCHED = b"1;1;Mira;Good day.\r\n1;2;Mira;Welcome.\r\n2;1;Tomas;Hi.\r\n"
ITEMS_PATCH = b"[FileToPatch]\nitems.txt\n1\n[Fix]\n6@Price\n[Replace]\n10;Rope;3\n"
NOBODY = 65534


def put(root, rel, data):
    path = os.path.join(root, rel)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


def base_game(root):
    put(root, "G/data/dialogue.txt", DIALOGUE)
    put(root, "G/data/items.txt", b"10;Rope;2\r\n")
    for name in ("1-1.wav", "1-2.wav", "2-1.wav"):
        put(root, f"G/audio/{name}", f"recording {name}".encode())
    os.makedirs(os.path.join(root, "P"), exist_ok=True)


class Case:
    """setup(root, options) builds G and P; run_as: None, or "nobody" to drop root's right to
    read and write everything; expect_exit; lines: text the output must hold; result: None when
    the game folder must end as it began, else {path below G: bytes or None for absent}."""

    def __init__(self, name, setup, expect_exit, lines, result=None, run_as=None, hook=None,
                 limit_file_size=None):
        self.name, self.setup, self.expect_exit, self.lines = name, setup, expect_exit, lines
        self.result, self.run_as, self.hook, self.limit_file_size = result, run_as, hook, limit_file_size


def binary_patch(root, options):
    base_game(root)
    put(root, "P/a.patch", ITEMS_PATCH)
    put(root, "P/b.patch", bytes(range(256)) * 64 + b"\x00\x1a\xff\xfe[FileToPatch]\n")


def binary_after_header(root, options):
    base_game(root)
    # A valid header, then bytes that are no text: a 0x1A ends the text, and what lies before it
    # arrives as lines with replacement characters; an operation line of it cannot be placed.
    put(root, "P/a.patch", b"[FileToPatch]\ndialogue.txt\n2\n[Fix]\n1@x\n[Insert]\n"
        + b"9;\xff\xfe\x00\x80\xc0;bin\n" + bytes(range(256)))


def empty_patch(root, options):
    base_game(root)
    put(root, "P/a.patch", ITEMS_PATCH)
    put(root, "P/b.patch", b"")


def huge_patch(root, options):
    base_game(root)
    # Free text before the header is read and passed over; the fix at the end must still apply.
    line = b"Free text of a very long patch file, passed over line by line. " * 2 + b"\n"
    with open(os.path.join(root, "P", "huge.patch"), "wb") as f:
        f.write(line * (options.huge_mb * 1024 * 1024 // len(line)))
        f.write(PATCH)


def directory_as_patch(root, options):
    base_game(root)
    put(root, "P/a.patch", PATCH)
    os.makedirs(os.path.join(root, "P", "b.patch"))


def directory_as_game_file(root, options):
    base_game(root)
    put(root, "P/a.patch", PATCH)
    put(root, "P/b.patch", b"[FileToPatch]\naudio\n2\n[Fix]\n1@x\n[Append]\n3;1;x\n")


def unreadable_game_file(root, options):
    base_game(root)
    put(root, "P/a.patch", PATCH)
    put(root, "P/b.patch", ITEMS_PATCH)
    os.chmod(os.path.join(root, "G", "data", "items.txt"), 0)


def read_only_folder(root, options):
    base_game(root)
    put(root, "P/a.patch", PATCH)
    put(root, "P/b.patch", b"[FileToPatch]\nlocked.txt\n1\n[Fix]\n1@x\n[Append]\n3;x\n")
    put(root, "G/locked/locked.txt", b"1;a\r\n")
    os.chmod(os.path.join(root, "G", "locked"), 0o555)


def full_disk(root, options):
    base_game(root)
    put(root, "P/a.patch", PATCH)
    # Sorted after a.patch: its game file is too big for what the disk has left.
    put(root, "P/b.patch", b"[FileToPatch]\nbig.txt\n1\n[Fix]\n1@x\n[Append]\n3;x\n")
    put(root, "G/data/big.txt", b"1;" + b"x" * 300_000 + b"\r\n")


def game_file_vanishes(root, options):
    base_game(root)
    put(root, "G/dlc/dialogue.txt", DIALOGUE)
    put(root, "P/a.patch", PATCH)


def audio_missing(root, options):
    base_game(root)
    shutil.rmtree(os.path.join(root, "G", "audio"))
    put(root, "P/a.patch", PATCH)
    put(root, "P/1-1.5@Add.wav", b"new recording")


def audio_is_a_file(root, options):
    audio_missing(root, options)
    put(root, "G/audio", b"not a folder")


def audio_missing_nothing_to_copy(root, options):
    base_game(root)
    shutil.rmtree(os.path.join(root, "G", "audio"))
    put(root, "P/a.patch", PATCH)


ODD = "Dïalög ☃ 'q' \"w\" ;x $HOME %d `id`.txt"
ODD_DIR = "Spiel 日本 ü\t(1)"


def odd_names(root, options):
    base_game(root)
    put(root, f"G/{ODD_DIR}/{ODD}", DIALOGUE)
    put(root, f"G/{ODD_DIR}/audio tracks/1-1.wav", b"not in the audio folder")
    put(root, f"P/Pätch {ODD_DIR} #1.patch",
        f"[FileToPatch]\n{ODD}\n2\n[Fix]\nÄ7 ☃@Grüße\n[Replace]\n1;1;Ü;Grüß dich.\n".encode())
    put(root, "P/1-1.Ä7 ☃@Add.wav", "neue Aufnahme".encode())
    # A folder whose name is not UTF-8 cannot be named by the tool: it is passed over.
    put(root, os.fsdecode(b"G/bad\xff/") + ODD, DIALOGUE)


CASES = [
    Case("binary patch file", binary_patch, -1,
         ["!! syntax error patch file'P/b.patch'.",
          "The gamefile 'G/data/items.txt' has been restored."]),
    Case("binary lines after a valid header", binary_after_header, -1,
         ["!! could not find specified script number.",
          "The gamefile 'G/data/dialogue.txt' has been restored."]),
    Case("empty patch file", empty_patch, -1,
         ["!! syntax error patch file'P/b.patch'.",
          "The gamefile 'G/data/items.txt' has been restored."]),
    Case("huge patch file", huge_patch, 0,
         ["-> fixing 'Greeting' (ID: 5)", "-> The patch has been successfully applied."],
         # The replace brings no new recording, so the line's old one goes, as the format says.
         {"data/dialogue.txt": PATCHED, "audio/1-1.wav": None}),
    Case("folder named like a patch file", directory_as_patch, -1,
         ["!! failed to process patch file'P/b.patch'.",
          "The gamefile 'G/data/dialogue.txt' has been restored."]),
    Case("game file that is a folder", directory_as_game_file, -1,
         ["!! failed to read game file'G/audio'.",
          "The gamefile 'G/data/dialogue.txt' has been restored."]),
    Case("game file that cannot be read", unreadable_game_file, -1,
         ["!! failed to read game file'G/data/items.txt'.",
          "The gamefile 'G/data/dialogue.txt' has been restored."], run_as="nobody"),
    Case("game file in a folder that cannot be written", read_only_folder, -1,
         ["!! failed to write backup file'G/locked/locked.txt.old'.",
          "The gamefile 'G/data/dialogue.txt' has been restored."], run_as="nobody"),
    # The backup is a second name of the file and needs no room; writing the patched file fails.
    Case("disk full", full_disk, -1,
         ["!! failed to write patched game file'G/data/big.txt'.",
          "The gamefile 'G/data/big.txt' has been restored.",
          "The gamefile 'G/data/dialogue.txt' has been restored."], limit_file_size=100_000),
    Case("game file vanishes before it is read", game_file_vanishes, -1,
         ["!! failed to read game file'G/dlc/dialogue.txt'.",
          "The gamefile 'G/data/dialogue.txt' has been restored."],
         hook=("read", "G/dlc/dialogue.txt"), result={"dlc/dialogue.txt": None}),
    Case("audio folder missing", audio_missing, -1,
         ["!! Restoring audio files.......................",
          "The gamefile 'G/data/dialogue.txt' has been restored."]),
    Case("audio folder is a file", audio_is_a_file, -1,
         ["!! Restoring audio files.......................",
          "The gamefile 'G/data/dialogue.txt' has been restored."]),
    Case("audio folder missing, no recording to copy", audio_missing_nothing_to_copy, 0,
         ["-> The patch has been successfully applied."], {"data/dialogue.txt": PATCHED}),
    Case("names in other scripts and with odd characters", odd_names, 0,
         [f"-> game file'G/{ODD_DIR}/{ODD}' patched successfully!",
          "-> fixing 'Grüße' (ID: Ä7 ☃)"],
         {f"{ODD_DIR}/{ODD}": "1;1;Ü;Grüß dich.\r\n1;2;Mira;Welcome.\r\n2;1;Tomas;Hi.\r\n".encode(),
          "audio/1-1.wav": "neue Aufnahme".encode()}),
]


def hook_index(hooked, root, kind, path):
    """The number of the operation of that kind on that path, from a traced run of a copy."""
    probe = root + "-probe"
    shutil.copytree(root, probe, symlinks=True)
    trace = probe + ".trace"
    reltools.run(hooked + ["-patchDir", "P", "-gameDir", "G"], probe, {"TAVRO_HOOK_TRACE": trace})
    with open(trace, encoding="utf-8") as f:
        ops = [json.loads(line) for line in f]
    shutil.rmtree(probe)
    os.unlink(trace)
    return next(op["index"] for op in ops if op["kind"] == kind and op["path"] == path)


def give_to_nobody(root):
    for dirpath, dirnames, filenames in os.walk(root):
        for name in dirnames + filenames + [""]:
            os.lchown(os.path.join(dirpath, name), NOBODY, NOBODY)


def run_case(case, options, tool, hooked, work):
    root = os.path.join(work, "case")
    shutil.rmtree(root, ignore_errors=True)
    os.makedirs(root)
    case.setup(root, options)
    command = list(tool)
    env = {}
    if case.run_as == "nobody":
        if os.geteuid() == 0:
            if not shutil.which("setpriv"):
                return None, ["needs setpriv to run without root's rights"]
            # Only what the case locked stays locked: everything else belongs to nobody.
            locked = [(p, os.stat(p)) for p in (os.path.join(root, "G", "data", "items.txt"),
                                                 os.path.join(root, "G", "locked"))
                      if os.path.exists(p)]
            give_to_nobody(root)
            for path, st in locked:
                os.chown(path, 0, 0)
            os.chmod(root, 0o777)
            command = ["setpriv", f"--reuid={NOBODY}", f"--regid={NOBODY}", "--clear-groups"] + command
    if case.hook:
        if not hooked:
            return None, ["needs the test build (--hooked)"]
        index = hook_index(hooked, root, *case.hook)
        command = list(hooked)
        env = {"TAVRO_VANISH_AT": str(index), "TAVRO_VANISH_PATH": case.hook[1]}
    before_game = reltools.tree(os.path.join(root, "G"))
    before_patch = reltools.tree(os.path.join(root, "P"))

    def limits():
        if case.limit_file_size:
            # The tool sees a full disk: writes past the limit fail instead of ending it.
            signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
            resource.setrlimit(resource.RLIMIT_FSIZE, (case.limit_file_size,) * 2)

    completed = reltools.run(command + ["-patchDir", "P", "-gameDir", "G"], root, env,
                             preexec=limits)
    out = completed.stdout.decode("utf-8", "replace")
    problems = []
    if completed.returncode != reltools.exit_status(case.expect_exit):
        problems.append(f"exit status {completed.returncode}, want "
                        f"{reltools.exit_status(case.expect_exit)}")
    if completed.stderr:
        problems.append("standard error: " + completed.stderr.decode("utf-8", "replace")[:300])
    for line in case.lines:
        if line not in out:
            problems.append(f"missing line: {line}")
    want = dict(before_game)
    for rel, content in (case.result or {}).items():
        if content is None:
            want.pop(rel, None)
        else:
            want[rel] = content
    problems += reltools.differences(want, reltools.tree(os.path.join(root, "G")))
    if reltools.tree(os.path.join(root, "P")) != before_patch:
        problems.append("the patch folder changed")
    if problems:
        problems.append("output:\n" + out[-2000:])
    return completed.returncode, problems


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--tool", required=True)
    parser.add_argument("--hooked", help="the test build, for the case of a vanishing file")
    parser.add_argument("--huge-mb", type=int, default=100, help="size of the huge patch file")
    parser.add_argument("cases", nargs="*", help="case names (default: all)")
    options = parser.parse_args()
    tool = reltools.tool_command(options.tool)
    hooked = reltools.tool_command(options.hooked) if options.hooked else None
    work = reltools.scratch_root()
    failed = skipped = 0
    try:
        for case in CASES:
            if options.cases and case.name not in options.cases:
                continue
            status, problems = run_case(case, options, tool, hooked, work)
            if status is None:
                skipped += 1
                print(f"SKIP {case.name}: {problems[0]}")
            elif problems:
                failed += 1
                print(f"FAIL {case.name}")
                for p in problems:
                    print("  " + p.replace("\n", "\n  "))
            else:
                print(f"ok   {case.name}")
    finally:
        shutil.rmtree(work, ignore_errors=True)
    print(f"bad input at the edges: {len(CASES) - failed - skipped} of {len(CASES)} cases passed, "
          f"{skipped} skipped")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
