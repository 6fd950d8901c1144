#!/usr/bin/env python3
"""Runs the built tool on fixture directories and checks its console bytes, exit status and the
files it leaves behind.

Each directory below cases/ is one case:
  game/         the game directory before the run
  patch/        the patch directory (must be left unchanged)
  expected/     the game directory after the run; when missing, the game must be unchanged
  stdout.txt    the exact console output; {S} stands for the path separator
  stdout.PLATFORM.txt
                optional: the output on that platform (--platform) where it differs in more
                than separator, line end and pause prompt
  case.json     optional: {"args": [...], "exit": N, "game": dir, "patch": dir,
                "expected": dir, "names": {"patch": name, "game": name},
                "read_only": [path, ...], "stays_read_only": [path, ...],
                "settles_record": true};
                game, patch and expected name other fixture directories, relative to the
                repository; args default to ["-patchDir", "P", "-gameDir", "G"] run from a
                scratch directory holding P and G; names replace P and G; read_only lists game
                files ("/"-separated, below the game directory) made read-only before the run;
                stays_read_only (read_only when missing) those that must be read-only after it;
                settles_record: the game holds the record of an interrupted run, which the run
                settles and removes (otherwise the record must stay as it was);
                "folders": {name: dir}: more fixture folders copied into the scratch directory
                beside P and G; "before": a list of steps run first, whose output is not
                compared, each {"args": [...]} (a run of the tool that must exit 0, or
                "exit": N) or {"append": [path, text]} (text added to the end of a file, a
                hand edit; path relative to the scratch directory, "/"-separated)
  In the output, a date the tool prints ("2026-12-13 16:40 UTC") is compared as {DATE}.
"""
import argparse
import json
import os
import re
import stat
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
RECORD_FOLDER = ".tavropatch"
REPO = os.path.dirname(os.path.dirname(HERE))


def tree(root):
    """Every file and directory below root, as {relative path: bytes or None for a directory}.
    The tool's record of runs at the top of a game folder is left out: it is the tool's own."""
    result = {}
    if not os.path.isdir(root):
        return result
    for dirpath, dirnames, filenames in os.walk(root):
        if dirpath == root and RECORD_FOLDER in dirnames:
            dirnames.remove(RECORD_FOLDER)
        for name in dirnames:
            result[os.path.relpath(os.path.join(dirpath, name), root)] = None
        for name in filenames:
            with open(os.path.join(dirpath, name), "rb") as f:
                result[os.path.relpath(os.path.join(dirpath, name), root)] = f.read()
    return result


def describe_difference(want, got):
    lines = []
    for path in sorted(set(want) | set(got)):
        if path not in got:
            lines.append(f"  missing: {path}")
        elif path not in want:
            lines.append(f"  unexpected: {path}")
        elif want[path] != got[path]:
            lines.append(f"  differs: {path}: want {want[path]!r} got {got[path]!r}")
    return "\n".join(lines)


# Read-only as a game installed from a disc has it: no write bit. Wine shows a file without write
# bits as one with the read-only attribute, and sets or clears the bits with the attribute.
READ_ONLY = 0o444


def read_only_problems(game, paths, windows):
    """What is wrong with the read-only files after the run: on Windows the attribute must stay,
    on POSIX the permission bits must be exactly as they were."""
    problems = []
    for path in paths:
        full = os.path.join(game, *path.split("/"))
        if not os.path.exists(full):
            continue  # the game tree's comparison names a missing file
        mode = stat.S_IMODE(os.stat(full).st_mode)
        kept = (mode & 0o222) == 0 if windows else mode == READ_ONLY
        if not kept:
            problems.append(f"{path} is no longer read-only: mode {mode:o}")
    return problems


def copy_dir(source, target):
    if os.path.isdir(source):
        shutil.copytree(source, target, symlinks=True)
    else:
        os.makedirs(target)


