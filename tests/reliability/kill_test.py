#!/usr/bin/env python3
"""Kills the tool at every point of a run and checks that no file was lost or left half-written,
then runs the tool again and reports how that second run ends.

Three runs that apply a realistic patch set (tests/reliability/fixtures/realistic: three patch
files, one of them in a subfolder, two copies of a game file, a game file patched by two patch
files, renumbering inserts and removes, replacements, new and deleted recordings):
  success        the patch applies;
  patch-fails    a fourth patch file fails, and every game file is restored;
  staging-fails  a directory stands in the way of a parking name, the staging fails, and game
                 files and recordings are restored.
Two runs of the history commands, on a game the shipped tool applied the realistic set to first:
  undo           -undo takes the set back: the game as it was before the set;
  update         a new version of the set (one operation line's text and one new recording's bytes
                 changed, file names and fix IDs kept) is applied in place of the old one: the
                 game as the new version alone makes it.

For each, the test build of the tool (--hooked) is killed with SIGKILL right before and right
after each of its file-system operations in turn (a temporary file's writes and its commit are
operations of their own; right after a read or a listing the files are those of the kill before
the next operation, so that kill stands for both), and the shipped tool (--tool) is killed at
random moments of a larger run (a history command, from the moment it writes its record of the
run: before it, it only reads and rebuilds in memory). After every kill the files must be in a state this module accepts (see Checker for the
runs that apply a set, HistoryChecker for the history commands). Then a plain second run of the
same command with the shipped tool must settle what the killed run left (undo it, or finish it
past the point of no return) and end exactly as one uninterrupted run does: the same exit status
and the same game folder, the tool's record of runs aside. The one exception: a take-back killed
after it had ended has nothing left to take back, and the second run says so (exit -1) and
changes nothing. A third run must change nothing: the set is applied already (exit 0), or, after
a take-back, there is nothing to take back (exit -1).
"""
import argparse
import json
import os
import random
import shutil
import signal
import subprocess
import sys
import time

sys.dont_write_bytecode = True  # keep the source tree clean
import reltools  # noqa: E402

REALISTIC = os.path.join(reltools.FIXTURES, "realistic")
APPLY = ["-patchDir", "P", "-gameDir", "G"]
# The new version of the realistic set, for the update: its folder and what changes in it.
NEW_VERSION = "P2"
NEW_VERSION_LINE = ("01-dialogue.patch", b"2;2;Mira;At the tavern, like every night.",
                    b"2;2;Mira;At the tavern, every single night.")
NEW_VERSION_RECORDING = ("1-2.11@Add.wav", b"RIFF\x00\x03new version of recording 1-2.11\xff")


def setup_success(root):
    pass


def setup_patch_fails(root):
    with open(os.path.join(root, "P", "sub", "04-broken.patch"), "w") as f:
        f.write("[FileToPatch]\ndialogue.txt\n2\n[Fix]\n41@Unknown script\n[Insert]\n9;1;x\n")


def setup_staging_fails(root):
    # The staging finds the folder in the way of parking 3-3.wav before it moves anything.
    os.makedirs(os.path.join(root, "G", "audio", "3-3.wav.ToRename"))


def setup_new_version(root):
    """P2: the realistic set with one operation line's text and one new recording's bytes
    changed; its patch files' names and fix IDs stay, which makes it a new version of P."""
    folder = os.path.join(root, NEW_VERSION)
    reltools.copy_tree(os.path.join(root, "P"), folder)
    name, old_line, new_line = NEW_VERSION_LINE
    path = os.path.join(folder, name)
    with open(path, "rb") as f:
        text = f.read()
    if text.count(old_line) != 1:
        raise RuntimeError(f"{name} of the realistic set no longer holds {old_line!r} once")
    with open(path, "wb") as f:
        f.write(text.replace(old_line, new_line))
    name, content = NEW_VERSION_RECORDING
    path = os.path.join(folder, name)
    with open(path, "rb") as f:
        if f.read() == content:
            raise RuntimeError(f"{name} of the realistic set holds the new version's bytes")
    with open(path, "wb") as f:
        f.write(content)


def want_fixture_expected(sweep, scenario, template, reference):
    return reltools.tree(os.path.join(REALISTIC, "expected"))


def want_unchanged(sweep, scenario, template, reference):
    return reference.original


def want_before_the_set(sweep, scenario, template, reference):
    """A take-back gives back the game exactly as it was before the set was applied."""
    return reltools.tree(os.path.join(sweep.pristine[template], "G"))


