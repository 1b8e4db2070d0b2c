#!/usr/bin/env python3
"""Fails when a program or library of the build has an empty or relative entry
in its run path: the loader takes those from the current folder, where any
file a user opens may lie.
  RunPaths.py BUILD_DIR      checks every ELF program and library below it
  RunPaths.py --self-test    checks the rule itself"""
import os
import subprocess
import sys


def bad_entries(run_path):
    """The entries of a run path that do not name a fixed folder."""
    return [e for e in run_path.split(":") if not (e.startswith("/") or e == "$ORIGIN" or e.startswith("$ORIGIN/"))]


def linked_elf(path):
    """An ELF program or shared object (not an object file)."""
    try:
        with open(path, "rb") as f:
            head = f.read(18)
    except OSError:
        return False
    return len(head) == 18 and head[:4] == b"\x7fELF" and int.from_bytes(head[16:18], "little") in (2, 3)


def run_paths(files):
    """(file, run path) for every RPATH or RUNPATH entry of the files."""
    done = subprocess.run(["readelf", "-d", "-W", *files], capture_output=True, text=True, check=True)
    found, current = [], files[0] if len(files) == 1 else None
    for line in done.stdout.splitlines():
        if line.startswith("File: "):
            current = line[6:].strip()
        elif "(RUNPATH)" in line or "(RPATH)" in line:
            start, end = line.find("["), line.rfind("]")
            found.append((current, line[start + 1:end]))
    return found


def self_test():
    cases = [("$ORIGIN", []), ("$ORIGIN/..", []), ("/usr/lib/lumora", []), ("$ORIGIN:", [""]),
             (":$ORIGIN", [""]), ("$ORIGIN::/usr/lib", [""]), ("lib", ["lib"]), ("$ORIGINAL", ["$ORIGINAL"]),
             ("./lib:$ORIGIN", ["./lib"]), ("", [""])]
    wrong = [(text, bad_entries(text), want) for text, want in cases if bad_entries(text) != want]
    for text, got, want in wrong:
        print(f"bad_entries({text!r}) = {got!r}, expected {want!r}")
    return 1 if wrong else 0


def main():
    if sys.argv[1:] == ["--self-test"]:
        return self_test()
    if len(sys.argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    files = []
    for folder, subfolders, names in os.walk(sys.argv[1]):
        subfolders[:] = [s for s in subfolders if s != "CMakeFiles"]
        files += [p for p in (os.path.join(folder, n) for n in names) if not os.path.islink(p) and linked_elf(p)]
    if not files:
        print(f"no programs or libraries below {sys.argv[1]}", file=sys.stderr)
        return 1
    failed = 0
    for i in range(0, len(files), 200):
        for path, run_path in run_paths(files[i:i + 200]):
            if bad_entries(run_path):
                print(f"{path}: run path [{run_path}] has an empty or relative entry")
                failed += 1
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
