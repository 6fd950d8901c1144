#!/usr/bin/env python3
"""Runs the Windows program the way players do: from a batch file (CR LF lines) that names the
folders in quotes with a closing backslash, `-patchDir "patch\\" -gameDir "game\\"`, run by the
command interpreter under Wine (`wine cmd /c file.bat`). The C runtime alone reads such a line
as one merged argument; the tool must read the folders as they were meant.

Each case copies a game and a patch folder and the .exe into a scratch folder, writes the batch
file there and checks the exit status, the game folder against the expected one, that the patch
folder is unchanged, and the tool's last line.

The console cases run with a pseudo-terminal as standard input, output and error, so that Wine
gives the program a console of its own, as Windows gives one to a program started by a double
click (a program started from a batch file shares the command interpreter's). They check the
waits for a key as well: how many prompts the console shows, and that the program was still
waiting when the key came.

  run_batch_files.py --tool build/windows/tavropatchtool.exe [--wine wine] [case names]

Wine's settings (WINEPREFIX, LC_ALL=C.UTF-8, ...) come from the environment, as
scripts/test_windows.sh sets them.
"""
import argparse
import fcntl
import os
import pty
import re
import select
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import termios
import time

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, HERE)
from run_e2e import copy_dir, describe_difference, tree  # noqa: E402

SUCCESS = b"-> The patch has been successfully applied. Enjoy playing the game !"
FAILURE = b"!! The patch couldn't be applied to your system!"

EXAMPLE = {"game": "examples/game", "patch": "examples/patch",
           "expected": "tests/e2e/cases/success_example/expected"}
NON_ASCII = {"game": "tests/e2e/cases/non_ascii_directories/game",
             "patch": "tests/e2e/cases/non_ascii_directories/patch",
             "expected": "tests/e2e/cases/non_ascii_directories/expected"}

# name: fixture folders, the folder names (beside the batch file and the .exe, in a folder named
# "folder" when given), the batch file's lines (the folder names filled in for {patch} and
# {game}), its encoding, environment variables to add, and the outcome.
CASES = {
    "quoted_folders_with_closing_backslash": dict(
        EXAMPLE, names=("patch", "game"),
        lines=['@echo off', 'tavropatchtool.exe -patchDir "{patch}\\" -gameDir "{game}\\"'],
        encoding="ascii", exit=0, last=SUCCESS),
    "quoted_folders_with_spaces_and_closing_backslash": dict(
        EXAMPLE, names=("my patch", "Tavro Deluxe"),
        lines=['@echo off', 'tavropatchtool.exe -patchDir "{patch}\\" -gameDir "{game}\\"'],
        encoding="ascii", exit=0, last=SUCCESS),
    "absolute_folders_and_program_from_the_batch_files_folder": dict(
        EXAMPLE, names=("patch", "game"),
        lines=['@echo off',
               '"%~dp0tavropatchtool.exe" -patchDir "%~dp0{patch}\\" -gameDir "%~dp0{game}\\"'],
        encoding="ascii", exit=0, last=SUCCESS),
    # The folders are read correctly, so a game folder that does not exist is reported as such
    # and the exit code reaches the batch file's caller.
    "quoted_missing_game_folder_fails": dict(
        EXAMPLE, names=("patch", "game"),
        lines=['@echo off', 'tavropatchtool.exe -patchDir "{patch}\\" -gameDir "nowhere\\"'],
        encoding="ascii", exit=255, last=FAILURE, expected=None),
    # Without a console, as here, Wine's command interpreter refuses chcp 65001, and Wine 8's
    # reads a batch file in the OEM code page whatever chcp says, so names in other scripts
    # cannot be written into the batch file here (the console case
    # utf8_batch_file_names_the_game_folder_in_other_letters tries it where chcp can work).
    # They reach the command line in two other ways: in the batch file's own folder through
    # %~dp0, and through environment variables.
    "batch_file_in_a_folder_named_in_other_scripts": dict(
        EXAMPLE, folder="Игры é 日本", names=("patch", "game"),
        lines=['@echo off',
               '"%~dp0tavropatchtool.exe" -patchDir "%~dp0{patch}\\" -gameDir "%~dp0{game}\\"'],
        encoding="ascii", exit=0, last=SUCCESS),
    "quoted_folders_named_in_other_scripts": dict(
        NON_ASCII, names=("Патч ü", "Spiel é 日本"),
        env={"TAVRO_PATCH": "Патч ü", "TAVRO_GAME": "Spiel é 日本"},
        lines=['@echo off',
               'tavropatchtool.exe -patchDir "%TAVRO_PATCH%\\" -gameDir "%TAVRO_GAME%\\"'],
        encoding="ascii", exit=0, last=SUCCESS),
}