def want_command_alone(sweep, scenario, template, reference):
    """A new version leaves the game as the new version applied alone to a game that never had
    the old one: the same command run by the shipped tool on the game before the set."""
    root = os.path.join(sweep.work, "alone")
    copy_sandbox(sweep.pristine[template], root)
    completed = reltools.run(sweep.tool + scenario.args, root)
    result = reltools.tree(os.path.join(root, "G"))
    shutil.rmtree(root)
    if completed.returncode != 0:
        # Shown by the comparison with the uninterrupted run.
        result["(the new version applied alone)"] = f"exit {completed.returncode}"
    return result


class Scenario:
    """A command run on a template: its arguments, the files it starts from (setup, and whether
    the shipped tool applies the realistic set first), how an uninterrupted run ends, and what a
    run after it must do."""

    def __init__(self, setup, want_exit, want_final, args=APPLY, applied_first=False,
                 third_exit=None, ended_exit=None):
        self.setup = setup
        self.want_exit = want_exit
        self.want_final = want_final
        self.args = args
        self.applied_first = applied_first
        # The history commands are the ones that start from an applied set.
        self.history = applied_first
        # The third run's exit, and the second run's after a kill that came once the run had
        # ended; None: that of an uninterrupted run.
        self.third_exit = third_exit
        self.ended_exit = ended_exit


SCENARIOS = {
    "success": Scenario(setup_success, 0, want_fixture_expected),
    "patch-fails": Scenario(setup_patch_fails, -1, want_unchanged),
    "staging-fails": Scenario(setup_staging_fails, -1, want_unchanged),
    # A take-back done has nothing left to take back: a second -undo after it exits with -1.
    "undo": Scenario(setup_success, 0, want_before_the_set, args=["-undo", "-gameDir", "G"],
                     applied_first=True, third_exit=-1, ended_exit=-1),
    "update": Scenario(setup_new_version, 0, want_command_alone,
                       args=["-patchDir", NEW_VERSION, "-gameDir", "G"], applied_first=True),
}


def copy_sandbox(source, target):
    """Copies a sandbox with its hard links: after a set was applied, the record folder keeps
    game files' and recordings' originals as second names of files in the game folder."""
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


def without_temporary(state):
    return {p: b for p, b in state.items() if not reltools.is_temporary(p)}


def record_tree(root):
    """What the tool keeps in the game folder's record folder."""
    return reltools.tree(os.path.join(root, "G", reltools.RECORD_FOLDER))


def game_and_record(root):
    """The game folder with the record folder: what a run that changes nothing leaves alone."""
    whole = reltools.tree(os.path.join(root, "G"))
    whole.update({os.path.join(reltools.RECORD_FOLDER, p): b for p, b in record_tree(root).items()})
    return whole


def outside_game(root):
    """Everything in a sandbox but the game folder."""
    whole = {}
    for name in os.listdir(root):
        path = os.path.join(root, name)
        if name == "G":
            continue
        if os.path.islink(path):
            whole[name] = ("link", os.readlink(path))
        elif os.path.isdir(path):
            whole[name] = None
            whole.update({os.path.join(name, p): b for p, b in reltools.tree(path).items()})
        else:
            with open(path, "rb") as f:
                whole[name] = f.read()
    return whole


def record_phase(record):
    """The phase the record of a run in progress names, or None when there is none."""
    run = record.get("run.txt")
    if not isinstance(run, bytes):
        return None
    for line in run.decode("utf-8", "replace").splitlines():
        if line.startswith("phase "):
            return line[len("phase "):]
    return "(no phase)"


def enlarge(root, lines, recordings):
    """Makes a run last long enough to be killed at random moments in each of its phases: lines
    of scripts nobody patches lengthen the patching, and more lines of script 1, each with its
    recording, lengthen the staging (the insert at 1;2 renumbers them all)."""
    extra = "".join(f"{100 + i // 10};{i % 10 + 1};Crowd;Background chatter number {i}.\r\n"
                    for i in range(lines))
    extra += "".join(f"1;{5 + i};Crowd;Harbour noise {i}.\r\n" for i in range(recordings))
    for rel in ("G/data/dialogue.txt", "G/dlc/harbour/dialogue.txt"):
        path = os.path.join(root, rel)
        with open(path, "rb") as f:
            data = f.read()
        bom = b"\xef\xbb\xbf" if data.startswith(b"\xef\xbb\xbf") else b""
        with open(path, "wb") as f:
            f.write(bom + extra.encode() + data[len(bom):])
    for i in range(recordings):
        with open(os.path.join(root, "G", "audio", f"1-{5 + i}.wav"), "wb") as f:
            f.write(f"RIFF recording 1-{5 + i} original".encode())


