#!/usr/bin/env python3
"""Runs the end-to-end benchmark scenarios and prints a table of wall times, peak memory and
ratios. Start it through bench/run.sh, which builds the tool in Release first.

Every run of a program is one child process: wall time from start to exit, peak memory as the
child's maximum resident set size (wait4). Each scenario is run --repeat times on a fresh copy
of its game directory (copying is not timed) and the median time is shown. Every result is
checked against what the generator expects before any number is shown.

The history group applies versions of one patch set in turn (each a new version of the one before,
which the tool puts in place of the old one), takes the last back, and measures what the tool
keeps for that in the game's record folder. It runs only when asked for (--only history).

The writer group runs some scenarios twice in turn: quiet, and while another process writes to
the same file system without flushing (as a download or a video recording does), so that a run
which waits for other programs' data to reach the disk shows it.
"""
import argparse
import contextlib
import filecmp
import hashlib
import os
import shutil
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from gen import recording  # noqa: E402  (the bytes every generated recording holds)

# The concurrent writer (defaults of --writer-head-start, --writer-rate, --writer-cap): it
# writes the head start as fast as it can before the timed run starts (so every run begins with
# about the same amount of other programs' unwritten data), then keeps writing at the rate while
# the run lasts, starting over from an empty file at the cap so that the disk cannot fill, and
# ends by itself after WRITER_SECONDS whatever happens to the bench. Below the kernel's
# thresholds for writing such data back on its own (a tenth of the memory, or 30 s of age) on
# the bench machine, so it stays in the page cache unless someone flushes it.
WRITER_HEAD_START_MIB = 512
WRITER_RATE_MIB_S = 64
WRITER_CAP_MIB = 768
WRITER_SECONDS = 300


def write_continuously(path, head_start_mib, rate_mib_s, cap_mib, seconds):
    """The writer's own loop (a child process): 1 MiB blocks, never flushed; 'ready' on its
    standard output once the head start is written."""
    block = bytes(range(256)) * 4096
    parent = os.getppid()
    deadline = time.monotonic() + seconds
    written = 0
    paced_from = None
    with open(path, "wb", buffering=0) as f:
        # A bench that dies without stopping it leaves it an orphan: it looks for its parent.
        while time.monotonic() < deadline and os.getppid() == parent:
            if f.tell() >= cap_mib << 20:
                f.truncate(0)
                f.seek(0)
            f.write(block)
            written += 1
            if paced_from is None:
                if written >= head_start_mib:
                    sys.stdout.write("ready\n")
                    sys.stdout.flush()
                    paced_from = (time.monotonic(), written)
                continue
            due = paced_from[0] + (written - paced_from[1]) / rate_mib_s
            pause = due - time.monotonic()
            if pause > 0:
                time.sleep(pause)


@contextlib.contextmanager
def concurrent_writer(directory, head_start_mib, rate_mib_s, cap_mib):
    """Another process writing to a file in directory for as long as the block lasts; it has
    written its head start when the block begins, and is stopped and its file removed however
    the block ends."""
    path = os.path.join(directory, "concurrent-writer.bin")
    child = subprocess.Popen(
        [sys.executable, os.path.abspath(__file__), "--writer-child", path, str(head_start_mib),
         str(rate_mib_s), str(cap_mib), str(WRITER_SECONDS)], stdin=subprocess.DEVNULL,
        stdout=subprocess.PIPE)
    try:
        if child.stdout.readline() != b"ready\n":
            fail(f"the concurrent writer did not start (exit {child.wait()})")
        yield
        if child.poll() is not None:
            fail("the concurrent writer stopped before the timed run ended")
    finally:
        child.terminate()
        try:
            child.wait(timeout=10)
        except subprocess.TimeoutExpired:
            child.kill()
            child.wait()
        child.stdout.close()
        with contextlib.suppress(FileNotFoundError):
            os.remove(path)


# The audio folder a scenario's game has: none at all (a game without recordings), an empty one,
# or the data set's recordings (of lines the patch changes and of lines it leaves alone).
LAYOUTS = ("empty", "missing", "recordings")


class Measured:
    def __init__(self, seconds, peak_kb, status, cpu=None):
        self.seconds = seconds
        self.peak_kb = peak_kb
        self.status = status
        self.cpu = cpu  # user + system seconds of the child (where a row shows them)


def measure(command, cwd=None, stdin=None, stdout=None):
    """Runs command once; its stdin is /dev/null unless given (the tool waits for a key)."""
    stdin = stdin or open(os.devnull, "rb")
    stdout = stdout or open(os.devnull, "wb")
    start = time.perf_counter()
    child = subprocess.Popen(command, cwd=cwd, stdin=stdin, stdout=stdout,
                             stderr=subprocess.STDOUT)
    _, status, usage = os.wait4(child.pid, 0)
    seconds = time.perf_counter() - start
    child.returncode = os.waitstatus_to_exitcode(status)
    return Measured(seconds, usage.ru_maxrss, child.returncode, usage.ru_utime + usage.ru_stime)