# What Wine's PAUSE shows; Windows words it in its own language.
PAUSE_PROMPT = b"Press any key to continue"
# In a case's tail: a line that is the prompt of a wait for a key.
PROMPT = object()
USAGE = b"Usage:  tavropatchtool "
SHIPPED_BATCH_FILE = os.path.join(REPO, "packaging", "windows", "patch-game.bat")
GAME_DIR_LINE = 'set "GAME_DIR=C:\\Games\\Tavro\\"'

# name: fixture folders and their names in the scratch folder, and either the tool's arguments
# ("args": the program started alone, as by a double click) or the lines of a batch file the
# command interpreter runs ("lines", or "shipped": packaging/windows/patch-game.bat with its game
# folder set to the case's), saved as UTF-8; the outcome: exit status, how many
# waits for a key the console shows ("prompts"), text shown before the first wait or the end
# ("shows"), and the last lines shown ("tail").
CONSOLE_CASES = {
    # Alone on its console, the program waits for a key before it ends on every path that did
    # not wait already, or the window would close before the player has read it.
    "alone_in_its_console_the_usage_text_waits_for_a_key": dict(
        EXAMPLE, names=("patch", "game"), args=[], exit=0, prompts=1, shows=USAGE,
        tail=[PROMPT], expected=None),
    "alone_in_its_console_a_failed_run_waits_for_a_key": dict(
        EXAMPLE, names=("patch", "game"), args=["-patchDir", "patch", "-gameDir", "nowhere"],
        exit=255, prompts=1, tail=[FAILURE, PROMPT], expected=None),
    # The run waits before its last line; that wait is the only one.
    "alone_in_its_console_an_applied_patch_waits_once": dict(
        EXAMPLE, names=("patch", "game"), args=["-patchDir", "patch", "-gameDir", "game"],
        exit=0, prompts=1, tail=[PROMPT, SUCCESS]),
    # From a batch file the command interpreter shares the console, and the batch file decides
    # whether to wait.
    "from_a_batch_file_in_a_console_the_usage_text_adds_no_wait": dict(
        EXAMPLE, names=("patch", "game"),
        lines=['@echo off', 'tavropatchtool.exe', 'echo exit status %ERRORLEVEL%'],
        exit=0, prompts=0, shows=USAGE, tail=[b"exit status 0"], expected=None),
    "from_a_batch_file_in_a_console_a_failed_run_adds_no_wait": dict(
        EXAMPLE, names=("patch", "game"),
        lines=['@echo off', 'tavropatchtool.exe -patchDir "{patch}\\" -gameDir "nowhere\\"'],
        exit=255, prompts=0, tail=[FAILURE], expected=None),
    # The shipped batch file saved as UTF-8, its game folder named in other scripts: its
    # "chcp 65001" has the command interpreter read the rest of it as UTF-8. Run only where the
    # interpreter does (Windows; Wine 8's reads a batch file in the OEM code page whatever
    # chcp says).
    "utf8_batch_file_names_the_game_folder_in_other_letters": dict(
        EXAMPLE, names=("patch", "Spiele \u00c9 \u65e5\u672c"), shipped=True, exit=0, prompts=1,
        tail=[PROMPT, SUCCESS], needs_utf8_batch_files=True),
}


def shown_text(output):
    """What a console shows of a terminal's bytes, near enough to compare lines: cursor moves
    forward as spaces, other control sequences and carriage returns dropped."""
    output = re.sub(rb"\x1b\[(\d*)C", lambda m: b" " * int(m.group(1) or 1), output)
    output = re.sub(rb"\x1b\[[0-9;?]*[ -/]*[@-~]|\x1b\][^\x07\x1b]*(?:\x07|\x1b\\)|\x1b[@-Z\\-_]",
                    b"", output)
    return output.replace(b"\r", b"")


