#!/usr/bin/env python3
"""The sample releases and the stand-in login server of `make run` (scripts/run.sh).

  run_sample.py releases OUT --exe FAKE_CLIENT --release-build TOOL
      Writes the two releases of the sample client into OUT: OUT/1.0.0 and OUT/1.1.0, each a
      channel folder as the update server publishes it (manifest, signature, blobs). 1.0.0 is
      the first install: the files of testing/sample-client/, the game archive "game_pak",
      FAKE_CLIENT as the game executable, and about 60 MB of generated game data in a few
      hundred files, so that the install's progress, speed and time left show for a while.
      1.1.0 changes the files of UPDATE_FILES only. The content and both releases are the same
      bytes on every run (fixed seeds, fixed creation and expiry times).

  run_sample.py login [--port N]
      Listens on 127.0.0.1:N (0: a port the system picks), prints "127.0.0.1:N" once it
      listens, then accepts every connection and closes it at once, until it is killed: the
      launcher's status probe only opens a connection, so this reads as an online login server.
"""
import argparse
import os
import random
import shutil
import socket
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SAMPLE = os.path.join(ROOT, "testing", "sample-client")
GAME_EXE = "bin32/quelmark.exe"  # the development configuration's "gameExe"
CHANNEL = "client"               # its "clientChannel"

VERSIONS = ["1.0.0", "1.1.0"]
CREATED = {"1.0.0": "2025-01-15T00:00:00Z", "1.1.0": "2025-02-01T00:00:00Z"}
# Reused for a long time from build/run/, so the releases must not expire meanwhile.
EXPIRES = "2100-01-01T00:00:00Z"

# The files 1.1.0 changes (its game archive, three data files) or adds (the last one).
UPDATE_FILES = [
    "game_pak",
    "data/maps/map_003.pak",
    "data/textures/terrain/tex_017.dds",
    "data/sound/amb_05.ogg",
    "data/patch/notes.txt",
]

# Folders of the generated data, with how many files each gets and their size range (bytes).
DATA = [
    ("data/maps", "map_{:03}.pak", 24, 256 << 10, 1 << 20),
    ("data/textures/terrain", "tex_{:03}.dds", 90, 16 << 10, 192 << 10),
    ("data/textures/units", "tex_{:03}.dds", 90, 16 << 10, 192 << 10),
    ("data/sound", "amb_{:02}.ogg", 40, 64 << 10, 384 << 10),
    ("data/models", "mdl_{:03}.bin", 60, 8 << 10, 256 << 10),
    ("data/archives", "pack_{}.dat", 2, 4 << 20, 4 << 20),
]


def generated_files(version):
    """Path and bytes of every generated file of a version, in a fixed order."""
    sizes = random.Random("make run sample sizes")
    revision = 2 if version != VERSIONS[0] else 1
    for folder, pattern, count, low, high in DATA:
        for i in range(count):
            path = folder + "/" + pattern.format(i)
            size = sizes.randint(low, high)
            rev = revision if path in UPDATE_FILES else 1
            yield path, random.Random(f"{path} revision {rev}").randbytes(size)
    if version != VERSIONS[0]:
        yield "data/patch/notes.txt", f"Patch notes of release {version} of the sample client.\n".encode()


def write_client(dest, version, exe):
    """The sample client of a version, as its release publishes it, into the new folder dest."""
    shutil.copytree(SAMPLE, dest, ignore=shutil.ignore_patterns("README.md"))
    files = {GAME_EXE: None, "game_pak": f"Stand-in for the game archive of make run.\nrelease {version}\n".encode()}
    files.update(generated_files(version))
    for path, data in files.items():
        target = os.path.join(dest, *path.split("/"))
        os.makedirs(os.path.dirname(target), exist_ok=True)
        if data is None:
            shutil.copyfile(exe, target)
        else:
            with open(target, "wb") as f:
                f.write(data)


def make_releases(out, exe, release_build):
    """Both releases into out/<version>; a later one shares the earlier one's blobs."""
    os.makedirs(out)
    previous = None
    for sequence, version in enumerate(VERSIONS, start=1):
        channel = os.path.join(out, version)
        os.makedirs(channel)
        if previous:
            # The blobs the releases share are the same files (hard links), as on a server
            # that keeps its blobs across releases; release_build adds only the new ones.
            shutil.copytree(os.path.join(previous, "blobs"), os.path.join(channel, "blobs"), copy_function=os.link)
        with tempfile.TemporaryDirectory(dir=out) as src:
            client = os.path.join(src, "client")
            write_client(client, version, exe)
            subprocess.run([release_build, "--src", client, "--out", channel, "--channel", CHANNEL,
                            "--version", version, "--sequence", str(sequence), "--created", CREATED[version],
                            "--expires", EXPIRES], check=True)
        previous = channel


def serve_login(port):
    with socket.create_server(("127.0.0.1", port)) as listener:
        print(f"127.0.0.1:{listener.getsockname()[1]}", flush=True)
        while True:
            conn, _ = listener.accept()
            conn.close()


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    commands = parser.add_subparsers(dest="command", required=True)
    releases = commands.add_parser("releases")
    releases.add_argument("out")
    releases.add_argument("--exe", required=True)
    releases.add_argument("--release-build", required=True)
    login = commands.add_parser("login")
    login.add_argument("--port", type=int, default=0)
    args = parser.parse_args()
    if args.command == "releases":
        make_releases(args.out, args.exe, args.release_build)
    else:
        try:
            serve_login(args.port)
        except KeyboardInterrupt:
            pass
        except OSError as e:
            sys.exit(f"run_sample.py login: port {args.port}: {e.strerror}")


if __name__ == "__main__":
    main()
