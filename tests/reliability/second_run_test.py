#!/usr/bin/env python3
"""Two runs of the tool on one game at the same time: the second must never act on the first
one's record of its run (as if that run had been interrupted) nor change anything under it.

Paused runs: the test build of the tool (--hooked) runs a command (apply, a new version, a
take-back) and pauses right before one file-system operation of each phase of its run: its
start, the record of runs read, backups and patching, staging, the recordings' final names, the
history's end and the record's end. While it is paused, a second real process of the shipped tool
(--tool) runs the same command: it must wait, then be refused (exit -1, the lines that say that
another run works on the game) with the game folder and its record byte for byte as they were; a
-list says that a run is working and changes nothing. Then the first run goes on and must end
exactly as one uninterrupted run: its exit status and the game folder (the record of runs aside).

Random offsets: two shipped tools started at a random offset of each other (either first), on a
small game, in four pairs of commands: apply+apply, apply+update, apply+undo, undo+undo. Every
pair must end as the two commands run one after the other, in either order, or as one of them
alone with the other refused with nothing changed: the exit statuses, the game folder, the list
of applied sets (dates aside) and what a further -undo does. Neither run may report an
interrupted run, and no record of a run or temporary file may be left.
"""
import argparse
import concurrent.futures
import json
import os
import random
import re
import shutil
import subprocess
import sys
import threading
import time

sys.dont_write_bytecode = True  # keep the source tree clean
import reltools  # noqa: E402

REFUSED = b"!! Another run of the tool is still working on the game 'G'."
WAITING = b"-> Another run of the tool is working on the game 'G'. Waiting for it to finish"
LISTED_WHILE_RUNNING = b"-> Another run of the tool is working on the game 'G' now"
INTERRUPTED = b"was interrupted"

APPLY = ["-patchDir", "P", "-gameDir", "G"]
UPDATE = ["-patchDir", "P2", "-gameDir", "G"]
OTHER = ["-patchDir", "Q", "-gameDir", "G"]
UNDO = ["-undo", "-gameDir", "G"]
LIST = ["-list", "-gameDir", "G"]


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


def make_game(root):
    """A small game: one script file of three scripts with a recording for each line. P inserts
    a line with a new recording (its script's recordings move up) and removes one (those after
    it move down); P2 is a new version of P; Q, another author's set, replaces a line of another
    script and its recording."""
    lines = []
    for script in (1, 2, 3):
        for sequence in range(1, 7):
            lines.append(f"{script};{sequence};Actor;Line {script}-{sequence}.\r\n")
            write(os.path.join(root, "G", "audio", f"{script}-{sequence}.wav"),
                  f"RIFF recording {script}-{sequence}".encode())
    write(os.path.join(root, "G", "data", "dialogue.txt"),
          b"\xef\xbb\xbf" + "".join(lines).encode())
    for folder, text, recording in (("P", b"A new line.", b"RIFF new recording 1-2"),
                                    ("P2", b"A newer line.", b"RIFF newer recording 1-2")):
        write(os.path.join(root, folder, "fix.patch"),
              b"[FileToPatch]\ndialogue.txt\n2\n\n[Fix]\n7@New line\n[Insert]\n1;2;Mira;" + text +
              b"\n\n[Fix]\n8@Gone\n[Remove]\n3;2\n")
        write(os.path.join(root, folder, "1-2.7@Add.wav"), recording)
    write(os.path.join(root, "Q", "other.patch"),
          b"[FileToPatch]\ndialogue.txt\n2\n[Fix]\n50@Other author\n[Replace]\n"
          b"2;3;Bo;Changed by another author.\n")
    write(os.path.join(root, "Q", "2-3.50@Add.wav"), b"RIFF other recording 2-3")


def whole_tree(root):
    """The game folder with its record of runs, byte for byte."""
    game = os.path.join(root, "G")
    whole = reltools.tree(game)
    record = reltools.tree(os.path.join(game, reltools.RECORD_FOLDER))
    if os.path.isdir(os.path.join(game, reltools.RECORD_FOLDER)):
        whole[reltools.RECORD_FOLDER] = None
    whole.update({os.path.join(reltools.RECORD_FOLDER, p): b for p, b in record.items()})
    return whole


