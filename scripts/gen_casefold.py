#!/usr/bin/env python3
"""Generates base/casefold_table.inc, the letter-case table of base::FoldCaseRune, and with
--upper base/upper_table.inc, the table of base::UpperRune (the simple uppercase mapping of
the same plane) and of base::UpperCase (which adds the full mappings of SpecialCasing.txt,
read from the data file's folder: "ß" gives "SS"), for texts shown in capitals.

Windows file systems tell names apart by upper-casing each UTF-16 code unit through a
one-to-one table and comparing the results, so two names are one file when their upper-case
forms are equal. This script takes that relation from the Unicode simple uppercase mapping of
the Basic Multilingual Plane (code points above U+FFFF and the surrogates map to themselves)
and gives every class of names that upper-case alike one spelling: the simple lowercase of
the class's upper-case form when that lowercase upper-cases back to it, else the upper-case
form itself. ASCII folds to lower case as before; "K" and the Kelvin sign stay apart, as they
do on Windows.

The table is two levels: a block index for each 32 code points, and the deltas (mod 2^16) of
each distinct block. The generated file is committed, so builds do not need the Unicode data.

Regenerate after a Unicode update (Debian's unicode-data package):
  apt-get install unicode-data
  python3 scripts/gen_casefold.py /usr/share/unicode/UnicodeData.txt > base/casefold_table.inc
  python3 scripts/gen_casefold.py --upper /usr/share/unicode/UnicodeData.txt > base/upper_table.inc

The script checks what the lookup relies on and fails otherwise: the mapping stays inside
the plane, upper-casing twice changes nothing, and two code points fold alike exactly when
their upper-case forms are equal.
"""

import collections
import os
import re
import sys

BLOCK = 32  # code points per block; the smallest table among 16..256 for Unicode 15
PLANE = 0x10000


def is_surrogate(c):
    return 0xD800 <= c <= 0xDFFF


def read_mappings(path):
    upper, lower = {}, {}
    with open(path, encoding="utf-8") as f:
        for line in f:
            fields = line.rstrip("\n").split(";")
            if len(fields) < 15:
                continue
            c = int(fields[0], 16)
            if c >= PLANE:
                continue
            if fields[12]:
                upper[c] = int(fields[12], 16)
            if fields[13]:
                lower[c] = int(fields[13], 16)
    return upper, lower


def unicode_version(path):
    """The version named in DerivedAge.txt beside the data file, if there is one."""
    age = os.path.join(os.path.dirname(path), "DerivedAge.txt")
    try:
        with open(age, encoding="utf-8") as f:
            m = re.match(r"# DerivedAge-(\d+\.\d+\.\d+)\.txt", f.readline())
            return m.group(1) if m else "unknown"
    except OSError:
        return "unknown"


def folds(upper, lower):
    def up(c):
        u = upper.get(c, c)
        return u if u < PLANE else c

    def low(c):
        lo = lower.get(c, c)
        return lo if lo < PLANE else c

    fold = []
    for c in range(PLANE):
        if is_surrogate(c):
            fold.append(c)
            continue
        u = up(c)
        if up(u) != u:
            sys.exit(f"U+{c:04X}: upper-casing twice changes it")
        lo = low(u)
        fold.append(lo if up(lo) == u else u)

    classes = collections.defaultdict(set)
    for c in range(PLANE):
        if not is_surrogate(c):
            classes[up(c)].add(fold[c])
    if any(len(s) != 1 for s in classes.values()) or len({min(s) for s in classes.values()}) != len(classes):
        sys.exit("folding does not match the upper-case classes")
    return fold


def uppers(upper):
    out = []
    for c in range(PLANE):
        u = upper.get(c, c)
        out.append(c if is_surrogate(c) or u >= PLANE else u)
    return out


