#!/usr/bin/env python3
"""Tests of the pieces of `make run` that need no display (scripts/run_sample.py): the
stand-in login server, and the two sample releases made with the native release tool.

  run_sample_test.py RELEASE_BUILD      (a ctest of the linux tree)
"""
import json
import os
import socket
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import run_sample  # noqa: E402

RELEASE_BUILD = None
SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "run_sample.py")


def start_login(port=0):
    proc = subprocess.Popen([sys.executable, SCRIPT, "login", "--port", str(port)], stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, text=True)
    return proc, proc.stdout.readline().strip()


def stop(proc):
    proc.kill()
    proc.communicate()


class LoginServerTest(unittest.TestCase):
    def test_accepts_each_probe_and_closes_it(self):
        proc, address = start_login()
        try:
            host, port = address.split(":")
            self.assertEqual(host, "127.0.0.1")
            for _ in range(3):  # the launcher probes again and again
                with socket.create_connection((host, int(port)), timeout=5) as conn:
                    conn.settimeout(5)
                    self.assertEqual(conn.recv(1), b"", "the server closes the probe's connection")
        finally:
            stop(proc)

    def test_a_port_in_use_fails_instead_of_sharing_it(self):
        first, address = start_login()
        try:
            second = subprocess.run([sys.executable, SCRIPT, "login", "--port", address.split(":")[1]],
                                    capture_output=True, text=True, timeout=30)
            self.assertNotEqual(second.returncode, 0)
            self.assertEqual(second.stdout, "", "it printed an address it does not listen on")
            self.assertIn("port " + address.split(":")[1], second.stderr)
        finally:
            stop(first)


def manifest(channel):
    with open(os.path.join(channel, "manifest.json"), "rb") as f:
        return json.loads(f.read())


def blobs(channel):
    return sorted(name for _, _, names in os.walk(os.path.join(channel, "blobs")) for name in names)


class ReleasesTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory()
        cls.exe = os.path.join(cls.tmp.name, "fake_game_client.exe")
        with open(cls.exe, "wb") as f:
            f.write(b"MZ stand-in for the fake game client")
        cls.runs = []
        for run in ("a", "b"):
            out = os.path.join(cls.tmp.name, run)
            run_sample.make_releases(out, cls.exe, RELEASE_BUILD)
            cls.runs.append(out)

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def test_the_same_bytes_on_two_runs(self):
        a, b = self.runs
        for version in run_sample.VERSIONS:
            with self.subTest(version=version):
                for name in ("manifest.json", "manifest.sig"):
                    with open(os.path.join(a, version, name), "rb") as fa, open(os.path.join(b, version, name), "rb") as fb:
                        self.assertEqual(fa.read(), fb.read(), name)
                self.assertEqual(blobs(os.path.join(a, version)), blobs(os.path.join(b, version)))

    def test_the_first_install_is_large_enough_to_show_its_progress(self):
        first = manifest(os.path.join(self.runs[0], "1.0.0"))
        self.assertGreaterEqual(len(first["files"]), 200)
        self.assertGreaterEqual(first["total_size"], 30 << 20)
        paths = {f["path"] for f in first["files"]}
        self.assertTrue({"bin32/quelmark.exe", "game_pak", "data/world.txt"} <= paths)

    def test_the_update_changes_the_files_it_names_and_no_other(self):
        first, second = (manifest(os.path.join(self.runs[0], v)) for v in run_sample.VERSIONS)
        old = {f["path"]: f["sha256"] for f in first["files"]}
        new = {f["path"]: f["sha256"] for f in second["files"]}
        self.assertLessEqual(old.keys(), new.keys(), "the update removes no file")
        changed = sorted(path for path in new if old.get(path) != new[path])
        self.assertEqual(changed, sorted(run_sample.UPDATE_FILES))
        self.assertEqual((first["sequence"], second["sequence"]), (1, 2))

    def test_each_release_holds_every_blob_its_manifest_names(self):
        for version in run_sample.VERSIONS:
            with self.subTest(version=version):
                channel = os.path.join(self.runs[0], version)
                named = {c["sha256"] for f in manifest(channel)["files"] for c in f.get("chunks", [f])}
                self.assertLessEqual(named, set(blobs(channel)))


if __name__ == "__main__":
    RELEASE_BUILD = sys.argv.pop(1)
    unittest.main()