def leftovers(root):
    """A record of a run or temporary files left in the game folder."""
    found = [p for p in whole_tree(root) if reltools.is_temporary(p)]
    if os.path.exists(os.path.join(root, "G", reltools.RECORD_FOLDER, "run.txt")):
        found.append("run.txt")
    return found


def copy_sandbox(source, target):
    """Copies a sandbox with its hard links (the record keeps originals as second names)."""
    seen = {}

    def copy(src, dst):
        status = os.lstat(src)
        if status.st_nlink > 1:
            key = (status.st_dev, status.st_ino)
            if key in seen:
                os.link(seen[key], dst)
                return dst
            seen[key] = dst
        return shutil.copy2(src, dst)

    shutil.copytree(source, target, symlinks=True, copy_function=copy)


def masked_list(stdout):
    """A -list's lines with the dates taken out: runs a moment apart list the same sets."""
    return re.sub(rb"-?\d{4,}-\d\d-\d\d \d\d:\d\d UTC", b"<date>", stdout)


class Failures:
    def __init__(self):
        self.count = 0
        self.lock = threading.Lock()

    def add(self, what, problems):
        with self.lock:
            self.count += 1
            print(what, *("    " + p for p in problems), sep="\n", flush=True)


# ---- Paused runs ----

def pause_points(operations):
    """Where to pause a run: the first operation of each phase, found in the trace of an
    uninterrupted run (every phase the command has)."""
    def first(test, after=0):
        for op in operations[after:]:
            if test(op):
                return op["index"]
        return None

    audio = os.path.join("G", "audio") + os.sep
    record = os.path.join("G", reltools.RECORD_FOLDER) + os.sep
    parked = (".ToRename", ".ToDelete", ".ToRestore")
    points = {
        "start": 1,
        "record read": first(lambda op: op["path"] == record + "applied.txt"),
        "backups and patching": first(
            lambda op: op["kind"] == "link" and op["target"].endswith(".old")),
        "staging": first(lambda op: op["kind"] in ("copy", "move", "link")
                         and op["target"].startswith(audio)),
        "final names": first(
            lambda op: (op["kind"] == "move" and op["path"].endswith(parked))
            or (op["kind"] == "delete" and op["path"].endswith(".ToDelete"))),
        "history's end": first(lambda op: op["kind"] == "create"
                               and op["path"] == record + "applied.txt"),
        "record's end": operations[-1]["index"],
    }
    return {name: index for name, index in points.items() if index is not None}


