#!/usr/bin/env python3
"""Checks that the engine's includes point down the layers.

Layers, lowest first:
    platform -> core -> models, net, sound -> server, client -> render, particles -> host

A file may include
  - any header of its own folder,
  - any header of a lower layer,
  - of another folder at its own or a higher layer only that folder's "services.h".
platform/ and core/ sit at the bottom: they may not include anything above them,
not even a services header (what they need from above reaches them through hooks).
A services.h includes no other header of its own folder: a door that did would open
onto everything behind it.

Only the engine folders are checked; tests/, bench/, fuzz/, tools/ and game/ may
include what they need. Quoted includes are read (angle includes are system
headers); comments are skipped.

Usage: check_layers.py [REPO_ROOT] [--matrix] [--quiet]
  --matrix  also print every include arrow between folders with its count
  --quiet   print only the per-pair counts and the total, not each include
Exit status: 0 when every include holds, 1 on any violation, 2 on a usage error.
"""

import os
import re
import sys
from collections import Counter, defaultdict

LAYERS = {
    "platform": 0,
    "core": 1,
    "models": 2, "net": 2, "sound": 2,
    "server": 3, "client": 3,
    "render": 4, "particles": 4,
    "host": 5,
}
# Folders that reach nothing above them, services headers included.
SEALED = {"platform", "core"}
# (from, to) folder pairs left open: any header of "to" may be included from "from". Empty: every
# neighbour is reached through its services header.
OPEN_PAIRS = set()
SERVICES = "services.h"
SOURCE_SUFFIXES = (".cpp", ".cc", ".c", ".h", ".hpp", ".inc")

INCLUDE_RE = re.compile(r'^[ \t]*#[ \t]*include[ \t]*"([^"\n]+)"', re.MULTILINE)


def strip_comments(text):
    """Blanks out // and /* */ comments, keeping line breaks and string literals."""
    out = []
    i, n = 0, len(text)
    while i < n:
        c = text[i]
        if c == "/" and i + 1 < n and text[i + 1] == "/":
            j = text.find("\n", i)
            if j < 0:
                break
            i = j
        elif c == "/" and i + 1 < n and text[i + 1] == "*":
            j = text.find("*/", i + 2)
            end = n if j < 0 else j + 2
            out.append("\n" * text.count("\n", i, end))
            i = end
        elif c in "\"'":
            # Copy a string or character literal whole so that "//" inside it survives.
            j = i + 1
            while j < n and text[j] != c and text[j] != "\n":
                j += 2 if text[j] == "\\" else 1
            out.append(text[i:j + 1])
            i = j + 1
        else:
            out.append(c)
            i += 1
    return "".join(out)


def includes_of(path):
    """Yields (line number, included text) for every quoted include of a file."""
    with open(path, "r", encoding="utf-8", errors="replace") as f:
        text = strip_comments(f.read())
    for m in INCLUDE_RE.finditer(text):
        yield text.count("\n", 0, m.start()) + 1, m.group(1).strip()


def target_folder(root, from_rel, inc):
    """The engine folder an include names and the header's path below it.

    Includes are written from the repository root ("core/cmd.h"); a bare or
    relative name is resolved against the including file's folder first.
    """
    candidates = []
    if not inc.startswith("/"):
        here = os.path.dirname(from_rel)
        local = os.path.normpath(os.path.join(here, inc))
        if os.path.isfile(os.path.join(root, local)):
            candidates.append(local)
        candidates.append(os.path.normpath(inc))
    for rel in candidates:
        parts = rel.replace("\\", "/").split("/")
        if parts and parts[0] in LAYERS and len(parts) > 1:
            return parts[0], "/".join(parts[1:])
    return None, inc


def judge(from_dir, to_dir, header):
    """None when the include is allowed, else the reason it is not."""
    if to_dir is None:
        return "names no engine folder"
    if to_dir == from_dir:
        return None
    lf, lt = LAYERS[from_dir], LAYERS[to_dir]
    if lt < lf:
        return None
    if from_dir in SEALED:
        return "reaches above %s/" % from_dir
    if (from_dir, to_dir) in OPEN_PAIRS:
        return None
    if header == SERVICES:
        return None
    where = "a neighbour" if lt == lf else "a higher layer"
    return "%s past its %s" % (where, SERVICES)


def scan(root):
    violations = []          # (file, line, include, from, to, reason)
    arrows = Counter()       # (from, to) -> every include between folders
    for d in sorted(LAYERS):
        top = os.path.join(root, d)
        if not os.path.isdir(top):
            continue
        for dirpath, dirnames, filenames in os.walk(top):
            dirnames.sort()
            for name in sorted(filenames):
                if not name.endswith(SOURCE_SUFFIXES):
                    continue
                full = os.path.join(dirpath, name)
                rel = os.path.relpath(full, root).replace(os.sep, "/")
                for line, inc in includes_of(full):
                    to_dir, header = target_folder(root, rel, inc)
                    if to_dir is not None and to_dir != d:
                        arrows[(d, to_dir)] += 1
                    reason = judge(d, to_dir, header)
                    if not reason and name == SERVICES and to_dir == d and header != SERVICES:
                        reason = "a services header opening its own folder"
                    if reason:
                        violations.append((rel, line, inc, d, to_dir or "?", reason))
    return violations, arrows


def main(argv):
    args = [a for a in argv if not a.startswith("--")]
    flags = {a for a in argv if a.startswith("--")}
    unknown = flags - {"--matrix", "--quiet", "--help"}
    if "--help" in flags:
        print(__doc__.strip())
        return 0
    if unknown or len(args) > 1:
        print("usage: check_layers.py [REPO_ROOT] [--matrix] [--quiet]", file=sys.stderr)
        return 2
    root = os.path.abspath(args[0] if args else os.path.join(os.path.dirname(__file__), ".."))
    if not any(os.path.isdir(os.path.join(root, d)) for d in LAYERS):
        print("check_layers: no engine folders under %s" % root, file=sys.stderr)
        return 2

    violations, arrows = scan(root)

    if not violations:
        print("check_layers: every include points down the layers")
    else:
        if "--quiet" not in flags:
            for rel, line, inc, f, t, reason in violations:
                print('%s:%d: includes "%s": %s (%s -> %s)' % (rel, line, inc, reason, f, t))
            print()
        pairs = Counter((f, t) for _, _, _, f, t, _ in violations)
        files = defaultdict(set)
        for rel, _, _, f, t, _ in violations:
            files[(f, t)].add(rel)
        print("Includes against the layers, by folder pair:")
        print("  %-10s %-10s %6s %6s" % ("from", "to", "count", "files"))
        for (f, t), c in sorted(pairs.items(), key=lambda kv: (-kv[1], kv[0])):
            print("  %-10s %-10s %6d %6d" % (f, t, c, len(files[(f, t)])))
        nfiles = len({v[0] for v in violations})
        print("check_layers: %d includes in %d files break the layers" % (len(violations), nfiles))

    if "--matrix" in flags:
        print()
        print("Every include arrow between folders (allowed ones too):")
        for (f, t), c in sorted(arrows.items()):
            direction = "down" if LAYERS[t] < LAYERS[f] else ("side" if LAYERS[t] == LAYERS[f] else "UP")
            print("  %-10s -> %-10s %5d  %s" % (f, t, c, direction))
    return 1 if violations else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
