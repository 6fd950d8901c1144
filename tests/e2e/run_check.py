#!/usr/bin/env python3
"""Runs the built checker (tavrocheck) on patch sets and checks what it reports and shows.

- A table of broken patch sets: each must give exactly its diagnostics (file, line, kind) and
  exit code in the text, JSON and SARIF forms, all UTF-8, and leave the game folder as it was
  (a digest of every file before and after). Every SARIF log must validate against the SARIF
  2.1.0 JSON schema (sarif-schema-2.1.0.json beside this script).
- The preview: on the examples, on every end-to-end case the tool applies, and on game files
  with other line ends, no final line end, a byte-order mark, bytes that are not UTF-8 and names
  with blanks, and on games the tool applied another author's set to first, `patch -p1
  --binary` of the -diff output plus the recordings it lists, carried out in a copy of the game
  folder, must give exactly the files the real tool leaves.
"""
import argparse
import json
import hashlib
import os
import re
import shlex
import shutil
import subprocess
import sys
import tempfile
import urllib.parse
import urllib.request

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(os.path.dirname(HERE))
DIAGNOSTIC = re.compile(r"^(.*):(\d+):(\d+): (error|warning|note): (.*) \[([a-z0-9-]+)\]$")

GAME = {
    "data/dialogue.txt": (
        "1;1;Mira;Welcome.\r\n1;2;Mira;The ferry.\r\n1;3;Mira;Gulls.\r\n"
        "2;1;Oskar;Closed.\r\n2;2;Oskar;Come back.\r\n3;1;Lena;Shh.\r\n3;2;Lena;Top shelf.\r\n"
    ).encode(),
    "audio/1-1.wav": b"r11", "audio/1-2.wav": b"r12", "audio/1-3.wav": b"r13",
    "audio/2-1.wav": b"r21", "audio/2-2.wav": b"r22", "audio/3-1.wav": b"r31",
    "audio/3-2.wav": b"r32",
}
HEADER = "[FileToPatch]\ndialogue.txt\n2\n"


def patch_file(body, header=HEADER):
    return (header + body).encode()

# Names in other scripts than the Latin one: a patch folder, a game folder, and a game file
# in a folder of its own.
PATCH_FR = "Donn\u00e9es"
GAME_RU = "\u0418\u0433\u0440\u0430"
DATA_RU = "\u0414\u0430\u043d\u043d\u044b\u0435"
LINES_RU = "\u0440\u0435\u043f\u043b\u0438\u043a\u0438.txt"