class PausedRuns:
    def __init__(self, options, work, failures):
        self.tool = reltools.tool_command(options.tool)
        self.hooked = reltools.tool_command(options.hooked)
        self.work = work
        self.failures = failures
        self.count = 0
        self.failed = 0

    def reference(self, template, args, name):
        """An uninterrupted run of the test build: its operations, exit and game folder."""
        root = os.path.join(self.work, f"reference-{name}")
        copy_sandbox(template, root)
        trace = os.path.join(self.work, f"trace-{name}.jsonl")
        completed = reltools.run(self.hooked + args, root, {"TAVRO_HOOK_TRACE": trace})
        with open(trace, encoding="utf-8") as f:
            operations = [json.loads(line) for line in f]
        final = reltools.tree(os.path.join(root, "G"))
        shutil.rmtree(root)
        return operations, completed.returncode, final

    def case(self, template, args, name, phase, index, want_exit, want_final):
        what = f"paused {name} at {phase} (operation {index})"
        root = os.path.join(self.work, f"paused-{name}-{index}")
        copy_sandbox(template, root)
        pause = os.path.join(root, "pause")
        env = dict(os.environ, TAVRO_PAUSE_AT=str(index), TAVRO_PAUSE_FILE=pause)
        first = subprocess.Popen(self.hooked + args, cwd=root, env=env, stdin=subprocess.DEVNULL,
                                 stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        problems = []
        try:
            deadline = time.monotonic() + 60
            while not os.path.exists(pause + ".paused"):
                if first.poll() is not None or time.monotonic() > deadline:
                    problems.append("the first run never paused")
                    break
                time.sleep(0.005)
            if not problems:
                before = whole_tree(root)
                second = reltools.run(self.tool + args, root)
                listed = reltools.run(self.tool + LIST, root)
                if second.returncode != reltools.exit_status(-1):
                    problems.append(f"the second run exited {second.returncode}")
                if WAITING not in second.stdout or REFUSED not in second.stdout:
                    problems.append("the second run did not say that another run works:\n" +
                                    second.stdout.decode("utf-8", "replace"))
                if listed.returncode != 0 or LISTED_WHILE_RUNNING not in listed.stdout:
                    problems.append("-list did not say that a run works:\n" +
                                    listed.stdout.decode("utf-8", "replace"))
                problems += ["changed under the paused run: " + d
                             for d in reltools.differences(before, whole_tree(root))]
        finally:
            write(pause + ".go", b"")
            stdout, _ = first.communicate(timeout=300)
        if first.returncode != reltools.exit_status(want_exit):
            problems.append(f"the paused run exited {first.returncode}, "
                            f"uninterrupted {want_exit}")
        if INTERRUPTED in stdout:
            problems.append("the paused run found an interrupted run")
        problems += ["after the paused run: " + d
                     for d in reltools.differences(want_final, reltools.tree(os.path.join(root,
                                                                                         "G")))]
        problems += [f"left behind: {p}" for p in leftovers(root)]
        shutil.rmtree(root)
        with self.failures.lock:
            self.count += 1
            self.failed += bool(problems)
        if problems:
            self.failures.add(what, problems)

    def sweep(self, templates, workers):
        commands = [("apply", "fresh", APPLY), ("update", "applied", UPDATE),
                    ("undo", "applied", UNDO)]
        cases = []
        for name, start, args in commands:
            operations, want_exit, want_final = self.reference(templates[start], args, name)
            for phase, index in pause_points(operations).items():
                cases.append((templates[start], args, name, phase, index, want_exit, want_final))
        # Each case waits for the second run's wait to run out: they wait side by side.
        with concurrent.futures.ThreadPoolExecutor(workers) as pool:
            for future in [pool.submit(self.case, *c) for c in cases]:
                future.result()
        print(f"paused runs: {self.count} (apply, update, undo, each paused in each phase); the "
              f"second run refused with nothing changed and the first ended as an uninterrupted "
              f"run in {self.count - self.failed}", flush=True)


# ---- Random offsets ----

class Outcome:
    """How a pair may end: both exits, the game folder, the list and a further -undo."""

    def __init__(self, name, exits, final, listed, undo_exit, undo_final, refused=None):
        self.name = name
        self.exits = exits
        self.final = final
        self.listed = listed
        self.undo_exit = undo_exit
        self.undo_final = undo_final
        self.refused = refused  # 0 or 1: which run was refused


class RandomPairs:
    KINDS = {
        # kind: the game it starts from, the two commands
        "apply+apply": ("fresh", APPLY, APPLY),
        "apply+update": ("fresh", APPLY, UPDATE),
        "apply+undo": ("applied", OTHER, UNDO),
        "undo+undo": ("applied twice", UNDO, UNDO),
    }

    def __init__(self, options, work, failures, rng):
        self.tool = reltools.tool_command(options.tool)
        self.work = work
        self.failures = failures
        self.rng = rng
        self.counts = {}
        self.waited = {}
        self.lock = threading.Lock()

    def after(self, root):
        """The list and a further -undo on a copy of what the commands left."""
        listed = reltools.run(self.tool + LIST, root)
        undone = root + "-undo"
        copy_sandbox(root, undone)
        undo = reltools.run(self.tool + UNDO, undone)
        undo_final = reltools.tree(os.path.join(undone, "G"))
        shutil.rmtree(undone)
        return (listed.returncode, masked_list(listed.stdout)), undo.returncode, undo_final

    def outcomes(self, template, commands, kind):
        """Every end a pair may come to, from runs one after the other."""
        results = []
        orders = (("in order", (0, 1), None), ("in the other order", (1, 0), None),
                  ("the second refused", (0,), 1), ("the first refused", (1,), 0))
        durations = []
        for name, order, refused in orders:
            root = os.path.join(self.work, f"outcome-{kind}")
            copy_sandbox(template, root)
            exits = [reltools.exit_status(-1)] * 2
            for which in order:
                started = time.monotonic()
                exits[which] = reltools.run(self.tool + commands[which], root).returncode
                durations.append(time.monotonic() - started)
            listed, undo_exit, undo_final = self.after(root)
            results.append(Outcome(name, tuple(exits), reltools.tree(os.path.join(root, "G")),
                                   listed, undo_exit, undo_final, refused))
            shutil.rmtree(root)
        return results, max(durations)

    def pair(self, template, commands, kind, number, offset, outcomes):
        root = os.path.join(self.work, f"pair-{kind}-{number}")
        copy_sandbox(template, root)
        processes = [None, None]
        starts = (0, 1) if offset >= 0 else (1, 0)
        for position, which in enumerate(starts):
            if position == 1:
                time.sleep(abs(offset))
            processes[which] = subprocess.Popen(
                self.tool + commands[which], cwd=root, stdin=subprocess.DEVNULL,
                stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        outputs = [p.communicate(timeout=300)[0] for p in processes]
        exits = tuple(p.returncode for p in processes)
        final = reltools.tree(os.path.join(root, "G"))
        left = leftovers(root)
        listed, undo_exit, undo_final = self.after(root)
        shutil.rmtree(root)

        problems = [f"left behind: {p}" for p in left]
        problems += [f"run {i + 1} found an interrupted run" for i in (0, 1)
                     if INTERRUPTED in outputs[i]]
        matched = None
        for outcome in outcomes:
            if (outcome.exits == exits and outcome.final == final and outcome.listed == listed
                    and outcome.undo_exit == undo_exit and outcome.undo_final == undo_final
                    and (outcome.refused is None or REFUSED in outputs[outcome.refused])):
                matched = outcome
                break
        if matched is None:
            problems.append(f"exits {exits}, consistent with no order of the two runs")
            closest = min(outcomes, key=lambda o: len(reltools.differences(o.final, final)))
            problems += [f"against {closest.name}: " + d
                         for d in reltools.differences(closest.final, final)][:10]
            if listed != closest.listed:
                problems.append("list: " + listed[1].decode("utf-8", "replace"))
            for i in (0, 1):
                problems.append(f"run {i + 1}:\n" + outputs[i].decode("utf-8", "replace"))
        with self.lock:
            name = matched.name if matched else "inconsistent"
            self.counts.setdefault(kind, {}).setdefault(name, 0)
            self.counts[kind][name] += 1
            # The pairs that met: one run found the other holding the game.
            if any(WAITING in output for output in outputs):
                self.waited[kind] = self.waited.get(kind, 0) + 1
        if problems:
            self.failures.add(f"{kind} pair {number} (offset {offset * 1000:+.0f} ms)", problems)

    def sweep(self, templates, pairs, workers):
        for kind, (start, *commands) in self.KINDS.items():
            outcomes, duration = self.outcomes(templates[start], commands, kind)
            # Offsets across the whole of a run, either one first.
            offsets = [self.rng.uniform(-duration, duration) for _ in range(pairs)]
            with concurrent.futures.ThreadPoolExecutor(workers) as pool:
                futures = [pool.submit(self.pair, templates[start], commands, kind, n, offset,
                                       outcomes) for n, offset in enumerate(offsets)]
                for future in futures:
                    future.result()
            counts = ", ".join(f"{n} {name}" for name, n in sorted(self.counts[kind].items()))
            print(f"{kind}: {pairs} pairs, offsets within {duration * 1000:.0f} ms: {counts}; "
                  f"one run waited for the other in {self.waited.get(kind, 0)}", flush=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--tool", required=True, help="the shipped tool")
    parser.add_argument("--hooked", required=True, help="the test build that can pause a run")
    parser.add_argument("--pairs", type=int, default=100, help="random pairs of each kind")
    parser.add_argument("--seed", type=int, default=28)
    parser.add_argument("--workers", type=int, default=2,
                        help="random pairs run side by side (default 2)")
    options = parser.parse_args()
    work = reltools.scratch_root()
    failures = Failures()
    try:
        tool = reltools.tool_command(options.tool)
        templates = {}
        for name, commands in (("fresh", []), ("applied", [APPLY]),
                               ("applied twice", [APPLY, OTHER])):
            root = os.path.join(work, "template-" + name.replace(" ", "-"))
            make_game(root)
            for args in commands:
                completed = reltools.run(tool + args, root)
                if completed.returncode != 0:
                    raise RuntimeError(f"setting up {name}: {args} exited "
                                       f"{completed.returncode}:\n{completed.stdout.decode()}")
            templates[name] = root
        PausedRuns(options, work, failures).sweep(templates, workers=8)
        RandomPairs(options, work, failures, random.Random(options.seed)).sweep(
            templates, options.pairs, options.workers)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    if failures.count:
        print(f"{failures.count} failures")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
