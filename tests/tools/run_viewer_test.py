#!/usr/bin/env python3
"""tools/run_viewer.py against the real emulator and a stand-in viewer that
tells which port its list names for the emulated camera and whether a device
answers there.

usage: run_viewer_test.py EMULATOR
"""
import os
import shutil
import socket
import stat
import struct
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
TOOLS = os.path.join(HERE, "..", "..", "tools")
sys.path.insert(0, TOOLS)
import preset_site_list  # noqa: E402
import run_viewer  # noqa: E402

EMULATOR = None

# Reads the list the viewer reads and asks the emulated camera's port for
# the port table, as the viewer's library would.
STAND_IN = r'''#!%s
import os, socket, sys
sys.path.insert(0, %r)
import run_viewer
run_viewer.say = lambda text: None
folder = os.path.dirname(os.path.abspath(__file__))
path, data = run_viewer.read_list(folder)
sites = run_viewer.emulated_sites(data) if data else []
answer = "no site"
if sites:
    port = sites[0][1]
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=5) as s:
            s.sendall(b"GET /GetNetwork.cgi HTTP/1.1\r\n\r\n")
            answer = "%%d %%s" %% (port, s.recv(12).decode())
    except OSError as error:
        answer = "%%d %%s" %% (port, error)
with open(os.path.join(folder, "seen"), "w") as out:
    out.write(answer + "\n" + " ".join(sys.argv[1:]))
'''


def emulated(port):
    return preset_site_list.site_record("Emulated camera", "127.0.0.1", port)


def other():
    # A user's own camera, with bytes behind the texts' NULs that a rewrite
    # of the record would lose.
    record = bytearray(preset_site_list.site_record("Front door", "192.0.2.10", 80, "admin", "secret"))
    record[150:152] = b"zz"
    record[611] = 7
    return bytes(record)


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class RunViewerTest(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="run-viewer-")
        self.viewer = os.path.join(self.folder, "ipcam-viewer")
        with open(self.viewer, "w") as out:
            out.write(STAND_IN % (sys.executable, os.path.abspath(TOOLS)))
        os.chmod(self.viewer, stat.S_IRWXU)
        self.held = socket.socket()
        self.held.bind(("127.0.0.1", 0))
        self.held.listen()
        self.taken = self.held.getsockname()[1]

    def tearDown(self):
        self.held.close()
        shutil.rmtree(self.folder, ignore_errors=True)

    def path(self, name):
        return os.path.join(self.folder, name)

    def remove(self, name):
        if os.path.isdir(self.path(name)):
            os.rmdir(self.path(name))
        elif os.path.lexists(self.path(name)):
            os.remove(self.path(name))

    def write(self, name, data):
        with open(self.path(name), "wb") as out:
            out.write(data)

    def read(self, name):
        with open(self.path(name), "rb") as f:
            return f.read()

    def run_viewer(self, *arguments):
        env = dict(os.environ, IPCAM_VIEWER_INSTANCE="run-viewer-test-%d" % os.getpid())
        done = subprocess.run([sys.executable, os.path.join(TOOLS, "run_viewer.py"), self.viewer, EMULATOR,
                               *arguments], capture_output=True, text=True, timeout=30, env=env)
        self.assertEqual(done.returncode, 0, done.stderr)
        with open(self.path("seen")) as f:
            return f.read().splitlines()[0], done

    def test_the_emulator_answers_on_the_port_of_the_list_the_viewer_reads(self):
        stable = free_port()
        cases = [
            # what, user list, preset list, the port expected (None: a new free one)
            ("the stable port", emulated(stable) + other() + b"tail", None, stable),
            ("a taken port", emulated(self.taken) + other() + emulated(self.taken) + b"tail", other(), None),
            ("in the preset while there is no user list", None, other() + emulated(self.taken), None),
        ]
        for what, user, preset, expected in cases:
            with self.subTest(what):
                for name, data in ((run_viewer.USER_LIST, user), (run_viewer.PRESET_LIST, preset)):
                    self.remove(name)
                    if data is not None:
                        self.write(name, data)
                holder = run_viewer.USER_LIST if user is not None else run_viewer.PRESET_LIST
                before = self.read(holder)
                untouched = {name: self.read(name) for name in (run_viewer.USER_LIST, run_viewer.PRESET_LIST)
                             if name != holder and os.path.exists(self.path(name))}
                seen, done = self.run_viewer("--screen", "320x240")
                port = int(seen.split()[0])
                self.assertEqual(seen, "%d HTTP/1.1 200" % port)
                self.assertIn("127.0.0.1:%d" % port, done.stdout)
                if expected:
                    self.assertEqual(port, expected)
                else:
                    self.assertNotEqual(port, self.taken)
                # Only the emulated sites' port fields change.
                after = self.read(holder)
                changed = bytearray(before)
                for index, _ in run_viewer.emulated_sites(before):
                    changed[index * 612 + 400:index * 612 + 404] = struct.pack("<i", port)
                self.assertEqual(after, bytes(changed))
                for name, data in untouched.items():
                    self.assertEqual(self.read(name), data, name)
        with open(self.path("seen")) as f:
            self.assertEqual(f.read().splitlines()[1], "--screen 320x240")

    def test_without_any_list_a_preset_names_the_emulator(self):
        seen, _ = self.run_viewer()
        port = int(seen.split()[0])
        self.assertEqual(seen, "%d HTTP/1.1 200" % port)
        self.assertEqual(self.read(run_viewer.PRESET_LIST), emulated(port))
        self.assertFalse(os.path.exists(self.path(run_viewer.USER_LIST)))

    def test_no_emulator_and_no_write_for_a_list_without_it_or_one_that_cannot_be_read(self):
        cases = [
            ("no emulated site", lambda: self.write(run_viewer.USER_LIST, other())),
            # A folder where the user list should be: the viewer cannot read
            # it and does not fall back to the preset list.
            ("unreadable", lambda: os.mkdir(self.path(run_viewer.USER_LIST))),
        ]
        for what, make_user_list in cases:
            with self.subTest(what):
                self.remove(run_viewer.USER_LIST)
                make_user_list()
                self.write(run_viewer.PRESET_LIST, emulated(self.taken))
                seen, done = self.run_viewer()
                self.assertNotIn("Emulated camera on", done.stdout)
                self.assertEqual(self.read(run_viewer.PRESET_LIST), emulated(self.taken))
                if what == "unreadable":
                    self.assertIn(self.path(run_viewer.USER_LIST), done.stderr)
                    self.assertEqual(seen, "no site")
                else:
                    self.assertEqual(self.read(run_viewer.USER_LIST), other())


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.stderr.write(__doc__)
        sys.exit(2)
    EMULATOR = sys.argv.pop(1)
    unittest.main()
