#!/usr/bin/env python3
"""Checks the players' package that scripts/package_windows.sh makes, as a player gets it:

  check_windows_package.py --zip build/package/tavropatchtool-1.1-windows-x64.zip \\
      --build build/windows-release [--wine wine]

- the file list, exactly: tavrocheck.exe belongs in it when the build has that target; the
  players' README.txt lists every one of them;
- README.txt and the batch files (patch-game.bat, list-patches.bat, undo-patch.bat) are ASCII
  with CR LF line ends, each batch file starts with "@echo off" and "chcp 65001 >nul" (the
  rest read as UTF-8, in which the player saves it) and has the game folder's line to edit,
  patch-format.md is docs/patch-format.md with CR LF line ends, and the version in the
  package's name is the one README.txt and the program's banner show;
- unpacked to a scratch folder, the program patches a copy of examples/game with
  examples/patch under Wine (exit 0, the game as tests/e2e/cases/success_example/expected);
- each program, started alone in a console of its own (as a double click starts it) without
  arguments, shows how to call it and waits for a key before it ends;
- the shipped patch-game.bat, with only its game folder set, does the same through the command
  interpreter, showing nothing before the program's banner, and after a failed run keeps the
  window open with a pause;
- after it, the shipped list-patches.bat lists the one set applied, undo-patch.bat takes it back
  (the game as examples/game again), and list-patches.bat then finds none; each with only its
  game folder set.

Wine's settings come from the environment, as scripts/test_windows.sh sets them.
"""
import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(REPO, "tests", "e2e"))
from run_batch_files import PAUSE_PROMPT, run_in_console  # noqa: E402
from run_e2e import copy_dir, describe_difference, tree  # noqa: E402

EXPECTED_GAME = os.path.join(REPO, "tests/e2e/cases/success_example/expected")
SUCCESS = b"-> The patch has been successfully applied. Enjoy playing the game !"
FAILURE = b"!! The patch couldn't be applied to your system!"
NO_SET = b"-> No patch set has been applied to the game '"
GAME_DIR_LINE = 'set "GAME_DIR=C:\\Games\\Tavro\\"'
BATCH_FILES = ["patch-game.bat", "list-patches.bat", "undo-patch.bat"]
# The command interpreter reads the rest of a batch file as UTF-8 after these lines.
BATCH_FILE_START = b"@echo off\r\nchcp 65001 >nul\r\n"
BANNER = b"Tavro Patchtool v"
# Each program's usage text, and its exit status with it.
USAGES = {"tavropatchtool.exe": (b"Usage:  tavropatchtool ", 0),
          "tavrocheck.exe": (b"Usage:  tavrocheck ", 2)}


def has_target(build, name):
    targets = subprocess.run(["cmake", "--build", build, "--target", "help"], check=True,
                             stdout=subprocess.PIPE, text=True).stdout
    return re.search(rf"^{re.escape(name)}: ", targets, re.MULTILINE) is not None


def crlf_lines(data):
    """Problems with CR LF line ends: a bare LF or CR, or a last line without its end."""
    problems = []
    if data.replace(b"\r\n", b"").count(b"\n") or data.replace(b"\r\n", b"").count(b"\r"):
        problems.append("has line ends other than CR LF")
    if not data.endswith(b"\r\n"):
        problems.append("does not end with CR LF")
    return problems


def check_contents(package, version, want_names):
    problems = []
    names = package.namelist()
    if sorted(names) != sorted(want_names):
        problems.append(f"files {sorted(names)}, want {sorted(want_names)}")
        return problems
    for name in ["README.txt", "patch-format.md"] + BATCH_FILES:
        problems += [f"{name} {p}" for p in crlf_lines(package.read(name))]
    for name in ["README.txt"] + BATCH_FILES:
        if not package.read(name).isascii():
            problems.append(f"{name} is not ASCII")
    with open(os.path.join(REPO, "docs/patch-format.md"), "rb") as f:
        authors = f.read()
    if package.read("patch-format.md").replace(b"\r\n", b"\n") != authors:
        problems.append("patch-format.md is not docs/patch-format.md")
    if not package.read("README.txt").startswith(f"Tavro Patchtool {version}\r\n".encode()):
        problems.append(f"README.txt does not start with the version {version}")
    # The players' readme tells what every file of the package is.
    readme = package.read("README.txt").decode("ascii", "replace")
    for name in want_names:
        if not re.search(r"^  " + re.escape(name) + r" ", readme, re.MULTILINE):
            problems.append(f"README.txt does not list {name} in what is in the package")
    for name in BATCH_FILES:
        if GAME_DIR_LINE.encode() not in package.read(name):
            problems.append(f"{name} has no line {GAME_DIR_LINE}")
        if not package.read(name).startswith(BATCH_FILE_START):
            problems.append(f"{name} does not start with {BATCH_FILE_START!r}")
    return problems


