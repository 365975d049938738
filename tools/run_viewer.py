#!/usr/bin/env python3
"""Starts the viewer, and the device emulator beside it whenever the site list
that the viewer will read names the emulated camera; the emulator stops when
the viewer ends.

usage: run_viewer.py VIEWER EMULATOR [VIEWER ARGUMENTS...]

The viewer reads SITE_LIST_USER.DAT beside it, or SITE_LIST.DAT while that
one does not exist. Without either, a preset SITE_LIST.DAT of the emulated
camera is written. The emulated camera is every site named "Emulated camera"
on 127.0.0.1; the emulator listens on the port the first of them names (or
on STABLE_PORT), and on a free port when that one is taken, which is then
written into those sites' port fields: no other byte of the list changes.
"""
import os
import signal
import socket
import struct
import subprocess
import sys
import threading

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import preset_site_list  # noqa: E402

USER_LIST = "SITE_LIST_USER.DAT"
PRESET_LIST = "SITE_LIST.DAT"
# Below the usual range of ephemeral ports, so that a connection of some other
# program rarely holds it.
STABLE_PORT = 28081
EMULATED_NAME = preset_site_list.PRESET_NAME
EMULATED_HOST = "127.0.0.1"
RECORD = preset_site_list.RECORD_SIZE
EMULATOR_START_S = 5


def say(text):
    sys.stderr.write("run_viewer: %s\n" % text)


def emulated_sites(data):
    """Indexes and ports of the emulated camera's sites among the whole
    records of a list (a trailing partial record is no site, as for the
    viewer)."""
    sites = []
    for index in range(len(data) // RECORD):
        name, host, port = preset_site_list.site_place(data[index * RECORD:(index + 1) * RECORD])
        if name == EMULATED_NAME and host == EMULATED_HOST:
            sites.append((index, port))
    return sites


def read_list(folder):
    """The list the viewer will read: (path, bytes); (path, None) when it
    exists but cannot be read; (None, None) when neither file exists."""
    for name in (USER_LIST, PRESET_LIST):
        path = os.path.join(folder, name)
        try:
            with open(path, "rb") as f:
                return path, f.read()
        except FileNotFoundError:
            continue
        except OSError as error:
            say("cannot read %s (%s): the emulator is not started and the list is left as it is" %
                (path, error.strerror or error))
            return path, None
    return None, None


def another_viewer_runs():
    """True when a viewer of this user already runs: a new start then only
    brings its window to the front, and its list and emulator stay as they
    are. The viewer listens on a local socket named by its instance key in
    the temporary folder."""
    key = os.environ.get("IPCAM_VIEWER_INSTANCE") or "ipcam-viewer-%d" % os.getuid()
    path = os.path.join(os.environ.get("TMPDIR") or "/tmp", key)
    probe = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    probe.settimeout(0.5)
    try:
        probe.connect(path)
        return True
    except OSError:
        return False
    finally:
        probe.close()


def start_emulator(emulator, port):
    """The running emulator and its port, on the given port or else on a free
    one; (None, 0) when it does not start at all."""
    for wanted in (port, 0):
        process = subprocess.Popen([emulator, "--port", str(wanted)], stdout=subprocess.PIPE,
                                   stderr=subprocess.PIPE, text=True)
        # Its first line ends in the port; the later ones are only drained.
        timer = threading.Timer(EMULATOR_START_S, process.kill)
        timer.start()
        line = process.stdout.readline()
        timer.cancel()
        marker = " on 127.0.0.1:"
        if marker in line and line.rsplit(":", 1)[1].strip().isdigit():
            threading.Thread(target=process.stdout.read, daemon=True).start()
            threading.Thread(target=process.stderr.read, daemon=True).start()
            return process, int(line.rsplit(":", 1)[1])
        error = process.stderr.read().strip()
        process.wait()
        if wanted:
            say("the emulator cannot use port %d (%s); it takes a free one" % (wanted, error))
        else:
            say("the emulator did not start: %s" % error)
    return None, 0


def write_ports(path, indexes, port):
    """Writes the port into the port field of each site at the indexes, in
    place: no other byte of the file is written."""
    try:
        with open(path, "r+b") as f:
            for index in indexes:
                f.seek(index * RECORD + preset_site_list.PORT_OFFSET)
                f.write(struct.pack("<i", port))
            f.flush()
            os.fsync(f.fileno())
        return True
    except OSError as error:
        say("cannot write port %d into %s (%s): the emulated camera will not connect" %
            (port, path, error.strerror or error))
        return False


def write_preset(folder, port):
    path = os.path.join(folder, PRESET_LIST)
    try:
        # Never over a file that appeared meanwhile.
        with open(path, "xb") as f:
            f.write(preset_site_list.site_record(EMULATED_NAME, EMULATED_HOST, port))
        return True
    except OSError as error:
        say("cannot write %s (%s)" % (path, error.strerror or error))
        return False


def prepare_emulator(folder, emulator):
    """Starts the emulator when the list names the emulated camera (or when
    there is no list, for a preset one) and makes the list name its port.
    The running emulator, or None."""
    path, data = read_list(folder)
    if path and data is None:
        return None
    sites = emulated_sites(data) if data is not None else []
    if path and not sites:
        return None
    wanted = sites[0][1] if sites and 0 < sites[0][1] <= 65535 else STABLE_PORT
    process, port = start_emulator(emulator, wanted)
    if not process:
        return None
    if not path:
        write_preset(folder, port)
    else:
        stale = [index for index, named in sites if named != port]
        if stale:
            write_ports(path, stale, port)
    print("Emulated camera on 127.0.0.1:%d; choose Operate > Start to see its video." % port, flush=True)
    return process


def stop(process):
    if process and process.poll() is None:
        process.terminate()
        try:
            process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()


def main(argv):
    if len(argv) < 3:
        sys.stderr.write(__doc__)
        return 2
    viewer, emulator, arguments = argv[1], argv[2], argv[3:]
    if another_viewer_runs():
        return subprocess.call([viewer, *arguments])
    # A hang-up or termination ends the viewer and the emulator with this script.
    for number in (signal.SIGTERM, signal.SIGHUP):
        signal.signal(number, lambda received, frame: sys.exit(128 + received))
    device = None
    program = None
    try:
        device = prepare_emulator(os.path.dirname(os.path.abspath(viewer)), emulator)
        program = subprocess.Popen([viewer, *arguments])
        return program.wait()
    except KeyboardInterrupt:
        return 130
    finally:
        stop(program)
        stop(device)


if __name__ == "__main__":
    sys.exit(main(sys.argv))
