"""Helpers shared by the reliability tests: sandboxes, running the tool, file trees and how two
trees differ."""
import os
import re
import shutil
import signal
import stat
import subprocess
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
FIXTURES = os.path.join(HERE, "fixtures")

# The tool's temporary files, as the platform layer names them beside their targets.
TEMPORARY_NAME = re.compile(r"\.tavro-[0-9a-f]{8}\.tmp")


def tool_command(spec):
    """--tool takes a program, or a command line (an emulator and the program) whose parts are
    separated by the ASCII unit separator, as the end-to-end runner does."""
    parts = spec.split("\x1f") if "\x1f" in spec else [spec]
    # The tool runs in a sandbox directory, so a relative path must not stay relative.
    return [os.path.abspath(p) if os.sep in p and os.path.exists(p) else p for p in parts]


def scratch_root():
    """A place for sandboxes: memory-backed where there is one, since the tool syncs every file it
    writes and the tests write thousands."""
    for candidate in ("/dev/shm", None):
        if candidate is None or (os.path.isdir(candidate) and os.access(candidate, os.W_OK)):
            return tempfile.mkdtemp(prefix="tavro-rel-", dir=candidate)


# The folder where the tool keeps its record of runs, at the top of the game folder.
RECORD_FOLDER = ".tavropatch"


def tree(root):
    """Everything below root: {relative path: bytes, None for a directory, ("link", target),
    ("special", file type) for a pipe or device}.
    Links are recorded, never followed. The tool's record of runs is left out: it is the tool's
    own, and what it holds is judged by what the next run does."""
    result = {}
    if not os.path.isdir(root):
        return result
    for dirpath, dirnames, filenames in os.walk(root):
        if dirpath == root and RECORD_FOLDER in dirnames:
            dirnames.remove(RECORD_FOLDER)
        for name in dirnames + filenames:
            path = os.path.join(dirpath, name)
            rel = os.path.relpath(path, root)
            if os.path.islink(path):
                result[rel] = ("link", os.readlink(path))
            elif os.path.isdir(path):
                result[rel] = None
            elif not os.path.isfile(path):
                # A pipe or a device: never opened, which could wait forever.
                result[rel] = ("special", stat.S_IFMT(os.lstat(path).st_mode))
            else:
                with open(path, "rb") as f:
                    result[rel] = f.read()
    return result


def short(value, limit=60):
    if isinstance(value, bytes) and len(value) > limit:
        return repr(value[:limit]) + f"... ({len(value)} bytes)"
    return repr(value)


def differences(want, got, ignore=lambda path: False):
    """Lines that say how tree got differs from tree want."""
    lines = []
    for path in sorted(set(want) | set(got)):
        if ignore(path):
            continue
        if path not in got:
            lines.append(f"missing: {path}")
        elif path not in want:
            lines.append(f"unexpected: {path} = {short(got[path])}")
        elif want[path] != got[path]:
            lines.append(f"differs: {path}: want {short(want[path])} got {short(got[path])}")
    return lines


def is_temporary(path):
    return TEMPORARY_NAME.fullmatch(os.path.basename(path)) is not None


def copy_tree(source, target):
    shutil.copytree(source, target, symlinks=True)


def run(command, cwd, env=None, timeout=300, preexec=None):
    """Runs the tool with no input (its wait for a key returns at once)."""
    full_env = dict(os.environ)
    if env:
        full_env.update(env)
    return subprocess.run(command, cwd=cwd, env=full_env, stdin=subprocess.DEVNULL,
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=timeout,
                          preexec_fn=preexec)


def killed(completed):
    return completed.returncode == -signal.SIGKILL


def exit_status(code):
    """The tool's exit code as a process status (-1 becomes 255)."""
    return code & 0xFF