def run_case(tool_command, case_dir, options):
    config = {}
    config_path = os.path.join(case_dir, "case.json")
    if os.path.exists(config_path):
        with open(config_path, encoding="utf-8") as f:
            config = json.load(f)
    with tempfile.TemporaryDirectory(prefix="tavro-e2e-") as scratch:
        game_source = os.path.join(REPO, config["game"]) if "game" in config else os.path.join(case_dir, "game")
        patch_source = os.path.join(REPO, config["patch"]) if "patch" in config else os.path.join(case_dir, "patch")
        names = config.get("names", {})
        game_name = names.get("game", "G")
        patch_name = names.get("patch", "P")
        copy_dir(game_source, os.path.join(scratch, game_name))
        copy_dir(patch_source, os.path.join(scratch, patch_name))
        read_only = config.get("read_only", [])
        for path in read_only:
            os.chmod(os.path.join(scratch, game_name, *path.split("/")), READ_ONLY)
        for name, source in config.get("folders", {}).items():
            copy_dir(os.path.join(REPO, source), os.path.join(scratch, name))
        patch_before = tree(os.path.join(scratch, patch_name))
        for step in config.get("before", []):
            if "append" in step:
                path, text = step["append"]
                with open(os.path.join(scratch, *path.split("/")), "ab") as f:
                    f.write(text.encode("utf-8"))
                continue
            done = subprocess.run(tool_command + step["args"], cwd=scratch,
                                  stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                  stderr=subprocess.PIPE, timeout=120)
            if done.returncode != step.get("exit", 0) & 0xFF:
                return [f"step {step['args']} exited {done.returncode}:\n" +
                        done.stdout.decode("utf-8", "replace")]
        args = config.get("args", ["-patchDir", patch_name, "-gameDir", game_name])
        # "runs": the tool is run that many times in a row; the last run's output, exit status
        # and files are the ones compared.
        for _ in range(config.get("runs", 1)):
            completed = subprocess.run(tool_command + args, cwd=scratch, stdin=subprocess.DEVNULL,
                                       stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                       timeout=120)
        problems = []
        want_exit = config.get("exit", 0) & 0xFF
        if completed.returncode != want_exit:
            problems.append(f"exit status {completed.returncode}, want {want_exit}")
        stdout_path = os.path.join(case_dir, "stdout.txt")
        if options.platform is not None:
            platform_path = os.path.join(case_dir, f"stdout.{options.platform}.txt")
            if os.path.exists(platform_path):
                stdout_path = platform_path
        with open(stdout_path, "rb") as f:
            want_out = f.read().replace(b"{S}", options.separator.encode())
        got_out = re.sub(rb"\d{4}-\d\d-\d\d \d\d:\d\d UTC", b"{DATE}", completed.stdout)
        # The pause prompt is another program's output and keeps its own line ends.
        pieces = want_out.split(b"Press any key to continue . . .\n")
        pieces = [piece.replace(b"\n", options.newline) for piece in pieces]
        prompt = options.pause_prompt
        if prompt is None:
            prompt = b"Press any key to continue . . ." + options.newline
        want_out = prompt.join(pieces)
        if got_out != want_out:
            problems.append("console output differs:\n--- want\n" +
                            want_out.decode("utf-8", "replace") + "\n--- got\n" +
                            got_out.decode("utf-8", "replace"))
        if completed.stderr:
            problems.append("wrote to standard error: " + completed.stderr.decode("utf-8", "replace"))
        expected_dir = (os.path.join(REPO, config["expected"]) if "expected" in config
                        else os.path.join(case_dir, "expected"))
        want_game = tree(expected_dir if os.path.isdir(expected_dir) else game_source)
        got_game = tree(os.path.join(scratch, game_name))
        # A run that has ended leaves no record of a run in progress of its own, and a record it
        # could not use stays as it was; what the record keeps of applied patch sets is checked
        # by the unit tests.
        def run_record(game):
            path = os.path.join(game, RECORD_FOLDER, "run.txt")
            if not os.path.exists(path):
                return None
            with open(path, "rb") as f:
                return f.read()
        want_record = None if config.get("settles_record") else run_record(game_source)
        if run_record(os.path.join(scratch, game_name)) != want_record:
            problems.append("the record of a run in progress is not as it should be")
        if want_game != got_game:
            problems.append("game directory differs:\n" + describe_difference(want_game, got_game))
        problems += read_only_problems(os.path.join(scratch, game_name),
                                       config.get("stays_read_only", read_only),
                                       options.platform == "windows")
        patch_after = tree(os.path.join(scratch, patch_name))
        if patch_after != patch_before:
            problems.append("patch directory changed:\n" + describe_difference(patch_before, patch_after))
        return problems


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--tool", required=True, help="the tool, or a command line running it")
    parser.add_argument("--platform", default=None,
                        help="the tool's platform; 'windows' means separator \\, CR LF line "
                             "ends and stdout.windows.txt where a case has one")
    parser.add_argument("--separator", default=None)
    parser.add_argument("--pause-prompt", default=None,
                        help="the platform's wait-for-a-key output instead of the POSIX one")
    parser.add_argument("cases", nargs="*", help="case names (default: all)")
    options = parser.parse_args()
    windows = options.platform == "windows"
    if options.separator is None:
        options.separator = "\\" if windows else os.sep
    options.newline = b"\r\n" if windows else b"\n"
    if options.pause_prompt is not None:
        options.pause_prompt = options.pause_prompt.encode().decode("unicode_escape").encode("latin-1")
    tool_command = options.tool.split("\x1f") if "\x1f" in options.tool else [options.tool]
    cases_root = os.path.join(HERE, "cases")
    names = options.cases or sorted(os.listdir(cases_root))
    passed = failed = 0
    for name in names:
        problems = run_case(tool_command, os.path.join(cases_root, name), options)
        if problems:
            failed += 1
            print(f"FAIL {name}")
            for problem in problems:
                print("  " + problem.replace("\n", "\n  "))
        else:
            passed += 1
            print(f"ok   {name}")
    print(f"e2e: {passed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
