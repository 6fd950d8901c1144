#!/usr/bin/env python3
"""Writes the versions of the replace data set's patch set, for the history rows of the bench
(a new version applied over an older one, a take-back, the record folder's size).

  gen_history.py --replace DIR --out OUT [--versions 5]

DIR is a data set written by `gen.py replace`. Version 1 is its patch set as it is; version k
(k >= 2) replaces the same 100,000 keys, in the same order and under the same fix IDs, with
other text (every replaced line differs from the one of version k - 1). For each version:

  OUT/v<k>/patch/replace.patch          the set without recordings (the layouts with an empty
                                        audio folder and without one)
  OUT/v<k>/patch-recordings/            the same patch file (a second name) and one new
                                        recording for each replaced line that has a recording
                                        in DIR/recordings (2,000), its bytes naming the version
  OUT/v<k>/expected.txt                 the game file with version k applied to it
  OUT/v<k>/recordings-expected.tsv      what the audio folder of the layout with recordings
                                        holds after version k: each name with the text its
                                        bytes are made from (gen.recording)

The same bytes on every run: fixed seeds, and the replace data set's own.
"""
import argparse
import os
import shutil

from gen import LINE_END, new_random, recording, rest_of_line


def read_patch(path):
    """The patch file's lines, and the index of every Replace line with its key."""
    with open(path, encoding="utf-8", newline="") as f:
        lines = f.read().split("\n")
    replaces = []
    in_replace = False
    for i, line in enumerate(lines):
        if line.startswith("["):
            in_replace = line == "[Replace]"
        elif in_replace and line:
            s, q, _ = line.split(";", 2)
            replaces.append((i, f"{s};{q}"))
    return lines, replaces


def write_expected(game_file, lines_by_key, out):
    """The game file with every line whose key is in lines_by_key replaced, CR LF kept."""
    with open(game_file, "rb") as source, open(out, "wb") as target:
        for raw in source:
            line = raw.decode("utf-8")
            s, q, _ = line.split(";", 2)
            new = lines_by_key.get(f"{s};{q}")
            target.write((new + LINE_END).encode("utf-8") if new is not None else raw)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--replace", required=True, help="a data set of gen.py replace")
    parser.add_argument("--out", required=True)
    parser.add_argument("--versions", type=int, default=5)
    args = parser.parse_args()

    lines, replaces = read_patch(os.path.join(args.replace, "patch", "replace.patch"))
    game_file = os.path.join(args.replace, "game", "data", "dialogue.txt")
    # The replaced lines with a recording, and the fix each one is in: the map's entries that
    # give such a line its new recording.
    added = {}
    for entry in open(os.path.join(args.replace, "recordings-map.tsv"), encoding="utf-8"):
        name, value = entry.rstrip("\n").split("\t")
        if value.endswith("@Add.wav"):
            added[name] = value
    kept = [entry.rstrip("\n").split("\t")
            for entry in open(os.path.join(args.replace, "recordings-expected.tsv"),
                              encoding="utf-8")]

    for version in range(1, args.versions + 1):
        out = os.path.join(args.out, f"v{version}")
        patch = os.path.join(out, "patch")
        with_recordings = os.path.join(out, "patch-recordings")
        os.makedirs(patch)
        os.makedirs(with_recordings)
        if version == 1:
            shutil.copyfile(os.path.join(args.replace, "patch", "replace.patch"),
                            os.path.join(patch, "replace.patch"))
            shutil.copyfile(os.path.join(args.replace, "expected.txt"),
                            os.path.join(out, "expected.txt"))
        else:
            rng = new_random(100 + version)
            by_key = {}
            for index, key in replaces:
                lines[index] = f"{key};{rest_of_line(rng)} (corrected, version {version})"
                by_key[key] = lines[index]
            with open(os.path.join(patch, "replace.patch"), "wb") as f:
                f.write("\n".join(lines).encode("utf-8"))
            write_expected(game_file, by_key, os.path.join(out, "expected.txt"))
        os.link(os.path.join(patch, "replace.patch"),
                os.path.join(with_recordings, "replace.patch"))
        for value in added.values():
            with open(os.path.join(with_recordings, value), "wb") as f:
                f.write(recording(f"{value} version {version}"))
        with open(os.path.join(out, "recordings-expected.tsv"), "w", encoding="utf-8") as f:
            pairs = kept + [[name, f"{value} version {version}"] for name, value in added.items()]
            f.writelines(f"{name}\t{source}\n" for name, source in sorted(pairs))


if __name__ == "__main__":
    main()
