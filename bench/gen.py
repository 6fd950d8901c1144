#!/usr/bin/env python3
"""Writes the benchmark inputs, the same bytes on every run (fixed seeds, own number mapping).

  gen.py replace --out DIR [--scripts 2000] [--lines 500] [--replaces 100000] [--shuffled]
      DIR/game/data/dialogue.txt, DIR/game/audio/, DIR/patch/replace.patch,
      DIR/expected.txt (the game file after the patch), DIR/replace.diff (the same change as a
      unified diff). The patch lists its lines in file order, as the diff does; with
      --shuffled in random order.
  gen.py mixed --out DIR [--scripts 2000] [--lines 500] [--ops 20000]
      DIR/game/..., DIR/patch/mixed.patch, DIR/expected.txt
  Both also write DIR/recordings/, 20,000 recordings of lines of the game file (a tenth of them
  of lines the patch changes, where it changes that many) to put in the audio folder, and
  DIR/recordings-expected.tsv, what the audio folder holds after the patch: each name with the
  name of the recording it holds.
  gen.py audio --out DIR [--files 50000]
      DIR/game/data/dialogue.txt with one line per recording, DIR/game/audio/ with the
      recordings, DIR/patch/ with the patch file and its new recordings, DIR/map.tsv (the
      recording renames the patch makes, in key order)
  gen.py many --out DIR [--files 20000] [--patches 1000]
      DIR/game/ with the files in 100 folders, DIR/patch/ with one patch file per changed game
      file, DIR/expected/ with those files as the patches leave them, DIR/many.diff with the
      same edits as one unified diff over the game folder (patch -p1)

Game files use CR LF line ends, as the tool writes them, so a patched file can be compared
with the expected one byte for byte.
"""
import argparse
import os
import random

SPEAKERS = ["Mira", "Oskar", "Lena", "Jörg", "Zoë", "Ørjan", "Ângela", "Łukasz", "Keeper", "Ida"]
WORDS = (
    "the a harbour ferry returns at dusk if sea is kind old map on bottom shelf behind atlas "
    "who there show yourself light lantern north road bridge guard gold coin bread tavern door "
    "key tower bell winter storm sail rope anchor river stone").split() + [
    "über", "Straße", "café", "naïve", "jalapeño", "Ærø", "こんにちは", "Привет", "Ελλάδα", "…",
]
LINE_END = "\r\n"


def new_random(seed):
    return random.Random(seed)


def rest_of_line(rng):
    """Speaker and text: everything after the key."""
    words = [rng.choice(WORDS) for _ in range(rng.randint(7, 11))]
    return rng.choice(SPEAKERS) + ";" + " ".join(words) + "."


def write_lines(path, lines):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        chunk = []
        for line in lines:
            chunk.append(line)
            if len(chunk) == 10000:
                f.write((LINE_END.join(chunk) + LINE_END).encode("utf-8"))
                chunk = []
        if chunk:
            f.write((LINE_END.join(chunk) + LINE_END).encode("utf-8"))