# name, patch folder files, expected diagnostics as (file, line, column, kind, rule), exit code,
# options. "file" is the name below the patch folder ("" for the folder itself, "../G/..." for
# a file of the game). Options: "game" (False: no game folder; "missing": one that is not
# there), "game_files" (more files in the game), "absolute" (both folders given as absolute
# paths), "folders" (the names of the patch and game folders instead of P and G), "utf8_names"
# (for a form, names its output must hold as their UTF-8 bytes).
# "game_below": a folder of the game given as the game folder. "applied": patch folders (name:
# files) the player's tool applies to the game, in their order, before the check.
CASES = [
    ("clean", {"a.patch": patch_file("[Fix]\n7@x\n[Replace]\n3;2;Lena;Bottom shelf.\n"),
               "3-2.7@Add.wav": b"n"}, [], 0, {}),
    # Mistakes that change other lines than meant
    ("keywords one slip off, in another case",
     {"a.patch": patch_file("[Fix]\n7@x\n[Remove]\n2;2\n[Replce]\n3;2;Lena;x\n"
                            " [insert]\n1;3;Mira;y\n[Notes]\n")},
     # The lines below each are Remove lines: 3;2 and 1;3 go.
     [("a.patch", 8, 1, "error", "keyword-misspelt"), ("a.patch", 10, 2, "error", "keyword-misspelt"),
      ("a.patch", 12, 1, "warning", "unknown-keyword")], 1, {}),
    ("a fix keyword with two letters swapped",
     {"a.patch": patch_file("[Fix]\n7@x\n[Remove]\n2;2\n[Fxi]\n8@y\n[Replace]\n3;2;Lena;x\n"),
      "3-2.7@Add.wav": b"n"},
     # The title goes as a Remove line too short for a key; the Replace is fix 7's.
     [("a.patch", 8, 1, "error", "keyword-misspelt"), ("a.patch", 9, 1, "warning", "line-too-short")],
     1, {}),
    ("keyword with blanks inside, no section open",
     {"a.patch": patch_file("[Fix]\n7@x\n[ Remove ]\n2;2\n")},
     [("a.patch", 6, 1, "error", "keyword-misspelt")], 1, {}),
    ("key size 1 for a game file of scripts",
     {"a.patch": patch_file("[Fix]\n7@x\n[Replace]\n1;2;Mira;x\n",
                            "[FileToPatch]\ndialogue.txt\n1\n")},
     [("a.patch", 3, 1, "error", "key-size-one-for-scripts")], 1, {}),
    ("second header",
     {"a.patch": patch_file("[Fix]\n7@x\n[Remove]\n2;2\n[FileToPatch]\nother.txt\n2\n"
                            "[Fix]\n8@y\n[Remove]\n1;3\n")},
     [("a.patch", 8, 1, "error", "second-header")], 1, {}),
    ("lines before the first fix",
     {"a.patch": patch_file("[Remove]\n2;2\n  1;3\n[Fix]\n7@x\n[Remove]\n3;1\n")},
     [("a.patch", 5, 1, "error", "line-before-fix"), ("a.patch", 6, 3, "error", "line-before-fix")],
     1, {}),
    ("replace with the key alone",
     {"a.patch": patch_file("[Fix]\n7@x\n[Replace]\n3;2;\n"), "3-2.7@Add.wav": b"n"},
     [("a.patch", 7, 1, "warning", "replace-key-alone")], 0, {}),
    ("patch files saved as UTF-16",
     {"a.patch": patch_file("[Fix]\n7@x\n[Remove]\n2;2\n").decode().encode("utf-16"),
      "b.patch": patch_file("[Fix]\n7@x\n[Remove]\n2;2\n").decode().encode("utf-16-be")},
     [("a.patch", 1, 1, "warning", "patch-file-utf16"), ("a.patch", 1, 1, "error", "header-missing"),
      ("b.patch", 1, 1, "warning", "patch-file-utf16"), ("b.patch", 1, 1, "error", "header-missing")],
     1, {}),
    ("patch file with CR alone at its line ends",
     {"a.patch": patch_file("[Fix]\n7@x\n[Remove]\n2;2\n").replace(b"\n", b"\r")},
     [("a.patch", 1, 1, "warning", "patch-file-cr-line-ends"),
      ("a.patch", 1, 1, "error", "header-missing")], 1, {}),
    ("game folder given as its data folder",
     {"a.patch": patch_file("[Fix]\n7@x\n[Remove]\n2;2\n")},
     [("../G/data", 0, 1, "warning", "game-folder-without-audio")], 0, {"game_below": "data"}),
    ("comma instead of semicolon",
     {"a.patch": patch_file("[Fix]\n7@x\n[Replace]\n3,2,Lena,Bottom shelf.\n")},
     [("a.patch", 7, 2, "warning", "line-too-short")], 0, {}),
    ("replace and remove of keys no line holds",
     {"a.patch": patch_file("[Fix]\n7@x\n[Replace]\n3;9;Lena;x\n[Remove]\n  ;8;1\n")},
     [("a.patch", 7, 1, "warning", "key-not-found"), ("a.patch", 9, 4, "warning", "key-not-found")],
     0, {}),
    ("misnamed new recording",
     {"a.patch": patch_file("[Fix]\n7@x\n[Replace]\n3;2;Lena;Bottom.\n"),
      "3-2.17@Add.wav": b"n"},
     [("a.patch", 7, 1, "warning", "recording-missing"),
      ("3-2.17@Add.wav", 0, 1, "warning", "recording-unused")], 0, {}),
    ("keyword in lower case",
     {"a.patch": patch_file("[Fix]\n7@x\n[Insert]\n1;4;Mira;New.\n [remove]\n2;2\n"),
      "1-4.7@Add.wav": b"n"},
     [("a.patch", 8, 2, "error", "keyword-misspelt"),
      ("a.patch", 9, 1, "warning", "recording-missing")], 1, {}),
    ("latin-1 text",
     {"a.patch": patch_file("[Fix]\n7@x\n[Replace]\n") +
      "3;2;L\u00e9na;Caf\u00e9.\n".encode("utf-8")[:-4] + b"\xe9.\n", "3-2.7@Add.wav": b"n"},
     # "3;2;Léna;Caf" and a Latin-1 byte: twelve characters before it, thirteen bytes.
     [("a.patch", 7, 13, "warning", "not-utf8")], 0, {}),
    ("two files pasted with a byte-order mark between",
     {"a.patch": patch_file("[Fix]\n7@x\n[Replace]\n3;2;Lena;x\n") + b"\xef\xbb\xbf" +
      patch_file("[Fix]\n8@y\n[Remove]\n2;2\n"), "3-2.7@Add.wav": b"n"},
     [("a.patch", 8, 1, "warning", "byte-order-mark-inside"),
      ("a.patch", 9, 1, "warning", "line-too-short"),
      ("a.patch", 10, 1, "warning", "line-too-short")], 0, {}),
    ("blank after the game file's name",
     {"a.patch": patch_file("[Fix]\n7@x\n[Remove]\n2;2\n", "[FileToPatch]\ndialogue.txt \n2\n")},
     [("a.patch", 2, 13, "warning", "game-file-name-blanks"),
      ("a.patch", 2, 1, "error", "game-file-not-found")], 1, {}),
    ("blank before the header",
     {"a.patch": patch_file("[Fix]\n7@x\n[Remove]\n2;2\n", " [FileToPatch]\ndialogue.txt\n2\n")},
     [("a.patch", 1, 1, "warning", "header-blanks"), ("a.patch", 1, 1, "error", "header-unusable")],
     1, {}),
    ("failing lines do not stop the check",
     {"a.patch": patch_file("[Fix]\n7@x\n[Insert]\n9;1;Nobody;x\n1;7;Mira;gap\n"
                            "[Replace]\n3;5;Lena;x\n"),
      "b.patch": patch_file("[Fix]\n8@y\n[Remove]\n1;9\n")},
     [("a.patch", 7, 1, "error", "script-not-found"),
      ("a.patch", 8, 3, "error", "sequence-not-found"),
      ("a.patch", 10, 1, "warning", "key-not-found"), ("b.patch", 7, 1, "warning", "key-not-found")],
     1, {}),
    # A line that is not applied takes no recording, but its own is not one no line wants: the
    # line's error says what is wrong.
    ("the recording of a failing line",
     {"a.patch": patch_file("[Fix]\n7@x\n[Insert]\n9;1;Nobody;x\n"), "9-1.7@Add.wav": b"n"},
     [("a.patch", 7, 1, "error", "script-not-found")], 1, {}),
    ("the recordings of a patch file whose game file is not there",
     {"a.patch": patch_file("[Fix]\n7@x\n[Replace]\n3;2;Lena;x\n", "[FileToPatch]\nnone.txt\n2\n"),
      "3-2.7@Add.wav": b"n"},
     [("a.patch", 2, 1, "error", "game-file-not-found")], 1, {}),
    ("fix title without an ID",
     {"a.patch": patch_file("[Fix]\nno id\n[Remove]\n2;2\n")},
     [("a.patch", 5, 1, "error", "fix-title-malformed")], 1, {}),
    ("same key changed by three fixes",
     {"a.patch": patch_file("[Fix]\n7@x\n[Replace]\n3;2;Lena;a\n[Fix]\n8@y\n[Replace]\n"
                            "3;2;Lena;b\n3;1;Lena;c\n[Fix]\n9@z\n[Replace]\n\t3;2;Lena;d\n"),
      "3-2.7@Add.wav": b"n", "3-2.8@Add.wav": b"n", "3-1.8@Add.wav": b"n",
      "3-2.9@Add.wav": b"n"},
     [("a.patch", 11, 1, "warning", "key-changed-twice"),
      ("a.patch", 16, 2, "warning", "key-changed-twice")], 0, {}),
    ("same key changed by two patch files naming the game file differently",
     {"a.patch": patch_file("[Fix]\n7@x\n[Replace]\n3;2;Lena;a\n"),
      "b.patch": patch_file("[Fix]\n8@y\n[Replace]\n3;2;Lena;b\n",
                            "[FileToPatch]\ndata/dialogue.txt\n2\n"),
      "3-2.7@Add.wav": b"n", "3-2.8@Add.wav": b"n"},
     [("b.patch", 7, 1, "warning", "key-changed-twice")], 0, {}),
    ("looks applied already",
     {"a.patch": patch_file("[Fix]\n7@x\n[Insert]\n1;2;Mira;The ferry.\n[Replace]\n"
                            "3;1;Lena;Shh.\n"),
      "1-2.7@Add.wav": b"n", "3-1.7@Add.wav": b"n"},
     [("a.patch", 1, 1, "warning", "applied-already")], 0, {}),
    ("append of a key in use",
     {"a.patch": patch_file("[Fix]\n7@x\n[Append]\n1;1;Mira;Again.\n"), "1-1.7@Add.wav": b"n"},
     # The new recording cannot take the name the original line's recording holds: the run
     # fails in its staging.
     [("a.patch", 7, 1, "error", "recording-name-taken"),
      ("a.patch", 7, 1, "warning", "append-key-in-use")], 1, {}),
    ("new recording only in a subfolder",
     {"a.patch": patch_file("[Fix]\n7@x\n[Replace]\n3;2;Lena;x\n"),
      "voice/3-2.7@Add.wav": b"n"},
     [("a.patch", 7, 1, "error", "recording-in-subfolder")], 1, {}),
    # A set unpacked into a folder of its own keeps its recordings beside its patch files.
    ("new recording beside its patch file in a subfolder",
     {"Fix v2/a.patch": patch_file("[Fix]\n7@x\n[Replace]\n3;2;Lena;x\n"),
      "Fix v2/3-2.7@Add.wav": b"n"}, [], 0, {}),
    ("new recording in another subfolder than its patch file",
     {"Fix v2/a.patch": patch_file("[Fix]\n7@x\n[Replace]\n3;2;Lena;x\n"),
      "voice/3-2.7@Add.wav": b"n"},
     [("Fix v2/a.patch", 7, 1, "error", "recording-in-subfolder")], 1, {}),
    ("no patch files", {"readme.txt": b"x"}, [("", 0, 1, "error", "no-patch-files")], 1, {}),
    ("without a game folder: format, encoding, names",
     {"a.patch": patch_file("[Fix]\n7@x\n[Replace]\n3,2,Lena,x\n[Insert]\n1;4;Mira;y\n"),
      "1-4.8@Add.wav": b"n"},
     [("a.patch", 7, 2, "warning", "line-too-short"),
      ("a.patch", 9, 1, "warning", "recording-missing"),
      ("1-4.8@Add.wav", 0, 1, "warning", "recording-unused")],
     0, {"game": False}),
    ("names a URI must encode",
     {"Kapitel 2/d\u00e9j\u00e0 vu #1.patch": patch_file("[Fix]\n7@x\n[Replace]\n\u00e9,2,x\n"),
      "3-2%.7@Add.wav": b"n"},
     [("Kapitel 2/d\u00e9j\u00e0 vu #1.patch", 7, 2, "warning", "line-too-short"),
      ("3-2%.7@Add.wav", 0, 1, "warning", "recording-unused")], 0, {}),
    # The folders' names and a game file's reach every form as UTF-8, on Windows too.
    ("folders and files named in other scripts",
     {"a.patch": patch_file("[Fix]\n7@x\n[Replace]\n3,2,Lena,x\n[Insert]\n9;1;Nobody;x\n",
                            f"[FileToPatch]\n{LINES_RU}\n2\n")},
     [("a.patch", 7, 2, "warning", "line-too-short"),
      ("a.patch", 9, 1, "error", "script-not-found"),
      (f"../{GAME_RU}/.tavropatch/applied.txt", 0, 1, "warning", "history-unreadable")], 1,
     {"folders": (PATCH_FR, GAME_RU),
      "game_files": {f"{DATA_RU}/{LINES_RU}": b"1;1;Mira;Hello.\r\n",
                     ".tavropatch/applied.txt": b"not a record\n"},
      # Folders given relative to where the checker runs are bases that the SARIF log leaves
      # for its reader to place: there the names are those in the messages.
      "utf8_names": {"text": [PATCH_FR, GAME_RU, DATA_RU], "json": [PATCH_FR, GAME_RU, DATA_RU],
                     "sarif": [DATA_RU, LINES_RU]}}),
    ("a record of applied sets that cannot be read",
     {"a.patch": patch_file("[Fix]\n7@x\n[Replace]\n3;2;Lena;Bottom shelf.\n"),
      "3-2.7@Add.wav": b"n"},
     [("../G/.tavropatch/applied.txt", 0, 1, "warning", "history-unreadable")], 0,
     {"game_files": {".tavropatch/applied.txt": b"not a record\n"}}),
    ("a line that changes a line an applied set changed",
     {"a.patch": patch_file("[Fix]\n7@x\n[Replace]\n3;2;Lena;Bottom shelf.\n"
                            "1;2;Mira;The ferry, late.\n"),
      "3-2.7@Add.wav": b"n", "1-2.7@Add.wav": b"n"},
     # The applied set's Insert moved the shipped 1;2, which is no conflict (but the note says
     # how the keys are read); both replace 3;2.
     [("a.patch", 7, 1, "warning", "conflicts-with-applied"),
      ("a.patch", 1, 1, "note", "keys-read-as-shipped")], 0,
     {"applied": {"A": {"other.patch": patch_file("[Fix]\n3@a\n[Insert]\n1;2;Mira;Hello.\n"
                                                  "[Replace]\n3;2;Lena;Middle shelf.\n"),
                        "1-2.3@Add.wav": b"a", "3-2.3@Add.wav": b"a"}}}),
    ("folders given as absolute paths",
     {"a.patch": patch_file("[Fix]\n7@x\n[Replace]\n3,2,Lena,Bottom shelf.\n")},
     [("a.patch", 7, 2, "warning", "line-too-short")], 0, {"absolute": True}),
    ("missing game folder", {"a.patch": patch_file("")}, [], 2, {"game": "missing"}),
    # Order, renumbering and file form
    ("files named like patch files that the run passes over",
     {"a.patch": patch_file("[Fix]\n7@x\n[Replace]\n3;2;Lena;Bottom shelf.\n"),
      "3-2.7@Add.wav": b"n", "fix.patch.txt": b"x", "sub/fix.PATCH": b"x", "Fix.Patch": b"x",
      "fix.pacth": b"x", "fix.patch~": b"x", "fix.batch": b"x", "readme.txt": b"x"},
     [("fix.patch.txt", 1, 1, "warning", "patch-file-not-picked"),
      ("sub/fix.PATCH", 1, 1, "warning", "patch-file-not-picked"),
      ("Fix.Patch", 1, 1, "warning", "patch-file-not-picked"),
      ("fix.pacth", 1, 1, "warning", "patch-file-not-picked")], 0, {}),
    ("only a patch file in upper case",
     {"fixes.PATCH": b"x"},
     [("", 0, 1, "error", "no-patch-files"),
      ("fixes.PATCH", 1, 1, "warning", "patch-file-not-picked")], 1, {}),
    ("patch10 applied before patch2, both changing one game file",
     {"patch1.patch": patch_file("[Fix]\n7@x\n[Replace]\n3;2;Lena;a\n"),
      "patch2.patch": patch_file("[Fix]\n8@y\n[Replace]\n3;1;Lena;b\n"),
      "patch10.patch": patch_file("[Fix]\n9@z\n[Replace]\n2;1;Oskar;c\n"),
      "3-2.7@Add.wav": b"n", "3-1.8@Add.wav": b"n", "2-1.9@Add.wav": b"n"},
     [("patch10.patch", 1, 1, "warning", "patch-file-order")], 0, {}),
    ("patch10 before patch2 without a game folder",
     {"patch2.patch": patch_file("[Fix]\n8@y\n[Replace]\n3;1;Lena;b\n"),
      "patch10.patch": patch_file("[Fix]\n9@z\n[Replace]\n2;1;Oskar;c\n",
                                  "[FileToPatch]\ndata/dialogue.txt\n2\n"),
      "3-1.8@Add.wav": b"n", "2-1.9@Add.wav": b"n"},
     [("patch10.patch", 1, 1, "warning", "patch-file-order")], 0, {"game": False}),
    ("patch10 before patch2 on game files of their own",
     {"patch2.patch": patch_file("[Fix]\n8@y\n[Replace]\n3;1;Lena;b\n"),
      "patch10.patch": patch_file("[Fix]\n9@z\n[Replace]\nrope;3\n",
                                  "[FileToPatch]\nitems.txt\n1\n"),
      "3-1.8@Add.wav": b"n"},
     [], 0, {"game_files": {"data/items.txt": b"rope;2\r\n"}}),
    ("keys an earlier Insert or Remove renumbered",
     {"a.patch": patch_file("[Fix]\n7@x\n[Remove]\n1;1\n[Insert]\n2;1;Oskar;First.\n"
                            "[Replace]\n2;2;Oskar;Again.\n"),
      "b.patch": patch_file("[Fix]\n8@y\n[Replace]\n1;2;Mira;New.\n[Insert]\n"
                            "1;3;Mira;In.\n1;4;Mira;Block.\n[Fix]\n9@z\n[Remove]\n3;1\n"
                            "[Insert]\n3;1;Lena;Swapped.\n"),
      "2-1.7@Add.wav": b"n", "2-2.7@Add.wav": b"n", "1-2.8@Add.wav": b"n",
      "1-3.8@Add.wav": b"n", "1-4.8@Add.wav": b"n", "3-1.9@Add.wav": b"n"},
     # A Remove and an Insert at one key leave the lines after it where they were, and an
     # Insert after a line the set inserted continues a block: neither is told.
     [("a.patch", 11, 1, "warning", "key-renumbered"),
      ("b.patch", 7, 1, "warning", "key-renumbered"),
      ("b.patch", 9, 1, "warning", "key-renumbered")], 0, {}),
    ("game files the run rewrites in another form",
     {"a.patch": patch_file("[Fix]\n7@x\n[Replace]\nrope;3\n",
                            "[FileToPatch]\nitems.txt\n1\n"),
      "b.patch": patch_file("[Fix]\n8@y\n[Replace]\nlamp;4\n",
                            "[FileToPatch]\nprices.txt\n1\n"),
      "c.patch": patch_file("[Fix]\n9@z\n[Replace]\nlamp;5\n",
                            "[FileToPatch]\ndata/items.txt\n1\n")},
     # Told once for each file, at the first patch file that names it.
     [("a.patch", 2, 1, "warning", "game-file-reencoded"),
      ("b.patch", 2, 1, "warning", "game-file-reencoded")], 0,
     {"game_files": {"data/items.txt": b"rope;2\nlamp;1\r\n",
                     "data/prices.txt": b"\xef\xbb\xbfrope;2\r\nlamp;1"}}),
]