class Reference:
    """An uninterrupted run of the test build: its file-system operations, every file content it
    committed, and what it left behind."""

    def __init__(self, hooked, template, work, args):
        root = os.path.join(work, "reference")
        copy_sandbox(template, root)
        self.original = reltools.tree(os.path.join(root, "G"))
        self.patch = reltools.tree(os.path.join(root, "P"))
        # The recordings of the patch folder the command names (none for a take-back).
        patch_dir = args[args.index("-patchDir") + 1] if "-patchDir" in args else None
        self.new_recordings = set() if patch_dir is None else {
            b for p, b in reltools.tree(os.path.join(root, patch_dir)).items()
            if os.sep not in p and p.endswith(".wav") and isinstance(b, bytes)}
        trace = os.path.join(work, "trace.jsonl")
        snapshots = os.path.join(work, "snapshots")
        os.makedirs(snapshots)
        completed = reltools.run(hooked + args, root, {"TAVRO_HOOK_TRACE": trace,
                                                       "TAVRO_HOOK_SNAPSHOTS": snapshots})
        self.exit = completed.returncode
        self.stdout = completed.stdout
        with open(trace, encoding="utf-8") as f:
            self.operations = [json.loads(line) for line in f]
        self.committed = {}  # path below G -> every content committed to it
        self.patched = set()  # game files the run wrote, whether or not they took their names
        for op in self.operations:
            if op["path"].startswith(os.path.join("G", reltools.RECORD_FOLDER)):
                continue  # the record of runs: not a game file
            if op["kind"] == "seal" and op["ok"]:
                self.patched.add(os.path.relpath(op["path"], "G"))
            if op["kind"] in ("commit", "publish") and op["ok"]:
                with open(os.path.join(snapshots, str(op["index"])), "rb") as f:
                    content = f.read()
                # A sealed file is published from its temporary name to its game file.
                target = op["target"] if op["kind"] == "publish" else op["path"]
                self.committed.setdefault(os.path.relpath(target, "G"), set()).add(content)
        self.final = reltools.tree(os.path.join(root, "G"))
        self.record_final = record_tree(root)
        shutil.rmtree(root)
        shutil.rmtree(snapshots)

    def phase(self, index):
        """Where in the run the first index operations lead, for the report."""
        phase = "search"
        for op in self.operations[:index]:
            kind, path, target = op["kind"], op["path"], op["target"]
            parked = path.endswith(".ToRename") or path.endswith(".ToDelete")
            if kind == "replace":
                phase = "rollback"
            elif kind == "delete" and path.endswith(".old"):
                phase = "backup removal"
            elif phase == "rollback":
                continue
            elif (kind == "move" and parked and target != path[:-9]) or (
                    kind == "delete" and path.endswith(".ToDelete")):
                phase = "final names"
            elif kind in ("copy", "move") and phase in ("search", "patching"):
                phase = "staging"
            elif kind in ("create", "read") and path.startswith("G") and phase == "search":
                phase = "patching"
        return phase