def windows_path(wine, path):
    return subprocess.run(wine + ["winepath", "-w", path], check=True,
                          stdout=subprocess.PIPE, text=True).stdout.strip()


def compare_game(game, want_dir, problems):
    want = tree(want_dir)
    got = tree(game)
    if want != got:
        problems.append("game folder differs:\n" + describe_difference(want, got))


def run(command, cwd):
    return subprocess.run(command, cwd=cwd, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, timeout=120)


def check_direct_run(wine, unpacked, scratch, version):
    """The unpacked program on a copy of the example."""
    problems = []
    copy_dir(os.path.join(REPO, "examples/game"), os.path.join(scratch, "G"))
    copy_dir(os.path.join(REPO, "examples/patch"), os.path.join(scratch, "P"))
    done = run(wine + [os.path.join(unpacked, "tavropatchtool.exe"), "-patchDir", "P",
                       "-gameDir", "G"], scratch)
    if done.returncode != 0:
        problems.append(f"exit status {done.returncode}, want 0")
    lines = done.stdout.splitlines()
    if lines[:1] != [f"Tavro Patchtool v{version}".encode()]:
        problems.append(f"the banner is {lines[:1]}, want the version {version}")
    if lines[-1:] != [SUCCESS]:
        problems.append("the last line is not the success line")
    compare_game(os.path.join(scratch, "G"), EXPECTED_GAME, problems)
    if problems:
        problems.append("console output:\n" + done.stdout.decode("utf-8", "replace"))
    return problems


def check_double_click(wine, unpacked, programs):
    """Each program alone in a console of its own, without arguments: its usage text, then a
    wait for a key, or the window would close before the player has read it."""
    problems = []
    for program in programs:
        usage, want_status = USAGES[program]
        status, shown, waiting_at_key = run_in_console(wine + [os.path.join(unpacked, program)],
                                                       unpacked)
        found = []
        if status != want_status:
            found.append(f"exit status {status}, want {want_status}")
        if waiting_at_key != [True]:
            found.append(f"waits for a key (each: still waiting when the key came): "
                         f"{waiting_at_key}, want [True]")
        if usage not in shown.split(PAUSE_PROMPT)[0]:
            found.append("no usage text before the wait")
        lines = [line for line in shown.split(b"\n") if line.strip()]
        if not lines or not lines[-1].startswith(PAUSE_PROMPT):
            found.append("the wait is not the last thing shown")
        if found:
            problems += [f"{program}: {p}" for p in found]
            problems.append(f"{program} console:\n" + shown.decode("utf-8", "replace"))
    return problems


def set_game_folder(wine, unpacked, game):
    """Sets the game folder in every batch file of the package, as the player does."""
    set_game = f'set "GAME_DIR={windows_path(wine, game)}\\"'
    for name in BATCH_FILES:
        batch_path = os.path.join(unpacked, name)
        with open(batch_path, "rb") as f:
            batch = f.read()
        with open(batch_path, "wb") as f:
            f.write(batch.replace(GAME_DIR_LINE.encode(), set_game.encode("utf-8")))