def run_in_console(command, cwd, env=None, prompt=PAUSE_PROMPT, timeout=120):
    """Runs command with a pseudo-terminal of 250 columns as its standard input, output and
    error, and answers each wait for a key with one key, half a second after its prompt shows.
    Returns the exit status (None after a time-out), the text shown (shown_text), and for each
    prompt whether the program was still running when the key came."""
    master, slave = pty.openpty()
    fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 50, 250, 0, 0))
    process = subprocess.Popen(command, cwd=cwd, env=env, stdin=slave, stdout=slave,
                               stderr=slave, start_new_session=True)
    os.close(slave)
    output = b""
    waiting_at_key = []
    deadline = time.monotonic() + timeout
    closed = False
    while True:
        if time.monotonic() > deadline:
            os.killpg(process.pid, signal.SIGKILL)
            process.wait()
            os.close(master)
            return None, shown_text(output), waiting_at_key
        if not closed and select.select([master], [], [], 0.1)[0]:
            try:
                data = os.read(master, 65536)
            except OSError:  # EIO: every process that had the terminal open has ended
                data = b""
            output += data
            closed = not data
        elif process.poll() is not None:
            # Ended, and nothing more to read; Wine's own background processes may keep the
            # terminal open after the program.
            break
        if shown_text(output).count(prompt) > len(waiting_at_key):
            time.sleep(0.5)
            waiting_at_key.append(process.poll() is None)
            os.write(master, b"x")
        if closed:
            time.sleep(0.1)
    os.close(master)
    return process.returncode, shown_text(output), waiting_at_key


def reads_utf8_batch_files(options, root):
    """Whether the command interpreter, in a console, reads a batch file saved as UTF-8 as UTF-8
    after its "chcp 65001": the name of the folder the file makes tells. Returns the answer and
    that name."""
    probe = os.path.join(root, "probe")
    os.makedirs(probe)
    name = CONSOLE_CASES["utf8_batch_file_names_the_game_folder_in_other_letters"]["names"][1]
    with open(os.path.join(probe, "probe.bat"), "wb") as f:
        f.write(f'@echo off\r\nchcp 65001 >nul\r\nmkdir "{name}"\r\n'.encode("utf-8"))
    run_in_console(options.wine + ["cmd", "/c", "probe.bat"], probe, timeout=60)
    made = sorted(set(os.listdir(probe)) - {"probe.bat"})
    return made == [name], made


def run_console_case(options, case):
    """Returns the problems, or the reason the case was not run."""
    problems = []
    with tempfile.TemporaryDirectory(prefix="tavro-console-") as root:
        if case.get("needs_utf8_batch_files"):
            reads_utf8, made = reads_utf8_batch_files(options, root)
            if not reads_utf8:
                return [], ("the command interpreter did not read a UTF-8 batch file as UTF-8 "
                            f"after chcp 65001: it made the folder {made}")
        scratch = os.path.join(root, "run")
        os.makedirs(scratch)
        patch_name, game_name = case["names"]
        game_source = os.path.join(REPO, case["game"])
        copy_dir(game_source, os.path.join(scratch, game_name))
        copy_dir(os.path.join(REPO, case["patch"]), os.path.join(scratch, patch_name))
        shutil.copy(options.tool, os.path.join(scratch, "tavropatchtool.exe"))
        patch_before = tree(os.path.join(scratch, patch_name))
        if "args" in case:
            command = options.wine + [os.path.join(scratch, "tavropatchtool.exe")] + case["args"]
        else:
            if case.get("shipped"):
                with open(SHIPPED_BATCH_FILE, encoding="ascii") as f:
                    text = f.read().replace(GAME_DIR_LINE, f'set "GAME_DIR={game_name}\\"')
                text = text.replace("\r\n", "\n").replace("\n", "\r\n")
            else:
                text = "".join(line.format(patch=patch_name, game=game_name) + "\r\n"
                               for line in case["lines"])
            with open(os.path.join(scratch, "patch-game.bat"), "wb") as f:
                f.write(text.encode("utf-8"))
            command = options.wine + ["cmd", "/c", "patch-game.bat"]
        status, shown, waiting_at_key = run_in_console(command, scratch)
        if status is None:
            problems.append("did not end within the time-out")
        elif status != case["exit"]:
            problems.append(f"exit status {status}, want {case['exit']}")
        if len(waiting_at_key) != case["prompts"]:
            problems.append(f"{len(waiting_at_key)} waits for a key, want {case['prompts']}")
        if not all(waiting_at_key):
            problems.append("a wait for a key ended before the key came")
        if case.get("shows") and case["shows"] not in shown.split(PAUSE_PROMPT)[0]:
            problems.append(f"{case['shows']!r} is not shown before the first wait")
        lines = [line.rstrip() for line in shown.split(b"\n") if line.strip()]
        tail = lines[-len(case["tail"]):]
        if len(tail) != len(case["tail"]) or not all(
                line.startswith(PAUSE_PROMPT) if want is PROMPT else line == want
                for line, want in zip(tail, case["tail"])):
            problems.append("the last lines are " + repr(tail) + ", want " + repr(
                ["<prompt>" if want is PROMPT else want for want in case["tail"]]))
        expected = case["expected"]
        want_game = tree(os.path.join(REPO, expected) if expected else game_source)
        got_game = tree(os.path.join(scratch, game_name))
        if want_game != got_game:
            problems.append("game folder differs:\n" + describe_difference(want_game, got_game))
        if tree(os.path.join(scratch, patch_name)) != patch_before:
            problems.append("patch folder changed")
        if problems:
            problems.append("console:\n" + shown.decode("utf-8", "replace"))
    return problems, None


