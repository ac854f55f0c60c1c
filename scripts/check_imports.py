#!/usr/bin/env python3
"""Checks the import tables of every Windows executable in build folders.

The same launcher.exe runs elevated from a folder the player may write to, so its import
table may name only the system's known DLLs: Windows always maps those from the system
folder, whatever lies beside the executable. Every other library is delay-loaded from the
system folder or looked up at run time, and functions that older supported Windows versions
lack are looked up at run time too, never imported (an import that cannot be resolved stops
the process before it starts).

  python3 scripts/check_imports.py --objdump x86_64-w64-mingw32-objdump --require launcher.exe build/win64

Exit status 0 when every executable is clean, 1 when one is not, 2 on a usage error.
"""

import argparse
import os
import re
import subprocess
import sys

# The libraries every Windows from 7 to 11 maps from its own folder, whatever lies beside the
# executable: the known DLLs (HKLM\SYSTEM\CurrentControlSet\Control\Session Manager\KnownDLLs)
# that all of them list, kernelbase (kernel32's own import, mapped with it) and ntdll, which
# the loader maps before anything else. Windows 7 also lists iertutil, lpk, urlmon, usp10 and
# wininet, which later versions no longer protect: those are delay-loaded like any other
# library. Compared in lower case.
KNOWN_DLLS = {
    "advapi32.dll", "clbcatq.dll", "comdlg32.dll", "difxapi.dll", "gdi32.dll", "imagehlp.dll",
    "imm32.dll", "kernel32.dll", "kernelbase.dll", "msctf.dll", "msvcrt.dll", "normaliz.dll",
    "nsi.dll", "ntdll.dll", "ole32.dll", "oleaut32.dll", "psapi.dll", "rpcrt4.dll", "sechost.dll",
    "setupapi.dll", "shell32.dll", "shlwapi.dll", "user32.dll", "wldap32.dll", "ws2_32.dll",
}

# Functions that some supported Windows lacks (or that come from a library that may be
# missing): they must be looked up at run time, whatever library would export them.
OPTIONAL_FUNCTIONS = {
    "SetProcessDpiAwarenessContext", "SetProcessDpiAwareness", "SetProcessDPIAware",
    "GetDpiForWindow", "GetDpiForMonitor", "GetSystemMetricsForDpi", "SetWindowLongPtrW",
    "DwmSetWindowAttribute", "DwmExtendFrameIntoClientArea", "CoCreateInstance",
    "SHCreateItemFromParsingName", "SHGetKnownFolderPath", "CryptProtectData",
    "CryptUnprotectData", "PrintWindow", "RtlGetVersion", "SystemParametersInfoW",
    # Windows 7 has these only with KB2533623.
    "SetDefaultDllDirectories", "AddDllDirectory", "RemoveDllDirectory",
}

# Functions of the known DLLs that came with Windows 8 or later: Windows 7 refuses to start an
# executable that imports one (toolchain runtimes reach for some of them on their own).
NEWER_THAN_WINDOWS_7 = {
    # kernel32 / kernelbase, Windows 8 and 8.1
    "GetSystemTimePreciseAsFileTime", "CreateFile2", "CopyFile2", "WaitOnAddress",
    "WakeByAddressSingle", "WakeByAddressAll", "GetCurrentThreadStackLimits",
    "InitializeSynchronizationBarrier", "EnterSynchronizationBarrier",
    "DeleteSynchronizationBarrier", "PrefetchVirtualMemory", "GetOverlappedResultEx",
    "CreateFileMappingFromApp", "MapViewOfFileFromApp", "GetProcessMitigationPolicy",
    "SetProcessMitigationPolicy", "GetFirmwareType", "SetThreadInformation",
    "GetThreadInformation", "SetProcessInformation", "GetProcessInformation",
    "OfferVirtualMemory", "ReclaimVirtualMemory", "DiscardVirtualMemory",
    "GetCurrentPackageId", "GetCurrentPackageFullName", "GetPackageFamilyName",
    "CreateRemoteThreadEx", "GetSystemFirmwareTable", "ResolveLocaleName",
    # kernel32 / kernelbase, Windows 10
    "SetThreadDescription", "GetThreadDescription", "VirtualAlloc2", "MapViewOfFile3",
    "GetSystemCpuSetInformation", "SetThreadSelectedCpuSets", "CreatePseudoConsole",
    # user32, Windows 8 and 10
    "GetPointerType", "GetPointerInfo", "EnableMouseInPointer", "GetDpiForSystem",
    "AdjustWindowRectExForDpi", "EnableNonClientDpiScaling", "SetThreadDpiAwarenessContext",
    "GetThreadDpiAwarenessContext", "GetWindowDpiAwarenessContext",
    "AreDpiAwarenessContextsEqual", "GetAwarenessFromDpiAwarenessContext",
    "SystemParametersInfoForDpi", "GetDpiForShellUIComponent", "GetDisplayAutoRotationPreferences",
    # advapi32 / sechost, Windows 8
    "CveEventWrite",
}