def fail(message):
    print(f"bench: {message}", file=sys.stderr)
    sys.exit(1)


def copy_tree(source, target):
    if os.path.exists(target):
        shutil.rmtree(target)
    subprocess.run(["cp", "-a", source, target], check=True)


def tree_digest(directory):
    """Names and contents of every file below directory; the tool's record of runs left out."""
    digest = {}
    for dirpath, dirnames, filenames in os.walk(directory):
        if dirpath == directory and ".tavropatch" in dirnames:
            dirnames.remove(".tavropatch")
        for name in filenames:
            path = os.path.join(dirpath, name)
            # In pieces: a child started later inherits this process's peak memory in its own
            # figure, so the bench must stay small.
            h = hashlib.sha1()
            with open(path, "rb") as f:
                for piece in iter(lambda: f.read(1 << 20), b""):
                    h.update(piece)
            digest[os.path.relpath(path, directory)] = h.hexdigest()
    return digest


class Bench:
    def __init__(self, args):
        self.tool = args.tool
        self.checker = args.check
        self.direct = args.direct
        self.io_floor = args.io_floor
        self.data = os.path.join(args.dir, "data")
        self.work = args.work or os.path.join(args.dir, "work")
        self.repeat = args.repeat
        self.writer = (args.writer_head_start, args.writer_rate, args.writer_cap)
        os.makedirs(self.data, exist_ok=True)
        os.makedirs(self.work, exist_ok=True)

    def dataset(self, name, *gen_args, generator="gen.py"):
        """Generates a data set once; a stamp of the generator and its arguments tells whether
        one on disk is current. A generator other than gen.py is stamped with gen.py too (it
        builds on gen.py's data sets and functions)."""
        directory = os.path.join(self.data, name)
        scripts = ["gen.py"] + ([generator] if generator != "gen.py" else [])
        code = b"".join(open(os.path.join(HERE, script), "rb").read() for script in scripts)
        stamp = hashlib.sha1(code + repr(gen_args).encode()).hexdigest()
        stamp_path = os.path.join(directory, ".stamp")
        if os.path.exists(stamp_path) and open(stamp_path).read() == stamp:
            return directory
        if os.path.exists(directory):
            shutil.rmtree(directory)
        print(f"  generating {name} ...", file=sys.stderr, flush=True)
        subprocess.run([sys.executable, os.path.join(HERE, generator), *gen_args, "--out",
                        directory], check=True)
        with open(stamp_path, "w") as f:
            f.write(stamp)
        return directory

    def median(self, prepare, command, check, cwd=None, stdin_path=None, stdout_path=None,
               writer=False, repeat=None):
        """Median wall time and the largest peak of repeat (default --repeat) runs; check(run)
        after each; with writer, each timed run has a concurrent writer beside it."""
        runs = []
        for _ in range(repeat or self.repeat):
            prepare()
            # A game is installed long before it is patched: what the copy left unwritten
            # must not be flushed on a timed run's account (a tool that flushes the whole file
            # system would pay for it, and the tool's own flushes would share the disk with
            # it). The writer starts after this, so its data is still unwritten.
            os.sync()
            stdin = open(stdin_path, "rb") if stdin_path else None
            stdout = open(stdout_path, "wb") if stdout_path else open(
                os.path.join(self.work, "stdout.txt"), "wb")
            with (concurrent_writer(self.work, *self.writer) if writer
                  else contextlib.nullcontext()):
                run = measure(command, cwd=cwd, stdin=stdin, stdout=stdout)
            stdout.close()
            if stdin:
                stdin.close()
            check(run)
            runs.append(run)
        return Measured(statistics.median(r.seconds for r in runs),
                        max(r.peak_kb for r in runs), 0)

    # -- the tool ------------------------------------------------------------------------------

    def prepare_game(self, data, layout):
        game = os.path.join(self.work, "game")
        copy_tree(os.path.join(data, "game"), game)
        audio = os.path.join(game, "audio")
        if layout == "missing":
            os.rmdir(audio)
        elif layout == "recordings":
            os.rmdir(audio)
            subprocess.run(["cp", "-a", os.path.join(data, "recordings"), audio], check=True)
        return game

    def check_layout(self, data, layout, game, expected_list=None):
        """The audio folder as the layout leaves it; with recordings, as expected_list (default
        the data set's recordings-expected.tsv) says."""
        if layout is None:
            return
        audio = os.path.join(game, "audio")
        if layout == "missing":
            if os.path.exists(audio):
                fail("the tool made an audio folder")
            return
        left = sorted(os.listdir(audio))
        if layout == "empty":
            expected = []
        else:
            expected = [line.rstrip("\n").split("\t")
                        for line in open(expected_list or os.path.join(data,
                                                                       "recordings-expected.tsv"),
                                         encoding="utf-8")]
        if left != [name for name, _ in expected]:
            fail(f"the audio folder holds {len(left)} recordings, {len(expected)} expected")
        for name, source in expected:
            if open(os.path.join(audio, name), "rb").read() != recording(source):
                fail(f"{name} does not hold the recording of {source}")

    def run_tool(self, data, check_result, layout=None, again=False, writer=False, repeat=None):
        """The tool on a fresh copy of the data set's game in an audio layout (None: as
        generated, checked by check_result alone); again: on a game that this patch set was
        applied to before (the record of runs says so); writer: with a concurrent writer."""
        game = os.path.join(self.work, "game")
        output = os.path.join(self.work, "stdout.txt")
        command = [self.tool, "-patchDir", os.path.join(data, "patch"), "-gameDir", game]
        success = b"applied to the game already" if again else b"successfully applied"

        def prepare():
            self.prepare_game(data, layout)
            if again:
                with open(os.devnull, "rb") as stdin, open(os.devnull, "wb") as stdout:
                    subprocess.run(command, stdin=stdin, stdout=stdout, check=True)

        def check(run):
            text = open(output, "rb").read()
            if run.status != 0 or success not in text:
                fail(f"the tool failed on {data} (exit {run.status}):\n{text[-2000:].decode()}")
            check_result(game)
            self.check_layout(data, layout, game)

        return self.median(prepare, command, check, writer=writer, repeat=repeat)

    def run_check(self, data, diff=False):
        """The checker on the pristine data set: it reads the folders and writes nothing."""
        output = os.path.join(self.work, "check.txt")
        game = os.path.join(data, "game")
        before = tree_digest(game)

        def check(run):
            # Its end only: the preview is as big as the change, and what this process reads
            # would show in the peaks of the children started after it.
            with open(output, "rb") as f:
                f.seek(max(0, os.path.getsize(output) - 2000))
                text = f.read()
            if run.status != 0 or not text.endswith(b"0 errors, 0 warnings\n"):
                fail(f"the checker failed on {data} (exit {run.status}):\n{text[-2000:]!r}")
            if tree_digest(game) != before:
                fail("the checker changed the game folder")

        return self.median(lambda: None,
                           [self.checker, "-patchDir", os.path.join(data, "patch"), "-gameDir",
                            game] + (["-diff"] if diff else []), check, stdout_path=output)

    def expect_file(self, expected):
        def check(game):
            if not filecmp.cmp(os.path.join(game, "data", "dialogue.txt"), expected,
                               shallow=False):
                fail(f"patched game file differs from {expected}")
            if os.path.exists(os.path.join(game, "data", "dialogue.txt.old")):
                fail("a backup was left behind")
        return check

    # -- the scenarios -------------------------------------------------------------------------

    def replace_data(self, replaces, shuffled=False):
        return self.dataset(f"replace-{replaces}{'-shuffled' if shuffled else ''}", "replace",
                            "--replaces", str(replaces), *(["--shuffled"] if shuffled else []))

    def replace_layouts(self, replaces, shuffled=False):
        """The tool in every audio layout: {layout: Measured}, and the game file's size."""
        data = self.replace_data(replaces, shuffled)
        expected = self.expect_file(os.path.join(data, "expected.txt"))
        return ({layout: self.run_tool(data, expected, layout) for layout in LAYOUTS},
                os.path.getsize(os.path.join(data, "game", "data", "dialogue.txt")))

    def replace_direct(self, replaces):
        """The recordings' renames and deletes of the layout with recordings, alone, by direct
        system calls: the part of the tool's work that GNU patch is not asked to do."""
        data = self.replace_data(replaces)
        game = os.path.join(self.work, "game")
        audio = os.path.join(game, "audio")

        def prepare():
            shutil.rmtree(game, ignore_errors=True)
            os.makedirs(game)
            subprocess.run(["cp", "-a", os.path.join(data, "recordings"), audio], check=True)

        def check(run):
            if run.status != 0:
                fail("the direct staging failed")
            self.check_layout(data, "recordings", game)
        return self.median(prepare, [self.direct, os.path.join(data, "patch"), audio,
                                     os.path.join(data, "recordings-map.tsv")], check)

    def replace_again(self, replaces):
        """The same patch set run a second time: the record of runs finds it applied."""
        data = self.replace_data(replaces)
        return self.run_tool(data, self.expect_file(os.path.join(data, "expected.txt")),
                             again=True)

    def replace(self, replaces):
        """GNU patch, the I/O floors and the checker on a replace data set."""
        data = self.replace_data(replaces)
        game_file = os.path.join(data, "game", "data", "dialogue.txt")
        expected = os.path.join(data, "expected.txt")
        checked = self.run_check(data)
        checked_diff = self.run_check(data, diff=True)

        target = os.path.join(self.work, "patched.txt")

        def check_patch(run):
            if run.status != 0 or not filecmp.cmp(target, expected, shallow=False):
                fail("GNU patch did not give the expected file")
        patch = self.median(lambda: shutil.copyfile(game_file, target),
                            ["patch", "--binary", "--quiet", "--force", target,
                             os.path.join(data, "replace.diff")], check_patch)

        floor_a = os.path.join(self.work, "floor-a.txt")
        floor_b = os.path.join(self.work, "floor-b.txt")

        def check_floor(run):
            if run.status != 0 or not filecmp.cmp(floor_b, game_file, shallow=False):
                fail("the I/O floor did not copy the file")
        floor = self.median(lambda: None, ["tee", floor_a], check_floor, stdin_path=game_file,
                            stdout_path=floor_b)

        def check_durable(run):
            if run.status != 0 or not filecmp.cmp(floor_b, game_file, shallow=False):
                fail("the durable I/O floor did not copy the file")
        durable = self.median(lambda: None, [self.io_floor, game_file, floor_a, floor_b],
                              check_durable)
        return patch, floor, durable, checked, checked_diff

    def mixed(self, scripts, ops, layouts=("empty",)):
        """The tool in the given audio layouts: {layout: Measured}, and the game file's size."""
        data = self.dataset(f"mixed-{scripts}-{ops}", "mixed", "--scripts", str(scripts), "--ops",
                            str(ops))
        game_file = os.path.join(data, "game", "data", "dialogue.txt")
        expected = self.expect_file(os.path.join(data, "expected.txt"))
        return ({layout: self.run_tool(data, expected, layout) for layout in layouts},
                os.path.getsize(game_file))

    def audio(self, files):
        data = self.dataset(f"audio-{files}", "audio", "--files", str(files))
        reference_audio = {}

        def check(game):
            reference_audio["tool"] = tree_digest(os.path.join(game, "audio"))
        tool = self.run_tool(data, check)

        game = os.path.join(self.work, "game")
        audio = os.path.join(game, "audio")

        def check_direct(run):
            if run.status != 0:
                fail("the direct staging failed")
            if tree_digest(audio) != reference_audio["tool"]:
                fail("the direct staging left other recordings than the tool")
        direct = self.median(lambda: copy_tree(os.path.join(data, "game"), game),
                             [self.direct, os.path.join(data, "patch"), audio,
                              os.path.join(data, "map.tsv")], check_direct)
        entries = sum(1 for _ in open(os.path.join(data, "map.tsv")))
        return tool, direct, entries

    def many_data(self, files):
        """The many-files data set and the check of a game patched with it."""
        data = self.dataset(f"many-{files}", "many", "--files", str(files))
        expected = os.path.join(data, "expected")

        def check(game):
            for folder in os.listdir(expected):
                for name in os.listdir(os.path.join(expected, folder)):
                    if not filecmp.cmp(os.path.join(expected, folder, name),
                                       os.path.join(game, folder, name), shallow=False):
                        fail(f"{folder}/{name} was not patched as expected")
        return data, check

    def many(self, files, layouts=("empty",), gnu=False):
        """The tool in the given audio layouts ({layout: Measured}); with gnu, also GNU patch
        applying the same edits as one diff over the game folder."""
        data, check = self.many_data(files)
        tool = {layout: self.run_tool(data, check, layout) for layout in layouts}
        if not gnu:
            return tool, None
        game = os.path.join(self.work, "game")

        def check_patch(run):
            if run.status != 0:
                fail("GNU patch failed on the many-files diff")
            check(game)
        patch = self.median(lambda: copy_tree(os.path.join(data, "game"), game),
                            ["patch", "-p1", "--binary", "--quiet", "--force", "-d", game, "-i",
                             os.path.join(data, "many.diff")], check_patch)
        return tool, patch

    def quiet_and_writer(self, data, check):
        """The tool with an empty audio folder, quiet and with a concurrent writer, in turn
        (--repeat times each, so that drift falls on both alike): (quiet, writer)."""
        quiet, writer = [], []
        for _ in range(self.repeat):
            quiet.append(self.run_tool(data, check, "empty", repeat=1))
            writer.append(self.run_tool(data, check, "empty", writer=True, repeat=1))

        def combined(runs):
            return Measured(statistics.median(r.seconds for r in runs),
                            max(r.peak_kb for r in runs), 0)
        return combined(quiet), combined(writer)

    def writer_rows(self):
        """replace-100k and many-files, each quiet and with a concurrent writer."""
        data = self.replace_data(100000)
        replace = self.quiet_and_writer(data, self.expect_file(os.path.join(data,
                                                                            "expected.txt")))
        many = self.quiet_and_writer(*self.many_data(20000))
        return replace, many

    # -- the take-back history -----------------------------------------------------------------

    def history_data(self):
        """The replace-100k data set, and the versions of its patch set (bench/gen_history.py)."""
        replace = self.replace_data(100000)
        versions = self.dataset(f"history-100000-{HISTORY_VERSIONS}", "--replace", replace,
                                "--versions", str(HISTORY_VERSIONS), generator="gen_history.py")
        return replace, versions

    def apply_version(self, versions, layout, version, game):
        """The command that applies a version of the set: with its new recordings in the layout
        with recordings, without any in the others."""
        folder = "patch-recordings" if layout == "recordings" else "patch"
        return [self.tool, "-patchDir", os.path.join(versions, f"v{version}", folder), "-gameDir",
                game]

    def check_version(self, replace, versions, layout, game, version):
        """The game holds the given version of the set: the game file byte for byte, no backup
        left, the run's record gone (it ended), the audio folder as that version leaves it."""
        expected = os.path.join(versions, f"v{version}")
        self.expect_file(os.path.join(expected, "expected.txt"))(game)
        if os.path.exists(os.path.join(game, ".tavropatch", "run.txt")):
            fail("the tool left the record of an unfinished run")
        self.check_layout(replace, layout, game, os.path.join(expected, "recordings-expected.tsv"))

    def history_run(self, replace, versions, layout, command, holds, texts):
        """One timed run of command on the game as the runs before left it (flushed to disk
        first), checked: exit 0, every one of texts in its output, the game holding version
        holds of the set afterwards."""
        game = os.path.join(self.work, "game")
        output = os.path.join(self.work, "stdout.txt")
        os.sync()
        with open(output, "wb") as stdout:
            run = measure(command, stdout=stdout)
        text = open(output, "rb").read()
        if run.status != 0 or not all(t in text for t in texts):
            fail(f"{' '.join(command[1:])} failed (exit {run.status}):\n"
                 f"{text[-2000:].decode(errors='replace')}")
        self.check_version(replace, versions, layout, game, holds)
        return run

    def history(self):
        """For each audio layout, --repeat times (the layouts in turn, so that drift falls on all
        alike): version 1 applied to a fresh game, version 2 applied over it (an update), the
        update taken back (-undo), the kept original read (cat), and version 2 applied to a fresh
        game. {layout: {step: Measured}}, medians of time and CPU time, the largest peak."""
        replace, versions = self.history_data()
        game = os.path.join(self.work, "game")
        steps = ("plain", "update", "undo", "read", "plain2")
        runs = {layout: {step: [] for step in steps} for layout in LAYOUTS}
        for _ in range(self.repeat):
            for layout in LAYOUTS:
                done = runs[layout]
                self.prepare_game(replace, layout)
                done["plain"].append(self.history_run(
                    replace, versions, layout, self.apply_version(versions, layout, 1, game), 1,
                    [APPLIED]))
                done["update"].append(self.history_run(
                    replace, versions, layout, self.apply_version(versions, layout, 2, game), 2,
                    [NEW_VERSION, APPLIED]))
                done["undo"].append(self.history_run(
                    replace, versions, layout, [self.tool, "-undo", "-gameDir", game], 1,
                    [TAKEN_BACK]))
                original = os.path.join(game, ".tavropatch", "originals", "data", "dialogue.txt")
                if not filecmp.cmp(original, os.path.join(replace, "game", "data",
                                                          "dialogue.txt"), shallow=False):
                    fail("the record folder does not hold the game file's original")
                read = measure(["cat", original])
                if read.status != 0:
                    fail("cat could not read the kept original")
                done["read"].append(read)
                self.prepare_game(replace, layout)
                done["plain2"].append(self.history_run(
                    replace, versions, layout, self.apply_version(versions, layout, 2, game), 2,
                    [APPLIED]))
        return {layout: {step: Measured(statistics.median(r.seconds for r in measured),
                                        max(r.peak_kb for r in measured), 0,
                                        statistics.median(r.cpu for r in measured))
                         for step, measured in done.items()}
                for layout, done in runs.items()}

    def history_storage(self):
        """For each audio layout, once: versions 1 to HISTORY_VERSIONS applied in turn to one
        game (each an update of the one before), the record folder measured after 1, 2 and
        HISTORY_VERSIONS of them, then the last taken back. {layout: (sizes by version count,
        the update to version 2, the last update)}."""
        replace, versions = self.history_data()
        game = os.path.join(self.work, "game")
        result = {}
        for layout in LAYOUTS:
            self.prepare_game(replace, layout)
            sizes = {}
            updates = {}
            for version in range(1, HISTORY_VERSIONS + 1):
                updates[version] = self.history_run(
                    replace, versions, layout, self.apply_version(versions, layout, version, game),
                    version, [APPLIED] + ([NEW_VERSION] if version > 1 else []))
                if version in (1, 2, HISTORY_VERSIONS):
                    sizes[version] = record_size(os.path.join(game, ".tavropatch"))
            self.history_run(replace, versions, layout, [self.tool, "-undo", "-gameDir", game],
                             HISTORY_VERSIONS - 1, [TAKEN_BACK])
            result[layout] = (sizes, updates[2], updates[HISTORY_VERSIONS])
        return result


