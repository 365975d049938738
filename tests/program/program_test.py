#!/usr/bin/env python3
"""Runs the real ipcam-viewer under Xvfb as the run command does, beside the
device emulator: the user chooses Start from the Operate soft key, and a
screenshot of the window must show the emulator's video (its grey ramp, dark
on the left and bright on the right); Exit must end the program cleanly. The
first run copies the site, which writes the user's own site list; the second
run, from that list, must show the video again.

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
TOOLS = os.path.join(HERE, "..", "..", "tools")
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


def keys(*names):
    for name in names:
        xdotool("key", name)
        time.sleep(0.3)


def wait_for_video(x0, y0, what):
    deadline = time.time() + VIDEO_WAIT_S
    samples = None
    while time.time() < deadline:
        picture = screenshot()
        ok, samples = shows_the_ramp(picture, x0, y0)
        if ok:
            return
        time.sleep(0.2)
    picture.crop(x0, y0, 240, 320).write_png(os.path.join(tempfile.gettempdir(), "viewer-program-test.png"))
    fail("%s: no video in the window; samples %s" % (what, samples))


def run(copy, emulator, env, what, in_the_window):
    """One run of the program through the run command's launcher: the user
    starts the video, does in_the_window, and chooses Exit."""
    launcher = subprocess.Popen([sys.executable, os.path.join(TOOLS, "run_viewer.py"), copy, emulator], env=env)
    try:
        x0, y0 = window_origin()
        time.sleep(0.3)
        keys("F1", "Down", "Down", "Return")  # Operate: Snapshot, Start
        wait_for_video(x0, y0, what)
        in_the_window()
        keys("F1", "Up", "Return")  # the last item: Exit
        try:
            code = launcher.wait(timeout=20)
        except subprocess.TimeoutExpired:
            fail("%s: Exit did not end the program" % what)
        if code != 0:
            fail("%s: the program ended with %d" % (what, code))
    finally:
        if launcher.poll() is None:
            launcher.terminate()  # it ends the program and the emulator
            try:
                launcher.wait(timeout=15)
            except subprocess.TimeoutExpired:
                launcher.kill()
                launcher.wait()


def inner(viewer, emulator):
    folder = tempfile.mkdtemp(prefix="viewer-program-")
    try:
        # The program's files live beside it: a copy of it in a folder of
        # its own keeps the test's site lists away from the build's.
        copy = os.path.join(folder, "ipcam-viewer")
        shutil.copy2(viewer, copy)
        env = dict(os.environ, IPCAM_VIEWER_INSTANCE="viewer-program-test-%d" % os.getpid(),
                   ASAN_OPTIONS="detect_leaks=0", XDG_RUNTIME_DIR=folder)
        env.pop("QT_QPA_PLATFORM", None)

        def copy_the_site():
            # Site, then Manage: New, Edit, Delete, Copy. The copy is saved
            # into the user's own list at once; Select starts it.
            keys("F2", "F2", "Down", "Down", "Down", "Down", "Return", "F1")

        run(copy, emulator, env, "the first run", copy_the_site)
        user_list = os.path.join(folder, "SITE_LIST_USER.DAT")
        if not os.path.exists(user_list) or os.path.getsize(user_list) != 2 * 612:
            fail("the site list's Copy did not write the user's list of two sites")
        # The user's list now names the emulated camera: the next run
        # still starts its emulator, on the port the list names.
        run(copy, emulator, env, "the run after the user's list was written", lambda: None)
        print("ok: the window showed the emulator's video in both runs and Exit ended the program")
    finally:
        shutil.rmtree(folder, ignore_errors=True)


def main_under_xvfb(argv, script, inner_test, usage):
    """The main of a program test: script runs itself again under xvfb-run,
    where inner_test gets the two programs named."""
    if len(argv) == 4 and argv[1] == "--inner":
        return inner_test(argv[2], argv[3])
    if len(argv) != 3:
        sys.stderr.write(usage)
        return 2
    for tool in ("xvfb-run", "xdotool", "xwd"):
        if not shutil.which(tool):
            fail("%s is missing: run scripts/install-deps.sh" % tool)
    result = subprocess.run(["xvfb-run", "-a", "-s", "-screen 0 320x400x24", sys.executable, os.path.abspath(script),
                             "--inner", argv[1], argv[2]], timeout=120)
    return result.returncode


if __name__ == "__main__":
    sys.exit(main_under_xvfb(sys.argv, __file__, inner, __doc__) or 0)