def check_history_batch_files(wine, unpacked, scratch):
    """list-patches.bat and undo-patch.bat on the game patch-game.bat patched: the one set
    listed, taken back, and none listed after."""
    problems = check_batch_file(wine, unpacked, scratch, True)
    if problems:
        return problems
    game = os.path.join(scratch, "Tavro Games", "game")
    outputs = []

    def run_batch(name):
        done = run(wine + ["cmd", "/c", name], unpacked)
        outputs.append(f"{name}:\n" + done.stdout.decode("utf-8", "replace"))
        if done.returncode != 0:
            problems.append(f"{name}: exit status {done.returncode}, want 0")
        return done.stdout

    listed = run_batch("list-patches.bat")
    if b"-> 1. " not in listed or b"-> 2. " in listed:
        problems.append("list-patches.bat does not list exactly one set")
    run_batch("undo-patch.bat")
    compare_game(game, os.path.join(REPO, "examples/game"), problems)
    if NO_SET not in run_batch("list-patches.bat"):
        problems.append("list-patches.bat still lists a set after undo-patch.bat")
    if problems:
        problems.append("console output:\n" + "\n".join(outputs))
    return problems


def check_batch_file(wine, unpacked, scratch, game_exists):
    """patch-game.bat beside the program with the patch folder "patch"; its game folder set to a
    copy of the example's game in a folder with spaces, or to one that does not exist."""
    problems = []
    copy_dir(os.path.join(REPO, "examples/patch"), os.path.join(unpacked, "patch"))
    game = os.path.join(scratch, "Tavro Games", "game")
    if game_exists:
        copy_dir(os.path.join(REPO, "examples/game"), game)
    set_game_folder(wine, unpacked, game)
    done = run(wine + ["cmd", "/c", "patch-game.bat"], unpacked)
    out = done.stdout.rstrip(b"\r\n")
    # The chcp line shows nothing, also where it is refused (Wine without a console).
    if not out.startswith(BANNER):
        problems.append("the output does not start with the program's banner")
    if game_exists:
        if done.returncode != 0:
            problems.append(f"exit status {done.returncode}, want 0")
        # Applied: the program's own wait was the last; the batch file adds none.
        if not out.endswith(SUCCESS):
            problems.append("the output does not end with the success line")
        compare_game(game, EXPECTED_GAME, problems)
    else:
        if done.returncode != 255:
            problems.append(f"exit status {done.returncode}, want 255 (-1)")
        # Not applied: the batch file's pause prints its prompt after the program's last line.
        if FAILURE not in out or not out.split(FAILURE)[-1].strip():
            problems.append("no pause after the failure line")
        if os.path.exists(game):
            problems.append("a game folder was made")
    if problems:
        problems.append("console output:\n" + done.stdout.decode("utf-8", "replace"))
    return problems


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--zip", required=True)
    parser.add_argument("--build", required=True, help="the build the package was made from")
    parser.add_argument("--wine", default="wine",
                        help="the command that runs Windows programs; parts separated by the "
                             "ASCII unit separator")
    options = parser.parse_args()
    wine = options.wine.split("\x1f")
    match = re.fullmatch(r"tavropatchtool-(.+)-windows-x64\.zip", os.path.basename(options.zip))
    if not match:
        print(f"FAIL the package's name {os.path.basename(options.zip)}")
        return 1
    version = match.group(1)
    want_names = ["tavropatchtool.exe", "README.txt", "patch-format.md"] + BATCH_FILES
    if has_target(options.build, "tavrocheck"):
        want_names.append("tavrocheck.exe")

    checks = [("contents", None), ("direct_run", None), ("double_click", None),
              ("batch_file", True), ("batch_file_failure", False),
              ("history_batch_files", None)]
    failed = 0
    for name, game_exists in checks:
        with tempfile.TemporaryDirectory(prefix="tavro-package-") as scratch:
            with zipfile.ZipFile(options.zip) as package:
                if name == "contents":
                    problems = check_contents(package, version, want_names)
                else:
                    unpacked = os.path.join(scratch, "tavropatchtool")
                    package.extractall(unpacked)
                    if name == "direct_run":
                        problems = check_direct_run(wine, unpacked, scratch, version)
                    elif name == "double_click":
                        problems = check_double_click(
                            wine, unpacked, [n for n in want_names if n.endswith(".exe")])
                    elif name == "history_batch_files":
                        problems = check_history_batch_files(wine, unpacked, scratch)
                    else:
                        problems = check_batch_file(wine, unpacked, scratch, game_exists)
        if problems:
            failed += 1
            print(f"FAIL {name}")
            for problem in problems:
                print("  " + problem.replace("\n", "\n  "))
        else:
            print(f"ok   {name}")
    print(f"package: {len(checks) - failed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
