#!/usr/bin/env python3
"""Checks every .exe under a build folder: PE signature and the expected machine field.

Usage: check_pe.py --machine 0x14c [--gui NAME ...] FOLDER
A file named with --gui must also have the Windows GUI subsystem (2).
"""
import argparse
import pathlib
import struct
import sys


def pe_header(path):
    data = path.read_bytes()
    if len(data) < 0x40 or data[:2] != b"MZ":
        raise ValueError("no MZ mark")
    off = struct.unpack_from("<I", data, 0x3C)[0]
    if data[off:off + 4] != b"PE\0\0":
        raise ValueError("no PE signature")
    machine = struct.unpack_from("<H", data, off + 4)[0]
    opt = off + 24
    subsystem = struct.unpack_from("<H", data, opt + 68)[0]
    return machine, subsystem


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--machine", required=True)
    ap.add_argument("--gui", action="append", default=[])
    ap.add_argument("folder")
    args = ap.parse_args()
    want = int(args.machine, 0)
    exes = sorted(p for p in pathlib.Path(args.folder).rglob("*.exe") if "CMakeFiles" not in p.parts)
    if not exes:
        print(f"check_pe: no executables under {args.folder}", file=sys.stderr)
        return 1
    bad = 0
    for p in exes:
        try:
            machine, subsystem = pe_header(p)
        except ValueError as e:
            print(f"check_pe: {p}: {e}", file=sys.stderr)
            bad += 1
            continue
        if machine != want:
            print(f"check_pe: {p}: machine {machine:#x}, want {want:#x}", file=sys.stderr)
            bad += 1
        if p.name in args.gui and subsystem != 2:
            print(f"check_pe: {p}: subsystem {subsystem}, want 2 (GUI)", file=sys.stderr)
            bad += 1
    print(f"check_pe: {len(exes)} executables, machine {want:#x}: {'ok' if not bad else 'FAILED'}")
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