# The mistakes that would make the player's run change other lines than their author meant, each
# in a patch set of its own, with where it is: the run refuses each set before it changes
# anything and names the mistake at that line as the checker does.
REFUSED = [
    ("a keyword one letter off",
     patch_file("[Fix]\n7@x\n[Remove]\n2;2\n[Replce]\n3;2;Lena;x\n"), 8, "keyword-misspelt"),
    ("a keyword in lower case",
     patch_file("[Fix]\n7@x\n[Remove]\n2;2\n[insert]\n1;4;Mira;y\n"), 8, "keyword-misspelt"),
    ("a keyword with blanks inside", patch_file("[Fix]\n7@x\n[ Remove ]\n2;2\n"), 6,
     "keyword-misspelt"),
    ("a fix keyword with two letters swapped",
     patch_file("[Fix]\n7@x\n[Remove]\n2;2\n[Fxi]\n8@y\n[Replace]\n3;2;Lena;x\n"), 8,
     "keyword-misspelt"),
    ("a second header",
     patch_file("[Fix]\n7@x\n[Remove]\n2;2\n[FileToPatch]\nother.txt\n2\n[Fix]\n8@y\n"
                "[Remove]\n1;3\n"), 8, "second-header"),
    ("lines before the first fix", patch_file("[Remove]\n2;2\n[Fix]\n7@x\n[Remove]\n3;1\n"), 5,
     "line-before-fix"),
    ("a key size of 1 for a game file of scripts",
     patch_file("[Fix]\n7@x\n[Replace]\n1;Mira;x\n", "[FileToPatch]\ndialogue.txt\n1\n"), 3,
     "key-size-one-for-scripts"),
]
REFUSAL = re.compile(r"^!! (.*):(\d+): (.*) \[([a-z0-9-]+)\]$")


