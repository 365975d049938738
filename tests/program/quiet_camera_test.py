#!/usr/bin/env python3
"""Runs the real ipcam-viewer under Xvfb against a camera whose network
drops mid-stream: it streams over RTSP, then sends nothing more and never
answers the TEARDOWN. The user starts the video, stops it once the picture
has come, and at once chooses Exit: the window must answer the Exit keys at
once and go, although the camera's deletion waits a whole receive time-out
(7 s) for the TEARDOWN's answer; the program ends when that wait has, and
may be started again meanwhile.

usage: quiet_camera_test.py VIEWER QUIET_CAMERA   (starts Xvfb through xvfb-run)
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
import program_test as program  # noqa: E402
import preset_site_list  # noqa: E402

GET_TIMEOUT_S = 7.0
PICTURE_WAIT_S = 15
# Stop's Return, then F1, Up and Return for Exit, 0.3 s apart.
KEYS_S = 1.2
WINDOW_ANSWER_S = 0.5
PROTOCOL_OFFSET = preset_site_list.RECORD_SIZE - 2
RTSP_PROTOCOL = 5


def wait_for_blue(x0, y0):
    deadline = time.time() + PICTURE_WAIT_S
    while time.time() < deadline:
        picture = program.screenshot()
        for y in range(0, 200, 8):
            for x in range(0, 240, 8):
                r, g, b = picture.pixel(x0 + x, y0 + y)
                if b > r + 80 and b > g + 80:
                    return
        time.sleep(0.2)
    program.fail("the camera's blue picture never showed")


def visible():
    return bool(program.xdotool("search", "--onlyvisible", "--name", "Kestrune").split())


def inner(viewer, quiet_camera):
    folder = tempfile.mkdtemp(prefix="viewer-quiet-")
    camera = subprocess.Popen([quiet_camera], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    started = None
    try:
        port = int(camera.stdout.readline())
        copy = os.path.join(folder, "ipcam-viewer")
        shutil.copy2(viewer, copy)
        record = bytearray(preset_site_list.site_record("Quiet camera", "127.0.0.1", port))
        record[PROTOCOL_OFFSET] = RTSP_PROTOCOL
        with open(os.path.join(folder, "SITE_LIST_USER.DAT"), "wb") as out:
            out.write(record)
        env = dict(os.environ, IPCAM_VIEWER_INSTANCE="viewer-quiet-test-%d" % os.getpid(),
                   ASAN_OPTIONS="detect_leaks=0", XDG_RUNTIME_DIR=folder)
        env.pop("QT_QPA_PLATFORM", None)
        started = subprocess.Popen([copy], env=env)
        x0, y0 = program.window_origin()
        time.sleep(0.3)
        program.keys("F1", "Down", "Down", "Return")  # Operate: Snapshot, Start
        wait_for_blue(x0, y0)
        time.sleep(2)  # the stream's frames are all shown: the camera has gone quiet
        program.keys("F1", "Down", "Down", "Down")  # Stop
        stop = time.time()
        program.keys("Return", "F1", "Up", "Return")  # the last item: Exit
        while visible() and time.time() - stop < GET_TIMEOUT_S + 3:
            time.sleep(0.05)
        gone = time.time() - stop
        if gone > KEYS_S + WINDOW_ANSWER_S:
            program.fail("the window went %.1f s after the Stop: it waited for the camera" % gone)
        # Meanwhile the program can be started again.
        again = subprocess.Popen([copy], env=env)
        try:
            program.window_origin()
            if started.poll() is not None:
                program.fail("the first program ended before the second start's window showed")
            time.sleep(0.3)
            program.keys("F1", "Up", "Return")  # Exit
            if again.wait(timeout=10) != 0:
                program.fail("the second start ended with %d" % again.returncode)
        finally:
            if again.poll() is None:
                again.kill()
                again.wait()
        try:
            code = started.wait(timeout=GET_TIMEOUT_S + 5)
        except subprocess.TimeoutExpired:
            program.fail("the program did not end after the camera's deletion")
        ended = time.time() - stop
        if code != 0:
            program.fail("the program ended with %d" % code)
        if not GET_TIMEOUT_S - 1 < ended < GET_TIMEOUT_S + 3:
            program.fail("the program ended %.1f s after the Stop, not after the camera's deletion" % ended)
        print("ok: the window went %.1f s after the Stop, the program ended %.1f s after it" % (gone, ended))
    finally:
        if started and started.poll() is None:
            started.kill()
            started.wait()
        camera.stdin.close()
        camera.wait(timeout=15)
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(program.main_under_xvfb(sys.argv, __file__, inner, __doc__) or 0)
