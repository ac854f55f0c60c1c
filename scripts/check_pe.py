#!/usr/bin/env python3
"""Checks what a Windows build folder made for the expected machine.

Usage: check_pe.py --machine 0x14c [--gui NAME ...] FOLDER

Every .exe and .dll: PE signature and machine field; a file named with --gui must also have
the Windows GUI subsystem (2). Every static library (.a): the machine field of each object in
it, so that the check means something before the product has an executable. A folder with no
executables yet says so and passes, as long as its libraries are right.
"""
import argparse
import pathlib
import struct
import sys


def pe_header(data):
    if len(data) < 0x40 or data[:2] != b"MZ":
        raise ValueError("no MZ mark")
    off = struct.unpack_from("<I", data, 0x3C)[0]
    if data[off:off + 4] != b"PE\0\0":
        raise ValueError("no PE signature")
    machine = struct.unpack_from("<H", data, off + 4)[0]
    opt = off + 24
    subsystem = struct.unpack_from("<H", data, opt + 68)[0]
    return machine, subsystem


def coff_machine(member):
    """The machine of a COFF object, a big-object file or a short import member."""
    if len(member) < 8:
        raise ValueError("member too short for a COFF header")
    first, second = struct.unpack_from("<HH", member, 0)
    if first == 0 and second == 0xFFFF:
        return struct.unpack_from("<H", member, 6)[0]
    return first


def archive_members(data):
    """Yields (name, bytes) of the object members of a Unix ar archive."""
    if data[:8] != b"!<arch>\n":
        raise ValueError("not an ar archive")
    pos = 8
    while pos + 60 <= len(data):
        header = data[pos:pos + 60]
        name = header[:16].decode("ascii", "replace").strip()
        size = int(header[48:58].decode("ascii").strip())
        body = data[pos + 60:pos + 60 + size]
        pos += 60 + size + (size & 1)
        # The symbol tables and the long-name table are not objects.
        if name in ("/", "//", "/SYM64/", "__.SYMDEF", "__.SYMDEF SORTED"):
            continue
        yield name, body


def products(folder, suffixes):
    return sorted(p for p in pathlib.Path(folder).rglob("*")
                  if p.suffix.lower() in suffixes and "CMakeFiles" not in p.parts and p.is_file())


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--machine", required=True)
    ap.add_argument("--gui", action="append", default=[])
    ap.add_argument("folder")
    args = ap.parse_args()
    want = int(args.machine, 0)
    bad = []

    images = products(args.folder, {".exe", ".dll"})
    for p in images:
        try:
            machine, subsystem = pe_header(p.read_bytes())
        except ValueError as e:
            bad.append(f"{p}: {e}")
            continue
        if machine != want:
            bad.append(f"{p}: machine {machine:#x}, want {want:#x}")
        if p.name in args.gui and subsystem != 2:
            bad.append(f"{p}: subsystem {subsystem}, want 2 (GUI)")

    libraries = products(args.folder, {".a"})
    objects = 0
    for p in libraries:
        try:
            for name, member in archive_members(p.read_bytes()):
                objects += 1
                machine = coff_machine(member)
                if machine != want:
                    bad.append(f"{p}({name}): machine {machine:#x}, want {want:#x}")
        except ValueError as e:
            bad.append(f"{p}: {e}")

    for b in bad:
        print(f"check_pe: {b}", file=sys.stderr)
    if not images and not libraries:
        print(f"check_pe: nothing built under {args.folder}", file=sys.stderr)
        return 1
    status = "FAILED" if bad else "ok"
    if images:
        print(f"check_pe: {len(images)} executables, {len(libraries)} libraries ({objects} objects), "
              f"machine {want:#x}: {status}")
    else:
        print(f"check_pe: no executables yet under {args.folder} (the product has none); "
              f"{len(libraries)} libraries ({objects} objects), machine {want:#x}: {status}")
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