def check_refusal(checker, tool, patch, line, rule, options):
    """The player's run refuses the set, naming the mistakes the checker names of the rules it
    says the run refuses (file, line, text and rule), and changes nothing."""
    problems = []
    with tempfile.TemporaryDirectory(prefix="tavro-refused-") as scratch:
        write_tree(os.path.join(scratch, "G"), GAME)
        write_tree(os.path.join(scratch, "P"), {"a.patch": patch})
        before = digest(scratch)
        sarif = json.loads(run(checker + ["-patchDir", "P", "-gameDir", "G", "-format", "sarif"],
                               scratch).stdout)
        refused = {r["id"] for r in sarif["runs"][0]["tool"]["driver"]["rules"]
                   if r["fullDescription"]["text"].endswith(
                       " The player's run refuses the set before it changes anything.")}
        text = run(checker + ["-patchDir", "P", "-gameDir", "G"], scratch).stdout.decode("utf-8")
        checked = []
        for found in map(DIAGNOSTIC.match, text.splitlines()):
            if found and found.group(6) in refused:
                checked.append((native_names(found.group(1), options), int(found.group(2)),
                                found.group(5), found.group(6)))
        if ("P/a.patch", line, rule) not in [(f, n, r) for f, n, _, r in checked]:
            problems.append(f"the checker does not name {rule} at line {line}:\n{text}")
        done = run(tool + ["-patchDir", "P", "-gameDir", "G"], scratch)
        out = done.stdout.decode("utf-8", "replace")
        told = [(native_names(m.group(1), options), int(m.group(2)), m.group(3), m.group(4))
                for m in map(REFUSAL.match, out.splitlines()) if m]
        if done.returncode != 0xFF:
            problems.append(f"the run exited {done.returncode}, want -1")
        if told != checked:
            problems.append(f"the run told {told}, the checker {checked}")
        if not out.rstrip("\r\n").endswith("!! The patch couldn't be applied to your system!"):
            problems.append("the run does not end as a failed run")
        if digest(scratch) != before:
            problems.append("the run changed a file")
        if problems:
            problems.append("the run's output:\n" + out)
    return problems


def write_tree(root, files):
    for relative, data in files.items():
        path = os.path.join(root, *relative.split("/"))
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)


def digest(root):
    h = hashlib.sha256()
    for dirpath, dirnames, filenames in sorted(os.walk(root)):
        dirnames.sort()
        for name in sorted(filenames):
            path = os.path.join(dirpath, name)
            h.update(os.path.relpath(path, root).encode() + b"\0")
            with open(path, "rb") as f:
                h.update(f.read() + b"\0")
    return h.hexdigest()


def tree(root):
    """Every file below root with its bytes; the player's tool's record of runs, which the
    checker does not predict, is left out."""
    result = {}
    for dirpath, dirnames, filenames in os.walk(root):
        if dirpath == root and ".tavropatch" in dirnames:
            dirnames.remove(".tavropatch")
        for name in filenames:
            path = os.path.join(dirpath, name)
            with open(path, "rb") as f:
                result[os.path.relpath(path, root).replace(os.sep, "/")] = f.read()
    return result


def run(command, cwd):
    return subprocess.run(command, cwd=cwd, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, timeout=300)


def native_names(text, options):
    """A path the program printed, with "/" between folders (the Windows program prints "\\")."""
    return text.replace("\\", "/") if options.windows else text


def relative_to(path, folder):
    """path (as the checker printed it) below folder, with "/"; "" for the folder itself."""
    relative = os.path.relpath(path, folder)
    return "" if relative == "." else relative.replace(os.sep, "/")


def check_case(checker, name, files, expected, exit_code, options, runner, validator):
    problems = []
    with tempfile.TemporaryDirectory(prefix="tavro-check-") as scratch:
        patch_name, game_name = options.get("folders", ("P", "G"))
        write_tree(os.path.join(scratch, game_name), dict(GAME, **options.get("game_files", {})))
        write_tree(os.path.join(scratch, patch_name), files)
        for folder, applied in options.get("applied", {}).items():
            write_tree(os.path.join(scratch, folder), applied)
            done = run(runner.tool_command + ["-patchDir", folder, "-gameDir", game_name], scratch)
            if done.returncode != 0:
                return [f"the tool did not apply {folder}:\n" +
                        done.stdout.decode("utf-8", "replace")]
        before = digest(scratch)
        root = scratch if options.get("absolute") else ""
        patch_folder = os.path.join(root, patch_name)
        game_folder = os.path.join(root, game_name)
        if "game_below" in options:
            game_folder = os.path.join(game_folder, options["game_below"])
        args = checker + ["-patchDir", patch_folder]
        game = options.get("game", True)
        if game == "missing":
            args += ["-gameDir", "nowhere"]
        elif game:
            args += ["-gameDir", game_folder]
        outputs = {}
        for form in ("text", "json", "sarif"):
            done = run(args + ([] if form == "text" else ["-format", form]), scratch)
            outputs[form] = done.stdout
            if done.returncode != exit_code:
                problems.append(f"{form}: exit {done.returncode}, want {exit_code}")
            if done.stderr:
                problems.append(f"{form}: wrote to standard error")
        for form, names in options.get("utf8_names", {}).items():
            problems += [f"{form}: {name} is not in the output as UTF-8" for name in names
                         if name.encode("utf-8") not in outputs[form]]
        # Every form is UTF-8, whatever the names and lines hold.
        try:
            out = outputs["text"].decode("utf-8")
        except UnicodeDecodeError:
            problems.append("the text form is not UTF-8")
            out = outputs["text"].decode("utf-8", "replace")

        findings = []  # as the text form gives them, in its order
        for line in out.splitlines():
            m = DIAGNOSTIC.match(line)
            if m:
                findings.append({"file": native_names(m.group(1), runner), "line": int(m.group(2)),
                                 "column": int(m.group(3)), "kind": m.group(4),
                                 "text": m.group(5), "rule": m.group(6)})
        got = [(relative_to(f["file"], patch_folder), f["line"], f["column"], f["kind"], f["rule"])
               for f in findings]
        if sorted(got) != sorted(expected):
            problems.append(f"diagnostics {sorted(got)}, want {sorted(expected)}")
        if exit_code != 2:
            errors = sum(1 for d in got if d[3] == "error")
            summary = f"{errors} error{'' if errors == 1 else 's'}, "
            if not out.splitlines() or not out.splitlines()[-1].startswith(summary):
                problems.append("summary line missing or wrong")
            if len(out.splitlines()) != len(findings) + 1:
                problems.append("a line that is neither a finding nor the summary")
        problems += check_json(outputs["json"], findings, exit_code, runner)
        problems += check_sarif_output(outputs["sarif"], findings, exit_code, patch_folder,
                                       game_folder, runner, validator,
                                       options.get("absolute", False))
        if digest(scratch) != before:
            problems.append("the checker changed a file")
        if problems:
            problems.append("output:\n" + out)
    return problems