class Checker:
    """Decides whether a game directory left by a killed run has lost or damaged anything.

    Accepted, file by file:
    - a game file holds its original bytes, or bytes the uninterrupted run committed to it (a
      complete patched state) with its original bytes in its ".old" file; once the run has begun
      to delete the backups, a game file may hold its final bytes without a ".old" file;
    - a ".old" file holds the original bytes of its game file;
    - every original recording is still there, byte for byte, under its own name, a parking name
      (".ToRename", ".ToDelete") or a name it holds at the end of the uninterrupted run; it may be
      gone only if that run deletes it, and only once every game file holds its final bytes;
    - every file in the audio folder is a whole original recording or a whole new one;
    - a temporary file is named ".tavro-<8 hex digits>.tmp": no run takes it for a game file, a
      backup, a recording or a patch file;
    - every other file and directory is as it was.
    """

    def __init__(self, reference):
        self.ref = reference
        # A run that fails before its patched files take their names still backs them up.
        self.game_files = {p for p in reference.committed if not p.endswith(".old")} | set(
            reference.patched)
        self.recordings = {p: b for p, b in reference.original.items()
                           if p.startswith("audio" + os.sep) and isinstance(b, bytes)}
        self.new_recordings = {os.path.join("audio", p): b for p, b in reference.patch.items()
                               if os.sep not in p and p.endswith("Add.wav")}
        # Where each new recording ends up: its key in the final tree.
        self.new_recordings_at_keys = {
            p: b for p, b in reference.final.items()
            if isinstance(b, bytes) and b in self.new_recordings.values()}
        self.final_by_content = {}
        for p, b in reference.final.items():
            if isinstance(b, bytes):
                self.final_by_content.setdefault(b, set()).add(p)

    def past_point_of_no_return(self, state, record=None):
        """Whether the killed run had begun what no rollback undoes: giving recordings their final
        names, deleting recordings, or deleting backups."""
        original = self.ref.original
        if any(state.get(g) != original[g] and (g + ".old") not in state for g in self.game_files):
            return True
        for rec, content in self.recordings.items():
            places = (rec, rec + ".ToRename", rec + ".ToDelete")
            if not any(state.get(p) == content for p in places):
                return True  # at a final name, or deleted
        return any(state.get(p) == b for p, b in self.new_recordings_at_keys.items())

    def phase(self, state, record=None):
        """Where a killed run was, judged from what it left (for the report of random kills)."""
        original = self.ref.original
        changed = [p for p in set(state) | set(original)
                   if not reltools.is_temporary(p) and state.get(p) != original.get(p)]
        if not changed:
            return "before any change"
        if self.past_point_of_no_return(state):
            return "past the point of no return"
        if any(p.startswith("audio" + os.sep) for p in changed):
            return "staging or its rollback"
        return "patching or its rollback"

    def check(self, state, record=None):
        problems = []
        original, final = self.ref.original, self.ref.final
        committed_state = any(
            state.get(g) != original[g] and (g + ".old") not in state for g in self.game_files)
        recordings_deleted = []
        for g in sorted(self.game_files):
            content, backup = state.get(g), state.get(g + ".old")
            if backup is not None and backup != original[g]:
                problems.append(f"{g}.old does not hold the original bytes of {g}")
            if content is None:
                problems.append(f"game file {g} is missing")
            elif content != original[g]:
                if content not in self.ref.committed.get(g, set()):
                    problems.append(f"{g} holds bytes the run never committed (half-written?)")
                elif backup is None and content != final[g]:
                    problems.append(f"{g} is patched but its original bytes are gone")
        for rec, content in sorted(self.recordings.items()):
            places = {rec, rec + ".ToRename", rec + ".ToDelete"} | self.final_by_content.get(
                content, set())
            if not any(state.get(p) == content for p in places):
                if content in self.final_by_content:
                    problems.append(f"recording {rec} is lost")
                else:
                    recordings_deleted.append(rec)
        if committed_state or recordings_deleted:
            # Past the point of no return the run must have finished patching and staging.
            for g in sorted(self.game_files):
                if state.get(g) != final[g]:
                    problems.append(f"{g} is not final although the run deleted "
                                    f"{'backups' if committed_state else recordings_deleted}")
        allowed_new = set(self.new_recordings) | {
            p + suffix for p in set(self.recordings) | set(self.new_recordings)
            for suffix in (".ToRename", ".ToDelete")}
        for path in sorted(set(state) | set(original)):
            if path in self.game_files or (path.endswith(".old") and path[:-4] in self.game_files):
                continue
            content = state.get(path)
            if reltools.is_temporary(path):
                continue
            if path in self.recordings and content is None:
                continue  # moved or deleted: judged by the recordings check above
            if path.startswith("audio" + os.sep) and isinstance(content, bytes):
                whole = set(self.recordings.values()) | set(self.new_recordings.values())
                if content not in whole:
                    problems.append(f"{path} is not a whole recording")
                elif path in self.new_recordings and content != self.new_recordings[path]:
                    problems.append(f"{path} does not hold the new recording of that name")
                elif path not in original and path not in final and path not in allowed_new:
                    problems.append(f"unexpected file {path}")
                elif path in final and content not in (final[path], original.get(path)):
                    problems.append(f"{path} holds neither its original nor its final recording")
                continue
            if content != original.get(path) and not (path in final and content == final[path]):
                problems.append(f"{path} changed: {reltools.short(original.get(path))} -> "
                                f"{reltools.short(content)}")
        return problems