# The history rows: versions of the replace-100k set (bench/gen_history.py), and what the tool
# says when it applies one, applies a new version in place of the old one, takes one back.
HISTORY_VERSIONS = 5
APPLIED = b"successfully applied"
NEW_VERSION = b"is a new version of the patch"
TAKEN_BACK = b"has been taken back"


class RecordSize:
    """What a record folder holds on disk."""

    def __init__(self, folder):
        inside = {}  # (device, inode) -> how many of its names are in the folder
        stats = {}
        self.files = 0  # bytes: the sum of the files' sizes
        self.every_name = 0  # blocks as if every name were a file of its own (no links)
        directories = 0
        for dirpath, dirnames, filenames in os.walk(folder):
            directories += os.lstat(dirpath).st_blocks * 512
            for name in filenames:
                st = os.lstat(os.path.join(dirpath, name))
                self.files += st.st_size
                self.every_name += st.st_blocks * 512
                key = (st.st_dev, st.st_ino)
                inside[key] = inside.get(key, 0) + 1
                stats[key] = st
        self.every_name += directories
        # Blocks in use, each file once however many names it has (as du counts them) ...
        self.blocks = directories + sum(st.st_blocks * 512 for st in stats.values())
        # ... and of those, the blocks of files with no name outside the folder: what the
        # record adds to the disk beyond the game.
        self.own = directories + sum(st.st_blocks * 512 for key, st in stats.items()
                                     if st.st_nlink <= inside[key])