def check_json(output, findings, exit_code, runner):
    """The JSON form holds the text form's findings, field for field and in its order."""
    try:
        report = json.loads(output.decode("utf-8"))
    except (UnicodeDecodeError, ValueError) as e:
        return [f"json: not a JSON document: {e}"]
    problems = []
    if not isinstance(report, dict) or not isinstance(report.get("findings"), list):
        return ["json: no list of findings"]
    got = [dict(f, file=native_names(f.get("file", ""), runner)) for f in report["findings"]]
    if got != findings:
        problems.append(f"json: findings {got}, want those of the text form {findings}")
    errors = sum(1 for f in findings if f["kind"] == "error")
    warnings = sum(1 for f in findings if f["kind"] == "warning")
    if (report.get("errors"), report.get("warnings")) != (errors, warnings):
        problems.append("json: wrong counts")
    if (exit_code == 2) != ("failure" in report):
        problems.append("json: 'failure' present or missing")
    return problems


URI_REFERENCE = re.compile(r"^(?:[A-Za-z0-9\-._~:/?#\[\]@!$&'()*+,;=]|%[0-9A-Fa-f]{2})*$")
URI_SCHEME = re.compile(r"^[A-Za-z][A-Za-z0-9+.\-]*:")


def uri_problems(log):
    """What the schema leaves unchecked in the log's URIs. It names their formats, which
    jsonschema checks only where an optional library is installed; and a reader needs more: a
    relative reference whose first segment does not read as a scheme, a base that is an
    absolute URI ending in "/"."""
    problems = []

    def check(value, kind, where):
        if not isinstance(value, str) or not URI_REFERENCE.match(value):
            problems.append(f"{where}: not a URI reference: {value!r}")
        elif kind == "reference" and not URI_SCHEME.match(value) and ":" in value.split("/")[0]:
            problems.append(f"{where}: a relative reference whose first segment reads as a scheme")
        elif kind != "reference" and not URI_SCHEME.match(value):
            problems.append(f"{where}: not an absolute URI: {value!r}")
        elif kind == "folder" and not value.endswith("/"):
            problems.append(f"{where}: a base URI must end with '/'")

    check(log.get("$schema"), "absolute", "$schema")
    for run_ in log["runs"]:
        for base, location in run_.get("originalUriBaseIds", {}).items():
            check(location.get("uri"), "folder", f"originalUriBaseIds.{base}")
        for i, result in enumerate(run_.get("results", [])):
            for location in result.get("locations", []):
                artifact = location.get("physicalLocation", {}).get("artifactLocation", {})
                if "uri" in artifact:
                    check(artifact["uri"], "reference", f"results[{i}]")
    return problems


def check_sarif_output(output, findings, exit_code, patch_folder, game_folder, runner, validator,
                       absolute):
    """The SARIF log: the schema's structure, then the text form's findings, each at its place."""
    try:
        log = json.loads(output.decode("utf-8"))
    except (UnicodeDecodeError, ValueError) as e:
        return [f"sarif: not a JSON document: {e}"]
    # A message quotes the value it refuses, which may be the whole list of rules.
    problems = [f"sarif: schema: {'/'.join(map(str, e.absolute_path))}: {e.message[:300]}"
                for e in validator.iter_errors(log)]
    if problems:
        return problems
    problems = ["sarif: " + p for p in uri_problems(log) + code_scanning_problems(log)]
    if len(log["runs"]) != 1:
        return ["sarif: not one run"]
    run_ = log["runs"][0]
    rules = run_["tool"]["driver"].get("rules", [])
    invocation = run_.get("invocations", [{}])[0]
    if invocation.get("executionSuccessful") != (exit_code != 2):
        problems.append("sarif: executionSuccessful does not match the exit code")
    results = run_.get("results")
    if not isinstance(results, list):
        return problems + ["sarif: a log of a check needs results, empty or not"]
    if len(results) != len(findings):
        return problems + [f"sarif: {len(results)} results for {len(findings)} findings"]
    bases = run_.get("originalUriBaseIds", {})
    if absolute and set(bases) != {"PATCHDIR", "GAMEDIR"}:
        problems.append("sarif: absolute folders, but not both bases given")
    if not absolute and bases:
        problems.append("sarif: relative folders given as bases")
    for result, finding in zip(results, findings):
        where = f"sarif: {finding['file']}:{finding['line']}"
        index = result.get("ruleIndex", -1)
        if not 0 <= index < len(rules) or rules[index]["id"] != result.get("ruleId"):
            problems.append(f"{where}: ruleIndex does not name ruleId")
        rule = next((r for r in rules if r["id"] == result.get("ruleId")), None)
        if rule is None or rule["defaultConfiguration"]["level"] != result.get("level"):
            problems.append(f"{where}: the level is not its rule's")
        if (result.get("ruleId"), result.get("level"), result["message"]["text"]) != \
                (finding["rule"], finding["kind"], finding["text"]):
            problems.append(f"{where}: rule, level or message differ from the text form")
        location = result["locations"][0]["physicalLocation"]
        artifact = location["artifactLocation"]
        base = artifact.get("uriBaseId")
        relative = urllib.parse.unquote(artifact["uri"])
        relative = "" if relative == "./" else relative
        if base == "PATCHDIR":
            named = os.path.join(patch_folder, relative)
        elif base == "GAMEDIR":
            named = os.path.join(game_folder, relative)
        else:
            named = relative
        if relative_to(named, patch_folder) != relative_to(finding["file"], patch_folder):
            problems.append(f"{where}: the URI {artifact['uri']} ({base}) names another file")
        if base in bases:
            # A reader with the base's URI gets the file's own.
            path = urllib.request.url2pathname(urllib.parse.urlparse(
                urllib.parse.urljoin(bases[base]["uri"], artifact["uri"])).path)
            if os.path.normpath(path) != os.path.normpath(finding["file"]):
                problems.append(f"{where}: {path} through the base, not {finding['file']}")
        region = location.get("region")
        if finding["line"] == 0:
            # A file as a whole is shown at its first line, the whole of it.
            if region != {"startLine": 1}:
                problems.append(f"{where}: a file as a whole with region {region}")
        elif region != {"startLine": finding["line"], "startColumn": finding["column"]}:
            problems.append(f"{where}: region {region}")
    return problems


