#!/usr/bin/env python3
"""Runs the real ipcam-viewer under Xvfb against the device emulator: a
preset site list names the emulator, the user chooses Start from the Operate
soft key, and a screenshot of the window must show the emulator's video (its
grey ramp, dark on the left and bright on the right). Exit must end the
program cleanly.

usage: program_test.py VIEWER EMULATOR          (starts Xvfb through xvfb-run)
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "..", "tools"))
import preset_site_list  # noqa: E402
import xwd  # noqa: E402

WINDOW_WAIT_S = 10
VIDEO_WAIT_S = 15


def fail(message):
    print("FAILED: " + message)
    sys.exit(1)


def xdotool(*args):
    return subprocess.run(["xdotool", *args], capture_output=True, text=True, timeout=10).stdout.strip()


def window_origin():
    deadline = time.time() + WINDOW_WAIT_S
    while time.time() < deadline:
        ids = xdotool("search", "--onlyvisible", "--name", "Kestrune").split()
        if ids:
            geometry = dict(line.split("=", 1) for line in xdotool("getwindowgeometry", "--shell", ids[0]).splitlines())
            return int(geometry["X"]), int(geometry["Y"])
        time.sleep(0.1)
    fail("the viewer's window did not appear")


def screenshot():
    data = subprocess.run(["xwd", "-root", "-silent"], capture_output=True, timeout=10).stdout
    return xwd.read_xwd(data)


def shows_the_ramp(picture, x0, y0):
    # Row 100 of the screen lies in the picture band above the caption.
    samples = [picture.pixel(x0 + x, y0 + 100) for x in (10, 60, 110, 160, 210)]
    levels = [sum(p) / 3 for p in samples]
    grey = all(max(p) - min(p) < 40 for p in samples)
    rising = all(b > a + 10 for a, b in zip(levels, levels[1:]))
    return grey and rising and levels[0] < 110 and levels[-1] > 140, samples


def inner(viewer, emulator):
    folder = tempfile.mkdtemp(prefix="viewer-program-")
    device = None
    program = None
    try:
        # The program's files live beside it: a copy of it in a folder of
        # its own keeps the test's site list away from the build's.
        copy = os.path.join(folder, "ipcam-viewer")
        shutil.copy2(viewer, copy)
        device = subprocess.Popen([emulator], stdout=subprocess.PIPE, text=True)
        line = device.stdout.readline()
        if "127.0.0.1:" not in line:
            fail("the emulator did not start: " + line)
        port = int(line.rsplit(":", 1)[1])
        with open(os.path.join(folder, "SITE_LIST.DAT"), "wb") as out:
            out.write(preset_site_list.site_record("Emulated camera", "127.0.0.1", port))

        env = dict(os.environ, IPCAM_VIEWER_INSTANCE="viewer-program-test-%d" % os.getpid(),
                   ASAN_OPTIONS="detect_leaks=0", XDG_RUNTIME_DIR=folder)
        env.pop("QT_QPA_PLATFORM", None)
        program = subprocess.Popen([copy], cwd=folder, env=env)
        x0, y0 = window_origin()
        time.sleep(0.3)
        xdotool("key", "F1")
        time.sleep(0.3)
        xdotool("key", "Down", "Down", "Return")  # Snapshot, Start: Start

        deadline = time.time() + VIDEO_WAIT_S
        samples = None
        while time.time() < deadline:
            picture = screenshot()
            ok, samples = shows_the_ramp(picture, x0, y0)
            if ok:
                break
            time.sleep(0.2)
        else:
            picture.crop(x0, y0, 240, 320).write_png(os.path.join(tempfile.gettempdir(), "viewer-program-test.png"))
            fail("no video in the window; samples %s" % (samples,))

        xdotool("key", "F1")
        time.sleep(0.3)
        xdotool("key", "Up", "Return")  # the last item: Exit
        try:
            code = program.wait(timeout=20)
        except subprocess.TimeoutExpired:
            fail("Exit did not end the program")
        program = None
        if code != 0:
            fail("the program ended with %d" % code)
        print("ok: the window showed the emulator's video and Exit ended the program")
    finally:
        if program:
            program.kill()
            program.wait()
        if device:
            device.terminate()
            device.wait(timeout=10)
        shutil.rmtree(folder, ignore_errors=True)


def main(argv):
    if len(argv) == 4 and argv[1] == "--inner":
        return inner(argv[2], argv[3])
    if len(argv) != 3:
        sys.stderr.write(__doc__)
        return 2
    for tool in ("xvfb-run", "xdotool", "xwd"):
        if not shutil.which(tool):
            fail("%s is missing: run scripts/install-deps.sh" % tool)
    result = subprocess.run(["xvfb-run", "-a", "-s", "-screen 0 320x400x24", sys.executable, os.path.abspath(__file__),
                             "--inner", argv[1], argv[2]], timeout=120)
    return result.returncode


if __name__ == "__main__":
    sys.exit(main(sys.argv) or 0)