class HistoryChecker:
    """Decides whether what a killed take-back or new version left has lost or damaged anything.
    Before: the game folder as the command found it; after: as one uninterrupted run of the
    command left it.

    Accepted:
    - a game file (a .txt file below the game folder, the record folder aside) holds its bytes
      from before or from after, or bytes the uninterrupted run committed to it while its ".old"
      file holds its bytes from before; a ".old" file holds its game file's bytes from before;
      before the point of no return (the record's phase "final-names") a game file that no
      longer holds its bytes from before has its ".old";
    - every recording in the audio folder before or after is still below the game folder, byte for
      byte: in the audio folder under any name, or in the record folder, which keeps the
      originals and each set's files. Two exceptions: a recording of the command's patch folder
      may not have been brought in yet; a recording that the uninterrupted run keeps nowhere
      below the game folder may be gone, but only once every game file holds its bytes from
      after;
    - every file in the audio folder is a whole recording: bytes of a recording from before, from
      after or from the command's patch folder;
    - the game folder changed only while the record of the run in progress is there, or is as
      the uninterrupted run left it;
    - a temporary file is passed over (its name is no game file's, backup's or recording's); every
      other file and folder is as it was before or as it is after.
    """

    def __init__(self, reference):
        self.ref = reference
        before, after = reference.original, reference.final
        self.game_files = {p for p in set(before) | set(after) if p.endswith(".txt")}

        def recordings(tree):
            return {b: p for p, b in sorted(tree.items())
                    if p.startswith("audio" + os.sep) and isinstance(b, bytes)}

        self.recordings_before = recordings(before)
        self.recordings_after = recordings(after)
        # What the uninterrupted run keeps below the game folder.
        self.kept_after = set(self.recordings_after) | {
            b for b in reference.record_final.values() if isinstance(b, bytes)}
        self.whole = (set(self.recordings_before) | set(self.recordings_after)
                      | reference.new_recordings)

    def final(self, state):
        return without_temporary(state) == self.ref.final

    def past_point_of_no_return(self, state, record):
        return record_phase(record) == "final-names" or (
            record_phase(record) is None and self.final(state))

    def phase(self, state, record):
        phase = record_phase(record)
        if phase is not None:
            return "record in phase " + phase
        if without_temporary(state) == self.ref.original:
            return "game as before"
        if self.final(state):
            return "run ended"
        return "game changed without a record"

    def check(self, state, record):
        problems = []
        before, after = self.ref.original, self.ref.final
        game_final = all(state.get(g) == after.get(g) for g in self.game_files)
        for g in sorted(self.game_files):
            content, backup = state.get(g), state.get(g + ".old")
            if backup is not None and backup != before.get(g):
                problems.append(f"{g}.old does not hold the bytes of {g} from before the run")
            if (content is not None and content != before.get(g) and backup is None
                    and record_phase(record) in ("patching", "staging")):
                # Before the point of no return the next run undoes the run from the backups.
                problems.append(f"{g} is written, but its .old is gone before the point of no "
                                "return")
            if content in (before.get(g), after.get(g)):
                continue
            if content is None:
                problems.append(f"game file {g} is missing")
            elif content not in self.ref.committed.get(g, set()):
                problems.append(f"{g} holds bytes the run never committed (half-written?)")
            elif backup is None:
                problems.append(f"{g} holds bytes of the run's own, and its bytes from before are "
                                "gone")
        present = {b for p, b in state.items()
                   if p.startswith("audio" + os.sep) and isinstance(b, bytes)}
        present |= {b for b in record.values() if isinstance(b, bytes)}
        for content, name in sorted(self.recordings_before.items(), key=lambda item: item[1]):
            if content in present:
                continue
            if content in self.kept_after:
                problems.append(f"recording {name} (before the run) is lost")
            elif not game_final:
                problems.append(f"recording {name} (before the run) is deleted, but not every "
                                "game file holds its final bytes")
        for content, name in sorted(self.recordings_after.items(), key=lambda item: item[1]):
            if content not in present and content not in self.ref.new_recordings:
                problems.append(f"recording {name} (after the run) is nowhere below the game "
                                "folder")
        for path in sorted(set(state) | set(before)):
            if reltools.is_temporary(path) or path in self.game_files or (
                    path.endswith(".old") and path[:-4] in self.game_files):
                continue
            if path.startswith("audio" + os.sep):
                if isinstance(state.get(path), bytes):
                    if state[path] not in self.whole:
                        problems.append(f"{path} is not a whole recording")
                    continue
                if path not in state and isinstance(before[path], bytes):
                    continue  # moved or deleted: judged by the recordings above
            # (whether the path is there, what it holds): None for a folder
            now = (path in state, state.get(path))
            if now not in ((path in before, before.get(path)), (path in after, after.get(path))):
                problems.append(f"{path} changed: {reltools.short(before.get(path))} -> "
                                f"{reltools.short(state.get(path)) if path in state else 'gone'}")
        if (record_phase(record) is None and without_temporary(state) != before
                and not self.final(state)):
            problems.append("the game folder changed, but no record of a run in progress is there")
        return problems