# What code-scanning services take of a SARIF log: the rules the SARIF SDK's validator gives for
# GitHub Advanced Security ingestion (its GH rules, with their default limits for GH1004).
SARIF_LIMITS = {"runs": 5, "rules": 1000, "results": 1000, "locations": 10, "codeFlows": 100,
                "threadFlowLocations": 100}


def code_scanning_problems(log):
    """Where the log breaks a rule of code-scanning ingestion; each problem names its rule."""
    problems = []

    def blank(value):
        return not isinstance(value, str) or not value.strip()

    if not str(log.get("$schema", "")).endswith("sarif-schema-2.1.0.json"):
        problems.append("GH1011: $schema does not name the final 2.1.0 schema")
    if log.get("version") != "2.1.0":
        problems.append("GH1013: version is not 2.1.0")
    runs = log.get("runs")
    if not isinstance(runs, list) or not runs:
        return problems + ["GH1013: no runs"]
    if len(runs) > SARIF_LIMITS["runs"]:
        problems.append(f"GH1004: {len(runs)} runs")
    for r, run_ in enumerate(runs):
        driver = run_.get("tool", {}).get("driver")
        if not isinstance(driver, dict) or blank(driver.get("name")):
            problems.append(f"GH1018: runs[{r}] has no tool.driver.name")
            driver = {}
        rules = driver.get("rules")
        if not isinstance(rules, list):
            problems.append(f"GH1018: runs[{r}] has no tool.driver.rules")
            rules = []
        if len(rules) > SARIF_LIMITS["rules"]:
            problems.append(f"GH1004: runs[{r}] has {len(rules)} rules")
        for i, rule in enumerate(rules):
            for member in ("shortDescription", "fullDescription", "help"):
                if blank(rule.get(member, {}).get("text")):
                    problems.append(f"GH2012: rules[{i}] ({rule.get('id')}) has no {member}.text")
        results = run_.get("results")
        if not isinstance(results, list):
            problems.append(f"GH1014: runs[{r}] has no results")
            continue
        if len(results) > SARIF_LIMITS["results"]:
            problems.append(f"GH1004: runs[{r}] has {len(results)} results")
        for i, result in enumerate(results):
            where = f"runs[{r}].results[{i}]"
            if blank(result.get("message", {}).get("text")):
                problems.append(f"GH1007: {where} has no message.text")
            locations = result.get("locations")
            if not isinstance(locations, list) or not locations:
                problems.append(f"GH1001: {where} has no locations")
                continue
            if len(locations) > SARIF_LIMITS["locations"]:
                problems.append(f"GH1004: {where} has {len(locations)} locations")
            if len(result.get("codeFlows", [])) > SARIF_LIMITS["codeFlows"]:
                problems.append(f"GH1004: {where} has too many code flows")
            for flow in result.get("codeFlows", []):
                for thread in flow.get("threadFlows", []):
                    steps = thread.get("locations", [])
                    if len(steps) > SARIF_LIMITS["threadFlowLocations"]:
                        problems.append(f"GH1004: {where} has a thread flow of {len(steps)}")
                    if any("index" in step for step in steps):
                        problems.append(f"GH1002: {where} refers to run.threadFlowLocations")
            for j, location in enumerate(locations + result.get("relatedLocations", [])):
                physical = location.get("physicalLocation")
                artifact = (physical or {}).get("artifactLocation", {})
                uri = artifact.get("uri")
                if not isinstance(uri, str):
                    problems.append(f"GH1001: {where} location {j} has no artifact URI")
                    continue
                # Relative to a base the log names: no scheme, no absolute path (GH1005, GH1006).
                if URI_SCHEME.match(uri) or uri.startswith("/") or blank(artifact.get("uriBaseId")):
                    problems.append(f"GH1005: {where} location {j}: {uri!r} is not relative to a "
                                    f"base id")
                region = physical.get("region")
                if not isinstance(region, dict) or not isinstance(region.get("startLine"), int) \
                        or region["startLine"] < 1:
                    problems.append(f"GH1003: {where} location {j} has no region.startLine")
    return problems


def docs_text():
    with open(os.path.join(REPO, "docs", "patch-format.md"), encoding="utf-8") as f:
        return f.read()


def docs_rules_and_pattern():
    """The rule IDs the authors' guide lists, each with the heading of its table, and the
    pattern it gives editors."""
    rules = []
    heading = ""
    for line in docs_text().splitlines():
        if line.startswith("#"):
            heading = line.lstrip("#").strip()
        elif m := re.match(r"^\| `([a-z0-9-]+)` \|", line):
            rules.append((m.group(1), heading))
    patterns = [line for line in docs_text().splitlines()
                if line.startswith("^(") and line.endswith("$")]
    return rules, patterns


def check_docs(checker, validator):
    """The guide lists every rule the checker has, once, under a heading that gives its kind
    and what the player's run does with it as the checker says it, and gives editors the
    pattern the tests read the text form with."""
    problems = []
    listed, patterns = docs_rules_and_pattern()
    ids = [rule for rule, _ in listed]
    with tempfile.TemporaryDirectory(prefix="tavro-rules-") as scratch:
        write_tree(os.path.join(scratch, "P"), {"a.patch": patch_file("")})
        done = run(checker + ["-patchDir", "P", "-format", "sarif"], scratch)
        log = json.loads(done.stdout)
    problems += [f"schema: {e.message[:300]}" for e in validator.iter_errors(log)]
    problems += code_scanning_problems(log)
    rules = {r["id"]: r for r in log["runs"][0]["tool"]["driver"]["rules"]}
    if sorted(ids) != sorted(rules) or len(set(ids)) != len(ids):
        problems.append(f"the guide lists {sorted(ids)}, the checker has {sorted(rules)}")
    for rule_id, heading in listed:
        m = re.match(r"^(Errors|Warnings|Notes): (.*)$", heading)
        rule = rules.get(rule_id)
        if not m or rule is None:
            problems.append(f"{rule_id}: under the heading {heading!r}")
            continue
        kind = {"Errors": "error", "Warnings": "warning", "Notes": "note"}[m.group(1)]
        if rule["defaultConfiguration"]["level"] != kind:
            problems.append(f"{rule_id}: a {rule['defaultConfiguration']['level']} listed as "
                            f"{m.group(1)}")
        # The checker says what the player's run does in the rule's full description.
        does = m.group(2)[0].upper() + m.group(2)[1:] + "."
        if not rule["fullDescription"]["text"].endswith(" " + does):
            problems.append(f"{rule_id}: the guide says {does!r}, the checker "
                            f"{rule['fullDescription']['text']!r}")
    if patterns != [DIAGNOSTIC.pattern]:
        problems.append(f"the guide's pattern {patterns}, the tests' {DIAGNOSTIC.pattern}")
    return problems


def ci_example_commands():
    """The commands of the run steps of the workflow the guide gives for CI ("In CI")."""
    text = docs_text()
    section = text[text.index("### In CI"):]
    section = section[:section.index("\n### ", 1)]
    block = re.search(r"```yaml\n(.*?)```", section, re.S)
    return re.findall(r"^\s*run: (.*)$", block.group(1), re.M) if block else []


