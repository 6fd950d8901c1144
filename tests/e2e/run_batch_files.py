#!/usr/bin/env python3
"""Runs the Windows program the way players do: from a batch file (CR LF lines) that names the
folders in quotes with a closing backslash, `-patchDir "patch\\" -gameDir "game\\"`, run by the
command interpreter under Wine (`wine cmd /c file.bat`). The C runtime alone reads such a line
as one merged argument; the tool must read the folders as they were meant.

Each case copies a game and a patch folder and the .exe into a scratch folder, writes the batch
file there and checks the exit status, the game folder against the expected one, that the patch
folder is unchanged, and the tool's last line.

  run_batch_files.py --tool build/windows/tavropatchtool.exe [--wine wine] [case names]

Wine's settings (WINEPREFIX, LC_ALL=C.UTF-8, ...) come from the environment, as
scripts/test_windows.sh sets them.
"""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile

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
    # Wine's command interpreter reads a batch file in the console's code page and knows no
    # UTF-8 code page (chcp 65001 is refused), so names in other scripts cannot be written into
    # the batch file here. They reach the command line in two other ways: in the batch file's own
    # folder through %~dp0, and through environment variables.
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
    names = options.cases or list(CASES)
    failed = 0
    for name in names:
        problems = run_case(options, CASES[name])
        if problems:
            failed += 1
            print(f"FAIL {name}")
            for problem in problems:
                print("  " + problem.replace("\n", "\n  "))
        else:
            print(f"ok   {name}")
    print(f"batch files: {len(names) - failed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