def write_text(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(text.encode("utf-8"))


def header(game_file):
    return f"Benchmark patch\n\n[FileToPatch]\n{game_file}\n2\n\n"


def fixes(kinds_and_lines, per_fix, first_id=1):
    """Patch text for (kind, line) pairs: a fix every per_fix lines, a section header at every
    change of kind."""
    out = []
    kind = None
    for i, (k, line) in enumerate(kinds_and_lines):
        if i % per_fix == 0:
            fix_id = first_id + i // per_fix
            out.append(f"[Fix]\n{fix_id}@Benchmark fix {fix_id}\n")
            kind = None
        if k != kind:
            out.append(f"[{k}]\n")
            kind = k
        out.append(line + "\n")
    return "".join(out)


def fix_id_of(index, per_fix, first_id=1):
    return str(first_id + index // per_fix)


def game_lines(rng, scripts, lines):
    """[script][sequence - 1] -> rest of line; scripts and sequences numbered from 1."""
    return [[rest_of_line(rng) for _ in range(lines)] for _ in range(scripts)]


def render(rests):
    for s, script in enumerate(rests, start=1):
        for q, rest in enumerate(script, start=1):
            yield f"{s};{q};{rest}"


def unified_diff(old, new, changed, name, context=3):
    out = [f"--- {name}\n+++ {name}\n"]
    n = len(old)
    i = 0
    while i < len(changed):
        j = i
        while j + 1 < len(changed) and changed[j + 1] - changed[j] <= 2 * context:
            j += 1
        start = max(0, changed[i] - context)
        end = min(n, changed[j] + context + 1)
        out.append(f"@@ -{start + 1},{end - start} +{start + 1},{end - start} @@\n")
        k = start
        changed_set = set(changed[i:j + 1])
        while k < end:
            if k in changed_set:
                run = k
                while run < end and run in changed_set:
                    run += 1
                out.extend(f"-{old[m]}\r\n" for m in range(k, run))
                out.extend(f"+{new[m]}\r\n" for m in range(k, run))
                k = run
            else:
                out.append(f" {old[k]}\r\n")
                k += 1
        i = j + 1
    return "".join(out)


RECORDINGS = 20000


def write_recordings(out, names):
    """The recordings to put in the audio folder, one per (script, sequence) in names."""
    folder = os.path.join(out, "recordings")
    os.makedirs(folder, exist_ok=True)
    for s, q in names:
        name = f"{s}-{q}.wav"
        with open(os.path.join(folder, name), "wb") as f:
            f.write(recording(name))


def write_expected_recordings(out, pairs):
    """(final name, the name of the recording that ends up under it), sorted."""
    with open(os.path.join(out, "recordings-expected.tsv"), "w", encoding="utf-8") as f:
        for final, source in sorted(pairs):
            f.write(f"{final}\t{source}\n")


def make_replace(args):
    rng = new_random(1)
    rests = game_lines(rng, args.scripts, args.lines)
    old = list(render(rests))
    total = len(old)
    picked = rng.sample(range(total), args.replaces)  # distinct keys, in random order
    replaced = {}
    for index in sorted(picked):
        s, q = index // args.lines + 1, index % args.lines + 1
        replaced[index] = f"{s};{q};{rest_of_line(rng)} (corrected)"
    new = list(old)
    patch_lines = []
    for index in (picked if args.shuffled else sorted(picked)):
        new[index] = replaced[index]
        patch_lines.append(("Replace", replaced[index]))
    write_lines(os.path.join(args.out, "game", "data", "dialogue.txt"), old)
    os.makedirs(os.path.join(args.out, "game", "audio"), exist_ok=True)
    write_lines(os.path.join(args.out, "expected.txt"), new)
    write_text(os.path.join(args.out, "patch", "replace.patch"),
               header("dialogue.txt") + fixes(patch_lines, 100))
    write_text(os.path.join(args.out, "replace.diff"),
               unified_diff(old, new, sorted(picked), "dialogue.txt"))
    # Recordings: a tenth of them of replaced lines, which lose theirs (the patch brings no new
    # ones), the rest of lines it leaves alone, which keep theirs.
    rng = new_random(7)
    changed = rng.sample(sorted(picked), min(RECORDINGS // 10, len(picked)))
    picked_set = set(picked)
    unchanged = []
    while len(unchanged) < RECORDINGS - len(changed):
        index = rng.randrange(total)
        if index not in picked_set:
            picked_set.add(index)
            unchanged.append(index)
    key = lambda index: (index // args.lines + 1, index % args.lines + 1)
    write_recordings(args.out, [key(i) for i in changed + unchanged])
    names = [f"{s}-{q}.wav" for s, q in map(key, unchanged)]
    write_expected_recordings(args.out, [(n, n) for n in names])
    # The entries of the recording map that act on recordings the game has, for the direct
    # calls that do the same work: each replaced line with a recording loses it to its fix's
    # removal name, and takes the fix's new one (which the patch does not bring).
    order = picked if args.shuffled else sorted(picked)
    fix_of = {index: 1 + i // 100 for i, index in enumerate(order)}
    entries = []
    for index in changed:
        s, q = key(index)
        entries.append((f"{s}-{q}.{fix_of[index]}@Remove.wav", f"{s}-{q}.wav"))
        entries.append((f"{s}-{q}.wav", f"{s}-{q}.{fix_of[index]}@Add.wav"))
    with open(os.path.join(args.out, "recordings-map.tsv"), "w", encoding="utf-8") as f:
        f.writelines(f"{k}\t{v}\n" for k, v in sorted(entries))


def make_mixed(args):
    rng = new_random(2)
    rests = game_lines(rng, args.scripts, args.lines)
    write_lines(os.path.join(args.out, "game", "data", "dialogue.txt"), render(rests))
    os.makedirs(os.path.join(args.out, "game", "audio"), exist_ok=True)
    # Each line's recording follows it through renumbering; a replaced, inserted or removed
    # line has none afterwards (the patch brings no new ones).
    owners = [[(s + 1, q + 1) for q in range(len(script))] for s, script in enumerate(rests)]
    # A simple model of the rules for a file whose scripts are whole and numbered 1, 2, 3, ...:
    # an Insert on a taken number goes in front of that line and numbers the rest one higher,
    # a Remove numbers the rest one lower.
    ops = []
    appended = []
    for i in range(args.ops):
        kind = ("Insert", "Remove", "Replace", "Append")[rng.randrange(4)]
        s = rng.randrange(args.scripts)
        script = rests[s]
        if kind == "Remove" and len(script) == 1:
            kind = "Replace"
        n = rng.randint(1, len(script))
        if kind == "Insert":
            rest = rest_of_line(rng) + " (inserted)"
            script.insert(n - 1, rest)
            owners[s].insert(n - 1, None)
            ops.append((kind, f"{s + 1};{n};{rest}"))
        elif kind == "Remove":
            del script[n - 1]
            del owners[s][n - 1]
            ops.append((kind, f"{s + 1};{n}"))
        elif kind == "Replace":
            rest = rest_of_line(rng) + " (corrected)"
            script[n - 1] = rest
            owners[s][n - 1] = None
            ops.append((kind, f"{s + 1};{n};{rest}"))
        else:
            line = f"{100000 + i};1;{rest_of_line(rng)} (appended)"
            appended.append(line)
            ops.append((kind, line))
    write_text(os.path.join(args.out, "patch", "mixed.patch"),
               header("dialogue.txt") + fixes(ops, 20))
    write_lines(os.path.join(args.out, "expected.txt"), list(render(rests)) + appended)
    rng = new_random(8)
    total = args.scripts * args.lines
    recorded = [(i // args.lines + 1, i % args.lines + 1)
                for i in rng.sample(range(total), RECORDINGS)]
    write_recordings(args.out, recorded)
    recorded = set(recorded)
    write_expected_recordings(args.out, [
        (f"{s + 1}-{q + 1}.wav", f"{owner[0]}-{owner[1]}.wav")
        for s, script in enumerate(owners) for q, owner in enumerate(script)
        if owner in recorded])


def recording(name):
    """A small stand-in for a recording: its bytes name it, so misplaced files show."""
    return (b"RIFF" + name.encode() + b"\0" * 512)[:512]


def make_audio(args):
    lines_per_script = 200
    scripts = args.files // lines_per_script
    rng = new_random(3)
    rests = game_lines(rng, scripts, lines_per_script)
    write_lines(os.path.join(args.out, "game", "data", "dialogue.txt"), render(rests))
    audio = os.path.join(args.out, "game", "audio")
    os.makedirs(audio, exist_ok=True)
    for s in range(1, scripts + 1):
        for q in range(1, lines_per_script + 1):
            with open(os.path.join(audio, f"{s}-{q}.wav"), "wb") as f:
                f.write(recording(f"{s}-{q}"))

    # The same patch for every directory size: it touches the first 250 scripts only.
    rng = new_random(4)
    counts = {s: lines_per_script for s in range(1, 251)}
    audio_map = {}
    patch_dir = os.path.join(args.out, "patch")
    os.makedirs(patch_dir, exist_ok=True)
    plan = ["Insert"] * 30 + ["Remove"] * 60 + ["Replace"] * 30
    rng.shuffle(plan)
    ops = []
    per_fix = 1
    for i, kind in enumerate(plan):
        fix = fix_id_of(i, per_fix, 100)
        s = rng.randint(1, 250)
        n = rng.randint(1, counts[s])
        if kind == "Insert":
            renames = []
            for g in range(n, counts[s] + 1):
                old = f"{s}-{g}.wav"
                renames.append((f"{s}-{g + 1}.wav", audio_map.get(old, old)))
            added = f"{s}-{n}.{fix}@Add.wav"
            renames.append((f"{s}-{n}.wav", added))
            audio_map.update(renames)
            counts[s] += 1
            ops.append((kind, f"{s};{n};{rest_of_line(rng)} (inserted)"))
        elif kind == "Remove":
            renames = []

            def carry(name, target):
                if name in audio_map:
                    value = audio_map[name]
                    renames.append((target, value))
                    if value not in audio_map:
                        del audio_map[name]
                else:
                    renames.append((target, name))

            for g in range(n + 1, counts[s] + 1):
                carry(f"{s}-{g}.wav", f"{s}-{g - 1}.wav")
            carry(f"{s}-{n}.wav", f"{s}-{n}.{fix}@Remove.wav")
            audio_map.update(renames)
            counts[s] -= 1
            ops.append((kind, f"{s};{n}"))
        else:
            name = f"{s}-{n}.wav"
            audio_map[f"{s}-{n}.{fix}@Remove.wav"] = audio_map.get(name, name)
            added = f"{s}-{n}.{fix}@Add.wav"
            audio_map[name] = added
            ops.append((kind, f"{s};{n};{rest_of_line(rng)} (corrected)"))
        if kind != "Remove":
            with open(os.path.join(patch_dir, added), "wb") as f:
                f.write(recording(added))
    write_text(os.path.join(patch_dir, "audio.patch"),
               header("dialogue.txt") + fixes(ops, per_fix, 100))
    # Keys are ASCII, where code unit order is byte order.
    with open(os.path.join(args.out, "map.tsv"), "w", encoding="utf-8") as f:
        for key in sorted(audio_map):
            f.write(f"{key}\t{audio_map[key]}\n")


def make_many(args):
    rng = new_random(5)
    folders = 100
    per_folder = args.files // folders
    names = []
    for d in range(folders):
        for k in range(per_folder):
            names.append(os.path.join(f"d{d:03}", f"f{d:03}-{k:05}.txt"))
    contents = {}
    for name in names:
        contents[name] = [f"1;{q};{rest_of_line(rng)}" for q in range(1, 11)]
        write_lines(os.path.join(args.out, "game", name), contents[name])
    os.makedirs(os.path.join(args.out, "game", "audio"), exist_ok=True)
    # The same patches for every directory size: they name files of the first 20000 only.
    rng = new_random(6)
    first = [n for n in names if int(n[1:4]) < 100 and int(n.split("-")[1][:5]) < 200]
    diff = []
    for p, name in enumerate(rng.sample(first, args.patches)):
        line = f"1;5;{rest_of_line(rng)} (corrected)"
        write_text(os.path.join(args.out, "patch", f"p{p:04}.patch"),
                   header(os.path.basename(name)) + fixes([("Replace", line)], 1, p + 1))
        patched = list(contents[name])
        patched[4] = line
        write_lines(os.path.join(args.out, "expected", name), patched)
        diff.append(unified_diff(contents[name], patched, [4], name).replace(
            f"--- {name}\n+++ {name}\n", f"--- a/{name}\n+++ b/{name}\n", 1))
    write_text(os.path.join(args.out, "many.diff"), "".join(diff))
    # Every game file holds script 1, so the game has ten recordings; the Replace of line 5
    # takes that one's away.
    write_recordings(args.out, [(1, q) for q in range(1, 11)])
    write_expected_recordings(args.out, [(f"1-{q}.wav", f"1-{q}.wav") for q in range(1, 11)
                                         if q != 5])


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("kind", choices=["replace", "mixed", "audio", "many"])
    parser.add_argument("--out", required=True)
    parser.add_argument("--scripts", type=int, default=2000)
    parser.add_argument("--lines", type=int, default=500)
    parser.add_argument("--replaces", type=int, default=100000)
    parser.add_argument("--ops", type=int, default=20000)
    parser.add_argument("--files", type=int)
    parser.add_argument("--patches", type=int, default=1000)
    parser.add_argument("--shuffled", action="store_true")
    args = parser.parse_args()
    if args.kind == "replace":
        make_replace(args)
    elif args.kind == "mixed":
        make_mixed(args)
    elif args.kind == "audio":
        args.files = args.files or 50000
        make_audio(args)
    else:
        args.files = args.files or 20000
        make_many(args)


if __name__ == "__main__":
    main()