SKIP_DIRS = {"wineprefix", "CMakeFiles"}

DLL_LINE = re.compile(r"^\s*DLL Name:\s*(\S+)\s*$")
# "\t33bd9a\t   86  CoInitializeEx": address, hint or ordinal, member name.
FUNC_LINE = re.compile(r"^\s*[0-9a-fA-F]+\s+\d+\s+(\S+)")


def imports(objdump, path):
    """Returns {dll (lower case): [function names]} of the executable's import table."""
    out = subprocess.run([objdump, "-p", path], capture_output=True, text=True, check=False)
    if out.returncode != 0:
        raise RuntimeError(f"{objdump} -p {path} failed: {out.stderr.strip()}")
    table = {}
    current = None
    in_imports = False
    for line in out.stdout.splitlines():
        if line.startswith("The Import Tables"):
            in_imports = True
            continue
        if line and not line[0].isspace():
            # Any other top-level heading (export tables, relocations, ...) ends the imports.
            in_imports = False
            current = None
            continue
        if not in_imports:
            continue
        m = DLL_LINE.match(line)
        if m:
            current = m.group(1).lower()
            table.setdefault(current, [])
            continue
        if current is not None:
            f = FUNC_LINE.match(line)
            if f:
                table[current].append(f.group(1))
    return table


def executables(folder):
    for root, dirs, files in os.walk(folder):
        dirs[:] = sorted(d for d in dirs if d not in SKIP_DIRS)
        for name in sorted(files):
            if name.lower().endswith(".exe"):
                yield os.path.join(root, name)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--objdump", required=True, help="the target's objdump, e.g. x86_64-w64-mingw32-objdump")
    parser.add_argument("--require", action="append", default=[], metavar="NAME",
                        help="an executable that must be among those checked (e.g. launcher.exe)")
    parser.add_argument("folders", nargs="+", help="build folders to search for .exe files")
    args = parser.parse_args()
    required = {name.lower() for name in args.require}

    problems = []
    checked = 0
    for folder in args.folders:
        if not os.path.isdir(folder):
            print(f"check_imports: no such folder: {folder}", file=sys.stderr)
            return 2
        for exe in executables(folder):
            checked += 1
            required.discard(os.path.basename(exe).lower())
            try:
                table = imports(args.objdump, exe)
            except (OSError, RuntimeError) as err:
                problems.append(f"{exe}: {err}")
                continue
            for dll, functions in sorted(table.items()):
                if dll not in KNOWN_DLLS:
                    problems.append(f"{exe}: imports {dll}, which is not a known DLL "
                                    "(delay-load it with launcher_delayload or look it up at run time)")
                for fn in functions:
                    if fn in OPTIONAL_FUNCTIONS:
                        problems.append(f"{exe}: imports the optional function {fn} from {dll} directly "
                                        "(look it up at run time)")
                    elif fn in NEWER_THAN_WINDOWS_7:
                        problems.append(f"{exe}: imports {fn} from {dll}, which Windows 7 lacks "
                                        "(look it up at run time)")
    for name in sorted(required):
        problems.append(f"no {name} under {', '.join(args.folders)}: the product must be checked")
    for p in problems:
        print(p, file=sys.stderr)
    if problems:
        print(f"check_imports: {len(problems)} problem(s) in {checked} executable(s)", file=sys.stderr)
        return 1
    if checked == 0:
        # The win32 build holds only the product, which has no executable yet.
        print(f"check_imports: no executables yet under {', '.join(args.folders)}: nothing to check")
        return 0
    print(f"check_imports: {checked} executable(s) import only known DLLs")
    return 0


if __name__ == "__main__":
    sys.exit(main())