class Sweep:
    def __init__(self, options, work):
        self.options = options
        self.work = work
        self.tool = reltools.tool_command(options.tool)
        self.hooked = reltools.tool_command(options.hooked) if options.hooked else None
        self.failures = []
        self.figures = {"kills": 0, "kills survived": 0,
                        "temporary files left": 0, "kills after the run had ended": 0}
        # Outcomes of second runs, by whether the kill came before or past the point of no return.
        self.reruns = {"before": {}, "after": {}}
        self.pristine = {}  # template -> a copy of it before the realistic set was applied
        self.outside = {}  # template -> everything in it but the game folder

    def fail(self, what, problems):
        self.failures.append(what)
        print(f"FAIL {what}")
        for p in problems[:20]:
            print(f"  {p}")

    def make_template(self, name, scenario, large=False):
        """The sandbox every run of a scenario starts from; None when it cannot be made."""
        template = os.path.join(self.work, "template-" + name)
        os.makedirs(template)
        reltools.copy_tree(os.path.join(REALISTIC, "game"), os.path.join(template, "G"))
        reltools.copy_tree(os.path.join(REALISTIC, "patch"), os.path.join(template, "P"))
        # Files beside the game and patch folders that no run may touch.
        with open(os.path.join(template, "beside.txt"), "w") as f:
            f.write("canary\n")
        scenario.setup(template)
        if large:
            enlarge(template, self.options.lines, self.options.recordings)
        if scenario.applied_first:
            # The history commands start from a game the shipped tool applied the set to.
            pristine = os.path.join(self.work, "pristine-" + name)
            copy_sandbox(template, pristine)
            self.pristine[template] = pristine
            completed = reltools.run(self.tool + APPLY, template)
            problems = []
            if completed.returncode != 0:
                problems.append(f"exit {completed.returncode}")
            if os.path.exists(os.path.join(template, "G", reltools.RECORD_FOLDER, "run.txt")):
                problems.append("a record of a run in progress was left")
            if not large:
                problems += reltools.differences(
                    reltools.tree(os.path.join(REALISTIC, "expected")),
                    reltools.tree(os.path.join(template, "G")))
            if problems:
                self.fail(f"{name}: applying the realistic set first", problems)
                return None
        self.outside[template] = outside_game(template)
        return template

    def checker(self, scenario, reference):
        return HistoryChecker(reference) if scenario.history else Checker(reference)

    def check_reference(self, name, scenario, reference, template):
        """Whether the uninterrupted run can stand for the runs a kill interrupts: it ends as the
        scenario says, and the shipped tool ends as the test build does. A wrong end is a failure
        of its own; the sweep still holds killed runs to the uninterrupted run."""
        problems = []
        if reference.exit != reltools.exit_status(scenario.want_exit):
            problems.append(f"uninterrupted run exited with {reference.exit}")
        want = scenario.want_final(self, scenario, template, reference)
        problems += reltools.differences(want, reference.final)
        if problems:
            self.fail(f"{name}: uninterrupted run", problems)
        # The shipped tool must do exactly what the test build does.
        root = os.path.join(self.work, "shipped")
        copy_sandbox(template, root)
        completed = reltools.run(self.tool + scenario.args, root)
        problems = []
        if completed.stdout != reference.stdout or completed.returncode != reference.exit:
            problems.append("the shipped tool's output or exit status differs from the test build's")
        problems += reltools.differences(reference.final, reltools.tree(os.path.join(root, "G")))
        shutil.rmtree(root)
        if problems:
            self.fail(f"{name}: the shipped tool", problems)
            return False
        return True

    def after_kill(self, what, root, scenario, checker, reference, template, phases=None):
        """Checks a killed run's leftovers, then runs the tool again and checks the result."""
        state = reltools.tree(os.path.join(root, "G"))
        record = record_tree(root)
        problems = checker.check(state, record)
        outside = reltools.differences(self.outside[template], outside_game(root))
        problems += [f"outside the game folder: {p}" for p in outside]
        self.figures["kills"] += 1
        temporary = [p for p in state if reltools.is_temporary(p)]
        self.figures["temporary files left"] += len(temporary)
        if problems:
            self.fail(f"{what}: state after the kill", problems)
        else:
            self.figures["kills survived"] += 1

        # The kill came once the run had ended: no record of a run in progress, the game final.
        ended = (record_phase(record) is None and reference.final != reference.original
                 and without_temporary(state) == reference.final)
        if ended:
            self.figures["kills after the run had ended"] += 1
        window = ended or checker.past_point_of_no_return(state, record)
        if phases is not None:
            phase = checker.phase(state, record)
            phases[phase] = phases.get(phase, 0) + 1
        side = "after" if window else "before"
        for ordinal in ("second", "third"):
            if ordinal == "third" and scenario.third_exit is not None:
                want_exit, unchanged = reltools.exit_status(scenario.third_exit), True
            elif ordinal == "third":
                want_exit, unchanged = reference.exit, True
            elif ended and scenario.ended_exit is not None:
                want_exit, unchanged = reltools.exit_status(scenario.ended_exit), True
            else:
                want_exit, unchanged = reference.exit, False
            before = game_and_record(root) if unchanged else None
            rerun = reltools.run(self.tool + scenario.args, root)
            after = reltools.tree(os.path.join(root, "G"))
            problems = []
            if rerun.returncode != want_exit:
                problems.append(f"{ordinal} run exited with {rerun.returncode}, "
                                f"wanted {want_exit}")
            problems += reltools.differences(reference.final, after)
            if unchanged:
                # A run that changes nothing still removes what a cut-off run left behind and
                # nothing reads: the tool's temporary files, the record folder's empty folders.
                now = game_and_record(root)
                left_behind = lambda path: path not in now and (
                    reltools.is_temporary(path) or
                    (path.startswith(reltools.RECORD_FOLDER + os.sep) and before[path] is None))
                problems += [f"changed by the {ordinal} run: {p}"
                             for p in reltools.differences(before, now, ignore=left_behind)]
            outside = reltools.differences(self.outside[template], outside_game(root))
            problems += [f"outside the game folder: {p}" for p in outside]
            if os.path.exists(os.path.join(root, "G", reltools.RECORD_FOLDER, "run.txt")):
                problems.append(f"the {ordinal} run left a record of a run in progress")
            if problems:
                self.fail(f"{what}: {ordinal} run", problems + [
                    "output: " + rerun.stdout.decode("utf-8", "replace")[-600:]])
                break
            self.reruns[side][ordinal] = self.reruns[side].get(ordinal, 0) + 1

    def operation_sweep(self, name, scenario):
        template = self.make_template(name, scenario)
        if template is None:
            return
        reference = Reference(self.hooked, template, os.path.join(self.work, "ref-" + name),
                              scenario.args)
        if not self.check_reference(name, scenario, reference, template):
            return
        checker = self.checker(scenario, reference)
        count = len(reference.operations)
        phases = {}
        kills = 0
        for index in range(1, count + 1):
            for moment in ("before", "after"):
                op = reference.operations[index - 1]
                if moment == "after" and index < count and op["kind"] in ("read", "list"):
                    continue  # nothing changed since the kill before it: the same as that kill
                kills += 1
                root = os.path.join(self.work, "run")
                copy_sandbox(template, root)
                completed = reltools.run(self.hooked + scenario.args, root, {
                    "TAVRO_KILL_AT": str(index), "TAVRO_KILL_MOMENT": moment})
                what = f"{name}: kill {moment} operation {index} ({op['kind']} {op['path']})"
                if not reltools.killed(completed):
                    self.fail(what, [f"the run was not killed (exit {completed.returncode})"])
                elif scenario.history:
                    # Judged by what the kill left, as the random kills are.
                    self.after_kill(what, root, scenario, checker, reference, template, phases)
                else:
                    phase = reference.phase(index if moment == "after" else index - 1)
                    phases[phase] = phases.get(phase, 0) + 1
                    self.after_kill(what, root, scenario, checker, reference, template)
                shutil.rmtree(root)
        print(f"{name}: {count} operations, {kills} kills by operation (none right after a read "
              "or a listing: the kill before the next operation leaves the same files); by phase: "
              + ", ".join(f"{k} {v}" for k, v in phases.items()))

    def random_sweep(self, name, scenario, kills, rng):
        template = self.make_template(name + "-large", scenario, large=True)
        if template is None:
            return
        reference = Reference(self.hooked, template, os.path.join(self.work, "rref-" + name),
                              scenario.args)
        checker = self.checker(scenario, reference)
        durations = []
        for _ in range(3):
            root = os.path.join(self.work, "timing")
            copy_sandbox(template, root)
            start = time.monotonic()
            reltools.run(self.tool + scenario.args, root)
            durations.append(time.monotonic() - start)
            shutil.rmtree(root)
        duration = sorted(durations)[1]
        start = 0.0
        if scenario.history:
            # A history command rebuilds the game in memory before it writes its record of the
            # run, for most of its run: its kills land between that record and its end (the
            # operation sweep kills it at each of its operations before). Where the record comes,
            # as a share of the run, is measured on the test build: killed right before it
            # creates the record, and run whole, one right after the other.
            record = os.path.join("G", reltools.RECORD_FOLDER, "run.txt")
            first = next(op["index"] for op in reference.operations
                         if op["kind"] == "create" and op["path"] == record)
            shares = []
            for _ in range(3):
                times = []
                for env in ({"TAVRO_KILL_AT": str(first), "TAVRO_KILL_MOMENT": "before"}, {}):
                    root = os.path.join(self.work, "timing")
                    copy_sandbox(template, root)
                    begin = time.monotonic()
                    reltools.run(self.hooked + scenario.args, root, env)
                    times.append(time.monotonic() - begin)
                    shutil.rmtree(root)
                shares.append(times[0] / times[1])
            # A busy machine can make the share look larger than it is: a window is kept.
            start = min(sorted(shares)[1], 0.8) * duration
        finished = 0
        phases = {}
        for n in range(kills):
            root = os.path.join(self.work, "run")
            copy_sandbox(template, root)
            delay = rng.uniform(start, duration)
            # Output goes to a file, not a pipe: under Wine, programs the tool's start woke keep
            # a pipe open long after the tool is gone.
            output_path = os.path.join(self.work, "output")
            with open(output_path, "wb") as output_file:
                process = subprocess.Popen(self.tool + scenario.args, cwd=root,
                                           stdin=subprocess.DEVNULL, stdout=output_file,
                                           stderr=subprocess.DEVNULL)
                time.sleep(delay)
                process.send_signal(signal.SIGKILL)
                process.wait()
            with open(output_path, "rb") as f:
                output = f.read()
            if process.returncode != -signal.SIGKILL:
                finished += 1  # the run ended before the kill; nothing to check
            else:
                lines = output.decode("utf-8", "replace").splitlines()
                last = lines[-1][:60] if lines else "(no output)"
                self.after_kill(f"{name}: random kill {n} after {delay * 1000:.1f} ms, last line "
                                f"'{last}'", root, scenario, checker, reference, template, phases)
            shutil.rmtree(root)
        print(f"{name}: run of {duration * 1000:.0f} ms, {kills} random kills "
              + (f"from {start * 1000:.0f} ms on, its record's start " if start else "")
              + f"({finished} came after the run had ended); by what they left: "
              + ", ".join(f"{k} {v}" for k, v in sorted(phases.items())))


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--tool", required=True, help="the shipped tool")
    parser.add_argument("--hooked", help="the test build that can be killed at an operation; "
                        "without it only random kills are tried")
    parser.add_argument("--random-kills", type=int, default=40,
                        help="random kills per run (default 40)")
    parser.add_argument("--lines", type=int, default=20000,
                        help="unpatched lines added to each dialogue copy for the random kills")
    parser.add_argument("--recordings", type=int, default=600,
                        help="renumbered lines with recordings added for the random kills")
    parser.add_argument("--seed", type=int, default=4)
    parser.add_argument("--scenario", action="append", choices=sorted(SCENARIOS))
    parser.add_argument("--no-operation-sweep", action="store_true",
                        help="only the random kills (for a tool without a test build)")
    parser.add_argument("--verbose", action="store_true",
                        help="also show second runs after kills past the point of no return")
    options = parser.parse_args()
    if not options.hooked:
        parser.error("--hooked is needed for the reference runs")
    work = reltools.scratch_root()
    sweep = Sweep(options, work)
    rng = random.Random(options.seed)
    try:
        for name in options.scenario or list(SCENARIOS):
            scenario = SCENARIOS[name]
            if not options.no_operation_sweep:
                sweep.operation_sweep(name, scenario)
            if options.random_kills:
                sweep.random_sweep(name, scenario, options.random_kills, rng)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    f = sweep.figures
    print(f"kills survived: {f['kills survived']} of {f['kills']}; "
          f"temporary files left by kills: {f['temporary files left']}; "
          f"kills that came after the run had ended: {f['kills after the run had ended']}")
    for side, label in (("before", "before"), ("after", "past")):
        outcomes = sweep.reruns[side]
        print(f"after kills {label} the point of no return: second runs that ended as one "
              f"uninterrupted run {outcomes.get('second', 0)}, third runs that changed nothing "
              f"{outcomes.get('third', 0)}")
    if sweep.failures:
        print(f"{len(sweep.failures)} failures")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