def run_case(options, case):
    problems = []
    with tempfile.TemporaryDirectory(prefix="tavro-bat-") as root:
        scratch = os.path.join(root, case.get("folder", "run"))
        os.makedirs(scratch)
        patch_name, game_name = case["names"]
        game_source = os.path.join(REPO, case["game"])
        copy_dir(game_source, os.path.join(scratch, game_name))
        copy_dir(os.path.join(REPO, case["patch"]), os.path.join(scratch, patch_name))
        shutil.copy(options.tool, os.path.join(scratch, "tavropatchtool.exe"))
        patch_before = tree(os.path.join(scratch, patch_name))
        text = "".join(line.format(patch=patch_name, game=game_name) + "\r\n"
                       for line in case["lines"])
        with open(os.path.join(scratch, "patch-game.bat"), "wb") as f:
            f.write(text.encode(case["encoding"]))
        completed = subprocess.run(options.wine + ["cmd", "/c", "patch-game.bat"], cwd=scratch,
                                   env=dict(os.environ, **case.get("env", {})),
                                   stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                   stderr=subprocess.PIPE, timeout=120)
        output = completed.stdout.decode("utf-8", "replace")
        if completed.returncode != case["exit"]:
            problems.append(f"exit status {completed.returncode}, want {case['exit']}")
        if case["last"] not in completed.stdout.splitlines()[-1:]:
            problems.append("the last line is not " + case["last"].decode())
        expected = case["expected"]
        want_game = tree(os.path.join(REPO, expected) if expected else game_source)
        got_game = tree(os.path.join(scratch, game_name))
        if want_game != got_game:
            problems.append("game folder differs:\n" + describe_difference(want_game, got_game))
        patch_after = tree(os.path.join(scratch, patch_name))
        if patch_after != patch_before:
            problems.append("patch folder changed:\n" +
                            describe_difference(patch_before, patch_after))
        if problems:
            problems.append("console output:\n" + output)
            if completed.stderr:
                problems.append("standard error:\n" + completed.stderr.decode("utf-8", "replace"))
    return problems


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--tool", required=True, help="the Windows program, tavropatchtool.exe")
    parser.add_argument("--wine", default="wine",
                        help="the command that runs Windows programs; parts separated by the "
                             "ASCII unit separator")
    parser.add_argument("cases", nargs="*", help="case names (default: all)")
    options = parser.parse_args()
    options.wine = options.wine.split("\x1f")
    names = options.cases or list(CASES) + list(CONSOLE_CASES)
    failed = 0
    not_run = 0
    for name in names:
        if name in CASES:
            problems, reason = run_case(options, CASES[name]), None
        else:
            problems, reason = run_console_case(options, CONSOLE_CASES[name])
        if reason:
            not_run += 1
            print(f"not run {name}: {reason}")
        elif problems:
            failed += 1
            print(f"FAIL {name}")
            for problem in problems:
                print("  " + problem.replace("\n", "\n  "))
        else:
            print(f"ok   {name}")
    print(f"batch files: {len(names) - failed - not_run} passed, {failed} failed, "
          f"{not_run} not run")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
