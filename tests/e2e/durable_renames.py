#!/usr/bin/env python3
"""Reads the per-thread logs of `strace -ff -y` of one game run and checks that every rename
onto a chunk file is durable: the file renamed was written and fsynced through one descriptor
before the rename, and the chunks directory is fsynced after it.

usage: durable_renames.py CWD CHUNKS_DIR LOG...
Prints one line per fault and a summary; exits 1 on any fault or when no rename was seen."""
import os
import re
import sys

CHUNK_NAME = re.compile(r"-?\d+_-?\d+\.chunk")
# pid prefixes are absent with -ff; one call per line: NAME(ARGS) = RESULT
CALL = re.compile(r"^(?P<name>\w+)\((?P<args>.*)\)\s+= (?P<result>-?\d+)(?:<(?P<rpath>[^>]*)>)?")
STRING = re.compile(r'"((?:[^"\\]|\\.)*)"')
FD_ARG = re.compile(r"^(-?\d+)(?:<([^>]*)>)?")
DIRFD = re.compile(r"(?:AT_FDCWD|\d+)(?:<([^>]*)>)?")
QUOTED = r'"((?:[^"\\]|\\.)*)"'
RENAMEAT = re.compile(r"(?:AT_FDCWD|\d+)(?:<([^>]*)>)?, " + QUOTED + r", (?:AT_FDCWD|\d+)(?:<([^>]*)>)?, " + QUOTED)


def unquote(s):
    return bytes(s, "utf-8").decode("unicode_escape")


def absolute(path, base):
    return os.path.normpath(path if path.startswith("/") else os.path.join(base, path))


def parse(log, cwd):
    """The successful calls of one thread's log that matter here, in order, as (name, fields)."""
    events = []
    with open(log, errors="replace") as f:
        for line in f:
            m = CALL.match(line)
            if not m or int(m["result"]) < 0:
                continue  # failed calls change nothing
            name, args, result = m["name"], m["args"], int(m["result"])
            ev = {"line": line.rstrip()}
            if name in ("open", "openat", "creat"):
                strings = STRING.findall(args)
                if not strings:
                    continue
                base = cwd
                d = DIRFD.match(args) if name == "openat" else None
                if d and d[1]:
                    base = d[1]
                ev.update(fd=result, path=absolute(unquote(strings[0]), base))
            elif name in ("write", "pwrite64", "writev", "pwritev", "fsync", "fdatasync", "close"):
                d = FD_ARG.match(args)
                if not d:
                    continue
                ev.update(fd=int(d[1]), fdpath=d[2])
            elif name == "rename":
                strings = [unquote(s) for s in STRING.findall(args)]
                if len(strings) != 2:
                    continue
                ev.update(src=absolute(strings[0], cwd), dst=absolute(strings[1], cwd))
            elif name in ("renameat", "renameat2"):
                r = RENAMEAT.match(args)
                if not r:
                    continue
                ev.update(src=absolute(unquote(r[2]), r[1] or cwd),
                          dst=absolute(unquote(r[4]), r[3] or cwd))
            else:
                continue
            events.append((name, ev))
    return events


def check(thread, events, chunks_dir):
    """Faults of one thread's calls, and how many renames onto chunk files it made."""
    faults, renames = [], 0
    open_fds = {}  # fd -> what was done through it: path, wrote, synced since the last write
    closed = {}    # path -> the same, for files written and closed, not yet renamed
    pending = []   # renames still waiting for an fsync of the chunks directory
    for name, ev in events:
        if name in ("open", "openat", "creat"):
            open_fds[ev["fd"]] = {"path": ev["path"], "wrote": False, "synced": False}
        elif name in ("write", "pwrite64", "writev", "pwritev"):
            st = open_fds.get(ev["fd"])
            if st:
                st["wrote"], st["synced"] = True, False
        elif name in ("fsync", "fdatasync"):
            st = open_fds.get(ev["fd"])
            if st and st["wrote"]:
                st["synced"] = True
            path = st["path"] if st else (ev["fdpath"] or "")
            if os.path.normpath(path) == chunks_dir:
                pending = []
        elif name == "close":
            st = open_fds.pop(ev["fd"], None)
            if st and st["wrote"]:
                closed[st["path"]] = st
        else:
            dst = ev["dst"]
            if os.path.dirname(dst) != chunks_dir or not CHUNK_NAME.fullmatch(os.path.basename(dst)):
                continue
            renames += 1
            # The descriptor that wrote the file renamed: still open, or closed since.
            st = next((s for s in open_fds.values() if s["path"] == ev["src"] and s["wrote"]), None)
            st = st or closed.pop(ev["src"], None)
            if st is None:
                faults.append(f"{thread}: renames a file this thread did not write: {ev['line']}")
            elif not st["synced"]:
                faults.append(f"{thread}: no fsync of the file after its last write: {ev['line']}")
            if any(p["dst"] == dst for p in pending):
                faults.append(f"{thread}: {dst} renamed onto again before the directory was fsynced")
            pending.append(ev)
    for ev in pending:
        faults.append(f"{thread}: no fsync of {chunks_dir} after {ev['line']}")
    return faults, renames


def main():
    if len(sys.argv) < 4:
        print(__doc__, file=sys.stderr)
        return 2
    cwd = os.path.normpath(sys.argv[1])
    chunks_dir = absolute(sys.argv[2], cwd)
    faults, renames = [], 0
    for log in sys.argv[3:]:
        f, n = check(os.path.basename(log), parse(log, cwd), chunks_dir)
        faults += f
        renames += n
    for f in faults:
        print(f)
    print(f"durable_renames: {renames} renames onto chunk files, {len(faults)} faults")
    return 1 if faults or renames == 0 else 0


if __name__ == "__main__":
    sys.exit(main())