def read_special_uppers(path):
    """The unconditional full uppercase mappings of SpecialCasing.txt beside the data file:
    the letters whose capital is more than one code point ("ß" gives "SS"). Entries with a
    condition (a language, or a letter's place in a word) are left out: the shown texts are
    English, Russian and Ukrainian, which none of them concern."""
    special = {}
    with open(os.path.join(os.path.dirname(path), "SpecialCasing.txt"), encoding="utf-8") as f:
        for line in f:
            fields = [x.strip() for x in line.split("#", 1)[0].split(";")]
            if len(fields) < 5 or fields[4]:
                continue
            c = int(fields[0], 16)
            up = [int(x, 16) for x in fields[3].split()]
            if len(up) > 1:
                special[c] = up
    for c, up in special.items():
        if c < 0x80 or c >= PLANE or any(u >= PLANE or is_surrogate(u) for u in up):
            sys.exit(f"U+{c:04X}: a full mapping outside what the lookup handles")
    return special


def write_specials(out, special):
    out.write("\n// The letters whose capital is more than one code point (the unconditional full\n")
    out.write("// mappings of SpecialCasing.txt), by code point, with their capitals in UTF-8.\n")
    out.write("struct upperSpecial {\n  uint16_t c;\n  const char* utf8;\n};\n")
    out.write(f"inline constexpr upperSpecial kUpperSpecials[{len(special)}] = {{\n")
    for c in sorted(special):
        utf8 = "".join(f"\\x{b:02X}" for b in "".join(chr(u) for u in special[c]).encode("utf-8"))
        out.write(f'    {{0x{c:04X}, "{utf8}"}},\n')
    out.write("};\n")


def main():
    args = sys.argv[1:]
    upper_mode = bool(args) and args[0] == "--upper"
    if upper_mode:
        args = args[1:]
    if len(args) != 1:
        sys.exit("usage: gen_casefold.py [--upper] UnicodeData.txt > base/casefold_table.inc")
    path = args[0]
    upper, lower = read_mappings(path)
    table = uppers(upper) if upper_mode else folds(upper, lower)
    prefix = "kUpper" if upper_mode else "kFold"
    name = "upper_table.inc" if upper_mode else "casefold_table.inc"
    flag = "--upper " if upper_mode else ""
    verb = "upper-case" if upper_mode else "fold"

    blocks, index = {}, []
    for b in range(PLANE // BLOCK):
        deltas = tuple((table[c] - c) & 0xFFFF for c in range(b * BLOCK, (b + 1) * BLOCK))
        index.append(blocks.setdefault(deltas, len(blocks)))
    if len(blocks) > 256:
        sys.exit("more than 256 distinct blocks; widen the index type")
    changed = sum(1 for c in range(PLANE) if table[c] != c)

    out = sys.stdout
    sources = "UnicodeData.txt and SpecialCasing.txt" if upper_mode else "UnicodeData.txt"
    out.write(f"// Generated by scripts/gen_casefold.py from {sources} (Unicode "
              f"{unicode_version(path)}); do not edit.\n")
    out.write(f"// Regenerate: python3 scripts/gen_casefold.py {flag}/usr/share/unicode/UnicodeData.txt "
              f"> base/{name}\n")
    out.write(f"// {changed} code points {verb} to another; {len(blocks)} distinct blocks of {BLOCK}.\n\n")
    out.write(f"inline constexpr int {prefix}BlockBits = {BLOCK.bit_length() - 1};\n\n")
    out.write("// The block of deltas for each run of 32 code points.\n")
    out.write(f"inline constexpr uint8_t {prefix}BlockIndex[{len(index)}] = {{\n")
    for i in range(0, len(index), 32):
        out.write("    " + ",".join(str(v) for v in index[i:i + 32]) + ",\n")
    out.write("};\n\n")
    out.write(f"// Per block, what to add (mod 2^16) to each code point to {verb} it.\n")
    out.write(f"inline constexpr uint16_t {prefix}Deltas[{len(blocks) * BLOCK}] = {{\n")
    for deltas in blocks:
        for i in range(0, BLOCK, 16):
            out.write("    " + ",".join(f"0x{d:04x}" for d in deltas[i:i + 16]) + ",\n")
    out.write("};\n")
    if upper_mode:
        write_specials(out, read_special_uppers(path))


if __name__ == "__main__":
    main()