def check_ci_example(checker, validator):
    """The guide's CI workflow, its run steps as the build server runs them (bash -e) with the
    real checker: with -warningsAsErrors, as the guide gives it, it fails on a warning, and
    passes without the switch; an error fails it either way; the log it writes is one that code
    scanning takes."""
    commands = ci_example_commands()
    if len(commands) != 1 or " -warningsAsErrors" not in commands[0]:
        return [f"the guide's workflow runs {commands}, not one check with -warningsAsErrors"]
    strict = commands[0]
    plain = strict.replace(" -warningsAsErrors", "")
    sets = [  # name, patch folder, exit status with the switch, without it, findings
        ("a clean set", {"a.patch": patch_file("[Fix]\n7@x\n[Remove]\n2;2\n")}, 0, 0, 0),
        ("a set with a warning", {"a.patch": patch_file("[Fix]\n7@x\n[Remove]\n2,2\n")}, 1, 0,
         1),
        ("a set with an error", {"a.patch": patch_file("[Fix]\n7@x\n[Insert]\n9;1;x\n")}, 1, 1,
         1),
    ]
    problems = []
    with tempfile.TemporaryDirectory(prefix="tavro-ci-") as scratch:
        # The checker on the build machine's PATH, as the workflow expects it.
        tools = os.path.join(scratch, "bin")
        os.makedirs(tools)
        with open(os.path.join(tools, "tavrocheck"), "w", encoding="utf-8") as f:
            f.write("#!/bin/sh\nexec " + " ".join(map(shlex.quote, checker)) + ' "$@"\n')
        os.chmod(os.path.join(tools, "tavrocheck"), 0o755)
        env = dict(os.environ, PATH=tools + os.pathsep + os.environ.get("PATH", ""))
        for index, (name, files, with_switch, without, count) in enumerate(sets):
            work = os.path.join(scratch, f"repository{index}")
            write_tree(os.path.join(work, "game"), GAME)
            write_tree(os.path.join(work, "patch"), files)
            for command, want in ((strict, with_switch), (plain, without)):
                where = f"{name}, {command!r}"
                done = subprocess.run(["bash", "-e", "-c", command], cwd=work, env=env,
                                      stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                      stderr=subprocess.PIPE, timeout=300)
                if done.returncode != want:
                    problems.append(f"{where}: exit {done.returncode}, want {want}: "
                                    f"{done.stderr.decode('utf-8', 'replace')}")
                try:
                    with open(os.path.join(work, "tavrocheck.sarif"), encoding="utf-8") as f:
                        log = json.load(f)
                except (OSError, ValueError) as e:
                    problems.append(f"{where}: no log: {e}")
                    continue
                problems += [f"{where}: schema: {e.message[:300]}"
                             for e in validator.iter_errors(log)]
                problems += [f"{where}: {p}" for p in code_scanning_problems(log)]
                if len(log["runs"][0].get("results", [])) != count:
                    problems.append(f"{where}: {len(log['runs'][0]['results'])} results, want "
                                    f"{count}")
    return problems


def check_results_limit(checker, validator):
    """A check with more findings than code scanning takes in one run: the log holds as many as
    it takes, the errors among them, and says how many it left out; the text form has all."""
    lines = "".join(f"3,{n},Lena,x\n" for n in range(1, 1101))
    files = {"a.patch": patch_file("[Fix]\n7@x\n[Replace]\n" + lines + "[Insert]\n9;1;x\n")}
    problems = []
    with tempfile.TemporaryDirectory(prefix="tavro-limit-") as scratch:
        write_tree(os.path.join(scratch, "G"), GAME)
        write_tree(os.path.join(scratch, "P"), files)
        args = checker + ["-patchDir", "P", "-gameDir", "G"]
        text = run(args, scratch).stdout.decode("utf-8")
        if not text.splitlines()[-1] == "1 error, 1100 warnings":
            problems.append(f"text form: {text.splitlines()[-1]}")
        log = json.loads(run(args + ["-format", "sarif"], scratch).stdout)
    problems += [f"schema: {e.message[:300]}" for e in validator.iter_errors(log)]
    problems += code_scanning_problems(log)
    results = log["runs"][0]["results"]
    if len(results) != SARIF_LIMITS["results"]:
        problems.append(f"{len(results)} results, want {SARIF_LIMITS['results']}")
    if [r["ruleId"] for r in results if r["level"] == "error"] != ["script-not-found"]:
        problems.append("the error is not among the results")
    lines_told = [r["locations"][0]["physicalLocation"]["region"]["startLine"] for r in results]
    if lines_told != sorted(lines_told):
        problems.append("the results are not in the order of their lines")
    notes = log["runs"][0]["invocations"][0].get("toolExecutionNotifications", [])
    if len(notes) != 1 or not notes[0]["message"]["text"].startswith("101 of the 1101 findings "):
        problems.append(f"no note of the findings left out: {notes}")
    if log["runs"][0]["invocations"][0].get("executionSuccessful") is not True:
        problems.append("a check with its findings cut is still a check that ran to its end")
    return problems


def sarif_schema_validator(path):
    """A validator of the SARIF 2.1.0 JSON schema. The file is the OASIS document as the OASIS
    SARIF technical committee publishes it (https://docs.oasis-open.org/sarif/sarif/v2.1.0/
    errata01/os/schemas/sarif-schema-2.1.0.json, its "id"), kept unchanged: copyright OASIS Open,
    distributed under the OASIS IPR Policy. None when jsonschema is not installed."""
    try:
        import jsonschema
    except ImportError:
        # The package the tests install is the system's: a Python of another installation runs
        # this script where CMake found that one first.
        sys.path.append("/usr/lib/python3/dist-packages")
        try:
            import jsonschema
        except ImportError:
            return None
    with open(path, encoding="utf-8") as f:
        schema = json.load(f)
    jsonschema.Draft4Validator.check_schema(schema)
    # The formats (uri, uri-reference) are checked where jsonschema has the library for them.
    validator = jsonschema.Draft4Validator(schema, format_checker=jsonschema.FormatChecker())
    # A validator that passed everything would pass the checker's logs too.
    if validator.is_valid({"version": "2.1.0", "runs": [{"tool": {"driver": {}}}]}):
        raise ValueError(f"{path} accepts a tool without a name")
    return validator


def apply_recordings(section, game, patch):
    """Carries out the recordings part of a preview: every name as it was before the run."""
    reads = {}
    actions = []
    for line in section:
        if m := re.match(r"^new (.*) from (.*) in the patch folder$", line):
            actions.append(("write", m.group(1), os.path.join(patch, m.group(2))))
        elif m := re.match(r"^(rename|copy) (.*) to (.*)$", line):
            actions.append(("write", m.group(3), os.path.join(game, m.group(2))))
            if m.group(1) == "rename":
                actions.append(("remove", m.group(2), None))
        elif m := re.match(r"^delete (.*)$", line):
            actions.append(("remove", m.group(1), None))
        else:
            raise ValueError("not a recordings line: " + line)
    for kind, _, source in actions:
        if kind == "write" and source not in reads:
            with open(source, "rb") as f:
                reads[source] = f.read()
    written = {target for kind, target, _ in actions if kind == "write"}
    for kind, target, _ in actions:
        if kind == "remove" and target not in written:
            os.remove(os.path.join(game, target))
    for kind, target, source in actions:
        if kind == "write":
            with open(os.path.join(game, target), "wb") as f:
                f.write(reads[source])


