#!/usr/bin/env python3
"""Writes the players' zip package (scripts/package_windows.sh runs this after the build):

  make_windows_package.py --version 1.1 --out build/package program.exe...

The package holds the programs, README.txt and the players' batch files from packaging/windows
(patch-game.bat, list-patches.bat, undo-patch.bat), and docs/patch-format.md, all at its top
level. Text files get CR LF line ends, which every Windows editor and the command interpreter
read. Prints the package's path.
"""
import argparse
import os
import sys
import time
import zipfile

REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
# Each runs the tool one way; the player sets the game folder in it.
BATCH_FILES = ("patch-game.bat", "list-patches.bat", "undo-patch.bat")


def crlf(text):
    return text.replace("\r\n", "\n").replace("\n", "\r\n").encode("utf-8")


def read(relative):
    with open(os.path.join(REPO, relative), encoding="utf-8") as f:
        return f.read()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--version", required=True)
    parser.add_argument("--out", required=True, help="the folder the package is written to")
    parser.add_argument("programs", nargs="+", help="the .exe files")
    options = parser.parse_args()

    readme = read("packaging/windows/README.txt").replace("@VERSION@", options.version)
    texts = [("README.txt", readme)]
    texts += [(name, read("packaging/windows/" + name)) for name in BATCH_FILES]
    # The command interpreter reads a batch file in the console's code page, and an old
    # Notepad any text file in the system's: these files stay plain ASCII.
    for name, text in texts:
        if not text.isascii():
            sys.exit(f"{name} must be ASCII")
    entries = []
    for program in options.programs:
        with open(program, "rb") as f:
            entries.append((os.path.basename(program), f.read()))
    entries += [(name, crlf(text)) for name, text in texts]
    entries.append(("patch-format.md", crlf(read("docs/patch-format.md"))))

    os.makedirs(options.out, exist_ok=True)
    path = os.path.join(options.out, f"tavropatchtool-{options.version}-windows-x64.zip")
    # One time stamp for every entry; SOURCE_DATE_EPOCH makes the package reproducible.
    stamp = time.gmtime(int(os.environ.get("SOURCE_DATE_EPOCH", time.time())))[:6]
    temporary = path + ".tmp"
    with zipfile.ZipFile(temporary, "w", zipfile.ZIP_DEFLATED) as package:
        for name, content in entries:
            info = zipfile.ZipInfo(name, date_time=stamp)
            info.compress_type = zipfile.ZIP_DEFLATED
            package.writestr(info, content)
    os.replace(temporary, path)
    print(path)
    return 0


if __name__ == "__main__":
    sys.exit(main())