def record_size(folder):
    if not os.path.isdir(folder):
        fail(f"no record folder {folder}")
    return RecordSize(folder)


def mb(kb):
    return kb / 1024


def verdict(value, limit):
    return "ok" if value <= limit else "MISSED"


GROUPS = ("replace-100k", "replace-200k", "shuffled", "mixed", "mixed-scaling", "audio", "many",
          "writer", "history")
# The history group takes minutes (2 to 3 at --repeat 3 on the bench machine, far more when it is
# busy; most of it the per-file flushes of the layout with recordings): only when asked for.
DEFAULT_GROUPS = tuple(group for group in GROUPS if group != "history")


def main():
    if len(sys.argv) == 7 and sys.argv[1] == "--writer-child":
        path, head_start, rate, cap, seconds = sys.argv[2:]
        write_continuously(path, int(head_start), float(rate), int(cap), float(seconds))
        return
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--tool", required=True)
    parser.add_argument("--check", required=True, help="tavrocheck")
    parser.add_argument("--direct", required=True, help="tavro_bench_direct_staging")
    parser.add_argument("--io-floor", required=True, help="tavro_bench_io_floor")
    parser.add_argument("--dir", default=os.environ.get("TAVRO_BENCH_DIR", "/tmp/tavro-bench"))
    parser.add_argument("--work", default=os.environ.get("TAVRO_BENCH_WORK"),
                        help="where the runs' copies go (default: work below --dir); two "
                        "benches sharing the inputs need one each")
    parser.add_argument("--repeat", type=int, default=3)
    parser.add_argument("--writer-head-start", type=int, default=WRITER_HEAD_START_MIB,
                        metavar="MIB", help="writer group: MiB the other process has written, "
                        "unflushed, when a timed run starts (default %(default)s)")
    parser.add_argument("--writer-rate", type=float, default=WRITER_RATE_MIB_S, metavar="MIB_S",
                        help="writer group: MiB/s it writes during the run (default %(default)s)")
    parser.add_argument("--writer-cap", type=int, default=WRITER_CAP_MIB, metavar="MIB",
                        help="writer group: size at which its file starts over from empty "
                        "(default %(default)s)")
    parser.add_argument("--only", default=",".join(DEFAULT_GROUPS),
                        help=f"comma-separated groups of rows to run, of: {', '.join(GROUPS)} "
                        "(default: all but history)")
    args = parser.parse_args()
    if not 0 < args.writer_head_start < args.writer_cap or args.writer_rate <= 0:
        parser.error("the writer needs 0 < head start < cap and a rate above 0")
    only = set(args.only.split(","))
    if not only <= set(GROUPS):
        parser.error(f"unknown groups: {', '.join(sorted(only - set(GROUPS)))}")
    bench = Bench(args)

    rows = []
    checks = []
    informative = []
    peaks = []

    def row(name, what, m, size=None):
        peak = f"{mb(m.peak_kb):8.1f}"
        per_file = f"{m.peak_kb * 1024 / size:6.2f}x" if size else "      "
        rows.append(f"{name:<24} {what:<44} {m.seconds:8.3f} {peak} {per_file}")

    def check(name, value, limit):
        checks.append(f"{name:<58} {value:7.2f}  <= {limit:<4} {verdict(value, limit):>6}")

    def inform(name, value):
        informative.append(f"{name:<58} {value:7.2f}")

    layout_names = {"empty": "empty audio folder", "missing": "no audio folder",
                    "recordings": "with recordings"}

    def layout_rows(name, what, by_layout, size):
        for layout, m in by_layout.items():
            row(name if layout == "empty" else f"  {layout_names[layout]}",
                what if layout == "empty" else "", m, size)

    print("running the scenarios ...", file=sys.stderr, flush=True)
    replace = None
    if "replace-100k" in only:
        replace, size = bench.replace_layouts(100000)
        patch, floor, durable, checked, checked_diff = bench.replace(100000)
        again = bench.replace_again(100000)
        direct = bench.replace_direct(100000)
        layout_rows("replace-100k", f"{size / 1e6:.1f} MB file, 100000 Replace lines", replace,
                    size)
        row("  GNU patch", "the same change as a unified diff", patch)
        row("  I/O floor", "read the file once, write it twice (tee)", floor)
        row("  durable I/O floor", "the same, writes flushed to disk and renamed", durable)
        row("  tavrocheck", "the same patch checked, nothing written", checked)
        row("  tavrocheck -diff", "checked, and the preview printed", checked_diff)
        row("  run again", "the record of runs finds the set applied", again)
        row("  recordings alone", "their renames and deletes by direct calls", direct)
        for layout, m in replace.items():
            check(f"replace-100k, {layout_names[layout]}: tool / GNU patch",
                  m.seconds / patch.seconds, 0.7)
        check("replace-100k: tool / I/O floor", replace["empty"].seconds / floor.seconds, 3.0)
        inform("replace-100k: tool / durable I/O floor", replace["empty"].seconds / durable.seconds)
        check("replace-100k: tavrocheck / tool", checked.seconds / replace["empty"].seconds, 1.0)
        inform("replace-100k: run again / tool", again.seconds / replace["empty"].seconds)
        inform("replace-100k, recordings: tool / (GNU patch + alone)",
               replace["recordings"].seconds / (patch.seconds + direct.seconds))
        inform("replace-100k, recordings: (tool - empty folder) / alone",
               (replace["recordings"].seconds - replace["empty"].seconds) / direct.seconds)
        peaks += [(f"replace-100k, {layout_names[l]}", m, size) for l, m in replace.items()]
    if "replace-200k" in only:
        replace2, size = bench.replace_layouts(200000)
        layout_rows("replace-200k", "same file, 200000 Replace lines", replace2, size)
        if replace:
            for layout, m in replace2.items():
                check(f"replace, {layout_names[layout]}: double patch / patch",
                      m.seconds / replace[layout].seconds, 2.2)
        peaks += [(f"replace-200k, {layout_names[l]}", m, size) for l, m in replace2.items()]
    if "shuffled" in only:
        shuffled, size = bench.replace_layouts(100000, shuffled=True)
        layout_rows("replace-100k shuffled", "the same lines in random order", shuffled, size)
        peaks += [(f"replace-100k shuffled, {layout_names[l]}", m, size)
                  for l, m in shuffled.items()]
    mixed = None
    if "mixed" in only:
        mixed, size = bench.mixed(2000, 20000, LAYOUTS)
        layout_rows("mixed", f"{size / 1e6:.1f} MB file, 20000 mixed lines", mixed, size)
        peaks += [(f"mixed, {layout_names[l]}", m, size) for l, m in mixed.items()]
    if "mixed-scaling" in only:
        half, half_size = bench.mixed(1000, 20000)
        double, double_size = bench.mixed(4000, 20000)
        patch2, size = bench.mixed(2000, 40000)
        half, double, patch2 = half["empty"], double["empty"], patch2["empty"]
        row("mixed, half file", f"{half_size / 1e6:.1f} MB file, 20000 mixed lines", half,
            half_size)
        row("mixed, double file", f"{double_size / 1e6:.1f} MB file, 20000 mixed lines", double,
            double_size)
        row("mixed, double patch", f"{size / 1e6:.1f} MB file, 40000 mixed lines", patch2, size)
        if mixed:
            check("mixed: full file / half file", mixed["empty"].seconds / half.seconds, 2.2)
            check("mixed: double file / full file", double.seconds / mixed["empty"].seconds, 2.2)
            check("mixed: double patch / patch", patch2.seconds / mixed["empty"].seconds, 2.2)
        peaks += [("mixed, half file", half, half_size), ("mixed, double file", double, double_size),
                  ("mixed, double patch", patch2, size)]
    if "audio" in only:
        audio, direct, entries = bench.audio(50000)
        audio2, _, _ = bench.audio(100000)
        row("audio", f"{entries} map entries, 50000 recordings", audio)
        row("  direct calls", "one listing, the same file operations", direct)
        row("audio, double dir", f"{entries} map entries, 100000 recordings", audio2)
        check("audio: tool / direct calls", audio.seconds / direct.seconds, 2.0)
        check("audio: double directory / directory", audio2.seconds / audio.seconds, 2.2)
    if "many" in only:
        many, patch = bench.many(20000, LAYOUTS, gnu=True)
        many2 = bench.many(40000)[0]["empty"]
        layout_rows("many-files", "1000 patch files, 20000 game files", many, None)
        row("  GNU patch", "the same edits as one diff over the folder", patch)
        row("many-files, double dir", "1000 patch files, 40000 game files", many2)
        for layout, m in many.items():
            check(f"many-files, {layout_names[layout]}: tool / GNU patch",
                  m.seconds / patch.seconds, 1.5)
        check("many-files: double directory / directory", many2.seconds / many["empty"].seconds,
              2.2)
    for name, m, size in peaks:
        check(f"{name}: peak / file", m.peak_kb * 1024 / size, 1.5)
    storage = []
    if "history" in only:
        history = bench.history()
        kept = bench.history_storage()
        replace_file = os.path.join(bench.replace_data(100000), "game", "data", "dialogue.txt")
        size = os.path.getsize(replace_file)
        for layout, m in history.items():
            what = f"{size / 1e6:.1f} MB file, 100000 Replace lines"
            if layout == "recordings":
                what = "the same and 2000 new recordings"
            row("history" if layout == "empty" else f"history, {layout_names[layout]}",
                f"{what}: v1", m["plain"], size)
            row("  update v1 -> v2", "v2 (every line changed) in place of v1", m["update"], size)
            row("  undo", "v2 taken back: v1 applied again", m["undo"], size)
            row("  v2 on a fresh game", "v2 applied as a first set", m["plain2"], size)
            row("  read the original", "cat of the kept game file", m["read"])
        for layout, m in history.items():
            name = f"history, {layout_names[layout]}"
            # An update reads the kept original where a plain run reads the game file, and
            # the game file as well, to be sure it holds what the last set left.
            check(f"{name}: update / (v2 fresh + read)",
                  m["update"].seconds / (m["plain2"].seconds + m["read"].seconds), 1.0)
            check(f"{name}: undo / v1", m["undo"].seconds / m["plain"].seconds, 1.0)
            # The peaks differ by what the allocator happens to keep: a tenth is left for that.
            check(f"{name}: update peak / v2 fresh", m["update"].peak_kb / m["plain2"].peak_kb,
                  1.1)
            check(f"{name}: undo peak / v1", m["undo"].peak_kb / m["plain"].peak_kb, 1.1)
            sizes = kept[layout][0]
            check(f"{name}: record, {HISTORY_VERSIONS} versions / 1",
                  sizes[HISTORY_VERSIONS].blocks / sizes[1].blocks, 2.0)
        for layout, m in history.items():
            name = f"history, {layout_names[layout]}"
            inform(f"{name}: update / v2 fresh", m["update"].seconds / m["plain2"].seconds)
            inform(f"{name}: update / v2 fresh, CPU time",
                   m["update"].cpu / m["plain2"].cpu)
            inform(f"{name}: undo / v1, CPU time", m["undo"].cpu / m["plain"].cpu)
            _, first, last = kept[layout]
            inform(f"{name}: update to v{HISTORY_VERSIONS} / to v2, one run",
                   last.seconds / first.seconds)
        for layout, (sizes, _, _) in kept.items():
            for versions, used in sizes.items():
                storage.append(f"{layout_names[layout] + ', ' + str(versions):<32} "
                               f"{used.files / 1e6:10.1f} {used.blocks / 1e6:10.1f} "
                               f"{used.own / 1e6:10.1f} {used.every_name / 1e6:10.1f}")
    if "writer" in only:
        (replace_quiet, replace_writer), (many_quiet, many_writer) = bench.writer_rows()
        writing = (f"another writes {args.writer_head_start} MiB, then "
                   f"{args.writer_rate:g} MiB/s")
        row("replace-100k, quiet", "empty audio folder, in turn with the writer",
            replace_quiet)
        row("  with a writer", writing, replace_writer)
        row("many-files, quiet", "empty audio folder, in turn with the writer", many_quiet)
        row("  with a writer", writing, many_writer)
        check("replace-100k, empty audio folder: writer / quiet",
              replace_writer.seconds / replace_quiet.seconds, 1.5)
        check("many-files, empty audio folder: writer / quiet",
              many_writer.seconds / many_quiet.seconds, 1.5)

    print()
    print(f"{'scenario':<24} {'input':<44} {'time s':>8} {'peak MB':>8} {'/file':>7}")
    print("-" * 94)
    print("\n".join(rows))
    print()
    print(f"{'ratio':<58} {'value':>7}  {'target':<7} {'':>6}")
    print("-" * 82)
    print("\n".join(checks))
    print("\n".join(informative))
    print()
    if storage:
        print(f"{'.tavropatch: layout, versions':<32} {'files MB':>10} {'blocks MB':>10} "
              f"{'own MB':>10} {'no links MB':>10}")
        print("-" * 76)
        print("\n".join(storage))
        print("versions applied in turn over one game, each an update of the one before; files: "
              "the sum\nof the sizes; blocks: in use, each file once; own: of files with no name "
              "outside the\nfolder; no links: as if every name were a copy")
        print()
    print(f"median of {args.repeat} runs each; every result checked against the expected files")


if __name__ == "__main__":
    main()