def check_preview(checker, tool, options, name, game_source, patch_source):
    problems = []
    with tempfile.TemporaryDirectory(prefix="tavro-preview-") as scratch:
        for copy in ("G", "R"):
            shutil.copytree(game_source, os.path.join(scratch, copy), symlinks=True)
        shutil.copytree(patch_source, os.path.join(scratch, "P"), symlinks=True)
        before = digest(os.path.join(scratch, "G"))
        done = run(checker + ["-patchDir", "P", "-gameDir", "G", "-diff"], scratch)
        if done.returncode != 0:
            return [f"checker exit {done.returncode}:\n" + done.stdout.decode("utf-8", "replace")]
        if digest(os.path.join(scratch, "G")) != before:
            problems.append("the checker changed the game folder")
        real = run(tool + ["-patchDir", "P", "-gameDir", "R"], scratch)
        if real.returncode != 0:
            return [f"the tool failed on {name}"]
        out = done.stdout
        marker = b"== recordings and other files"
        diff, _, rest = out.partition(marker)
        section = [native_names(line, options) for line in rest.decode().splitlines()[1:]
                   if not DIAGNOSTIC.match(line) and not re.match(r"^\d+ errors?, ", line)]
        if diff.strip(b"\n").startswith(b"---") or b"\n--- " in diff:
            applied = subprocess.run([options.patch, "-p1", "--binary", "-s", "-N"],
                                     cwd=os.path.join(scratch, "G"), input=diff,
                                     stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
            if applied.returncode != 0:
                problems.append("patch failed: " + applied.stdout.decode("utf-8", "replace"))
        apply_recordings(section, os.path.join(scratch, "G"), os.path.join(scratch, "P"))
        for leftover in [p for p in tree(os.path.join(scratch, "G")) if p.endswith(".orig")]:
            os.remove(os.path.join(scratch, "G", leftover))
        want = tree(os.path.join(scratch, "R"))
        got = tree(os.path.join(scratch, "G"))
        if want != got:
            for path in sorted(set(want) | set(got)):
                if want.get(path) != got.get(path):
                    problems.append(f"differs: {path}: run {want.get(path)!r} preview "
                                    f"{got.get(path)!r}")
            problems.append("preview:\n" + out.decode("utf-8", "replace"))
    return problems


def edge_scenarios(root):
    """Game files the preview must reproduce exactly although the run rewrites every line."""
    scenarios = []
    body = "[Fix]\n7@x\n[Replace]\n1;2;Mira;New.\n[Insert]\n2;2;Oskar;In.\n"
    games = {
        "lf line ends": b"1;1;a\n1;2;b\n2;1;c\n2;2;d\n",
        "no final line end": b"1;1;a\r\n1;2;b\r\n2;1;c\r\n2;2;d",
        "byte-order mark and lone CR": b"\xef\xbb\xbf1;1;a\r\n1;2;b\r\n2;1;c\rx\r\n2;2;d\r\n",
        "not UTF-8 and 0x1A end": b"1;1;caf\xe9\r\n1;2;b\r\n2;1;c\r\n2;2;d\r\n\x1ajunk",
        "empty lines and unchanged tail": b"\r\n1;1;a\r\n1;2;b\r\n\r\n2;1;c\r\n2;2;d\r\n" +
        b"".join(b"9;%d;same\r\n" % i for i in range(1, 30)),
    }
    for index, (label, data) in enumerate(games.items()):
        game = os.path.join(root, f"game{index}")
        patch = os.path.join(root, f"patch{index}")
        write_tree(game, {"my data/dia logue.txt": data, "data/other/dia logue.txt": data})
        write_tree(patch, {"a.patch": patch_file(body, "[FileToPatch]\ndia logue.txt\n2\n")})
        scenarios.append((label, game, patch))
    return scenarios


def stacked_scenarios(root, tool):
    """Games the player's tool applied a set to, and a set by another author to preview on each:
    the preview must show the game as the run leaves it with its keys carried over the first."""
    scenarios = []
    problems = []
    fixtures = os.path.join(HERE, "fixtures", "stacked")
    for index, (label, first, second) in enumerate([
            ("a Replace over an Insert before its line", "dusk", "farewell"),
            ("an Insert over a Replace after it", "farewell", "dusk"),
            ("two Replaces of one line", "farewell", "farewell_again")]):
        game = os.path.join(root, f"stacked{index}", "game")
        shutil.copytree(os.path.join(REPO, "examples", "game"), game)
        applied = os.path.join(root, f"stacked{index}", first)
        shutil.copytree(os.path.join(fixtures, first), applied)
        done = run(tool + ["-patchDir", applied, "-gameDir", game], root)
        if done.returncode != 0:
            problems.append(f"the tool did not apply {first}:\n" +
                            done.stdout.decode("utf-8", "replace"))
            continue
        scenarios.append(("stacked sets: " + label, game, os.path.join(fixtures, second)))
    return scenarios, problems


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--check", required=True,
                        help="the built tavrocheck, or a command line running it (its parts "
                             "separated by the ASCII unit separator, e.g. an emulator first)")
    parser.add_argument("--tool", required=True, help="the built tavropatchtool, the same way")
    parser.add_argument("--patch", default="patch", help="GNU patch")
    parser.add_argument("--platform", default=None,
                        help="'windows' when the programs print paths with \\")
    parser.add_argument("--sarif-schema", default=os.path.join(HERE, "sarif-schema-2.1.0.json"),
                        help="the SARIF 2.1.0 JSON schema, to validate the logs against")
    options = parser.parse_args()
    options.windows = options.platform == "windows"

    def command(spec):
        parts = spec.split("\x1f") if "\x1f" in spec else [spec]
        # The programs run in scratch folders: the last part, the program, must not stay relative.
        return parts[:-1] + [os.path.abspath(parts[-1])]

    checker = command(options.check)
    tool = command(options.tool)
    options.tool_command = tool
    if shutil.which(options.patch) is None:
        print("GNU patch is needed (scripts/install_missing.sh patch)")
        return 1
    passed = failed = 0

    def report(name, problems):
        nonlocal passed, failed
        if problems:
            failed += 1
            print(f"FAIL {name}")
            for problem in problems:
                print("  " + problem.replace("\n", "\n  "))
        else:
            passed += 1
            print(f"ok   {name}")

    validator = sarif_schema_validator(options.sarif_schema)
    if validator is None:
        print("jsonschema is needed (scripts/install_missing.sh python3-jsonschema)")
        return 1
    for name, files, expected, exit_code, case_options in CASES:
        # Under the emulator the programs print the emulated system's absolute paths.
        if case_options.get("absolute") and options.windows:
            continue
        report("diagnostics: " + name,
               check_case(checker, name, files, expected, exit_code, case_options, options,
                          validator))
    report("the guide's rules and pattern", check_docs(checker, validator))
    report("the guide's CI workflow", check_ci_example(checker, validator))
    report("SARIF: results within code scanning's limit", check_results_limit(checker, validator))
    for name, patch, line, rule in REFUSED:
        report("the run refuses: " + name, check_refusal(checker, tool, patch, line, rule, options))

    previews = [("examples", os.path.join(REPO, "examples/game"),
                 os.path.join(REPO, "examples/patch"))]
    cases_root = os.path.join(HERE, "cases")
    for case in sorted(os.listdir(cases_root)):
        game = os.path.join(cases_root, case, "game")
        patch = os.path.join(cases_root, case, "patch")
        config_path = os.path.join(cases_root, case, "case.json")
        config = {}
        if os.path.exists(config_path):
            with open(config_path, encoding="utf-8") as f:
                config = json.load(f)
        # The checker keeps no record and settles no interrupted run: a case whose run does
        # has no preview to compare; nor has a case run with folders of its own choosing, or
        # on a game that earlier runs changed first.
        if config.get("settles_record") or "args" in config or "before" in config:
            continue
        if os.path.isdir(os.path.join(cases_root, case, "expected")) and os.path.isdir(game):
            previews.append(("case " + case, game, patch))
    with tempfile.TemporaryDirectory(prefix="tavro-edges-") as edges:
        previews += edge_scenarios(edges)
        stacked, problems = stacked_scenarios(edges, tool)
        if problems:
            report("preview: stacked sets", problems)
        previews += stacked
        for name, game, patch in previews:
            report("preview: " + name,
                   check_preview(checker, tool, options, name, game, patch))
    print(f"check e2e: {passed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
