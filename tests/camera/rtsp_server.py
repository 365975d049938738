#!/usr/bin/python3
"""A real RTSP server for the client's interop tests and the receive
benchmark: GStreamer's RTSP server on 127.0.0.1, serving a test picture as
MPEG-4 Part 2 (MP4V-ES) on /mpeg4, as MPEG-4 without in-band configuration
on /mpeg4-sdp-only (one stream shared by all its clients, so that a second
client joins in the middle of a group of pictures), and as Motion-JPEG on
/jpeg. Prints "READY <port>" once it listens; runs until killed. Port 0
lets the system choose a free port, which the ready line then names.

Usage: rtsp_server.py PORT [WIDTH HEIGHT FPS [BITRATE [PATTERN]]]
BITRATE is the MPEG-4 encoder's in bits/s, PATTERN videotestsrc's
("snow" makes large JPEG pictures).
"""

import sys

import gi

gi.require_version("Gst", "1.0")
gi.require_version("GstRtspServer", "1.0")
from gi.repository import GLib, Gst, GstRtspServer  # noqa: E402


def source(width, height, fps, pattern):
    return (
        f"videotestsrc is-live=true pattern={pattern} ! "
        f"video/x-raw,width={width},height={height},framerate={fps}/1 ! videoconvert"
    )


def mpeg4(width, height, fps, pattern, bitrate, config_interval, gop):
    # Without config-interval the payloader sends the VOL only in the SDP.
    return (
        f"( {source(width, height, fps, pattern)} ! "
        f"avenc_mpeg4 name=enc bitrate={bitrate} gop-size={gop} ! "
        f"rtpmp4vpay name=pay0 pt=96 config-interval={config_interval} )"
    )


def jpeg(width, height, fps, pattern):
    # The payloader takes only YUV pictures of 4:2:0 or 4:2:2; it always
    # sends the tables in the packets (Q 255).
    return (
        f"( {source(width, height, fps, pattern)} ! video/x-raw,format=I420 ! jpegenc ! "
        "rtpjpegpay name=pay0 pt=26 )"
    )


def restamp_encoder(factory, media):
    """avenc_mpeg4 here puts out a segment that starts about 1000 hours in and
    buffers without a valid time, after which the server stalls: pass the
    input's segment on and give each output buffer its input picture's time."""
    encoder = media.get_element().get_by_name("enc")
    if encoder is None:
        return
    # Without B-frames the encoder puts out each picture while it takes it
    # in, so an output belongs to the latest input.
    latest = [Gst.CLOCK_TIME_NONE]
    replacing = [False]

    def remember(pad, info):
        latest[0] = info.get_buffer().pts
        return Gst.PadProbeReturn.OK

    def restamp(pad, info):
        buffer = info.get_buffer()
        buffer.pts = latest[0]
        buffer.dts = latest[0]
        return Gst.PadProbeReturn.OK

    def replace_segment(pad, info):
        event = info.get_event()
        if event.type != Gst.EventType.SEGMENT or replacing[0]:
            return Gst.PadProbeReturn.OK
        segment = encoder.get_static_pad("sink").get_sticky_event(Gst.EventType.SEGMENT, 0)
        if segment is None:
            return Gst.PadProbeReturn.OK
        replacing[0] = True
        pad.push_event(Gst.Event.new_segment(segment.parse_segment()))
        replacing[0] = False
        return Gst.PadProbeReturn.DROP

    encoder.get_static_pad("sink").add_probe(Gst.PadProbeType.BUFFER, remember)
    encoder.get_static_pad("src").add_probe(Gst.PadProbeType.BUFFER, restamp)
    encoder.get_static_pad("src").add_probe(Gst.PadProbeType.EVENT_DOWNSTREAM, replace_segment)


def main():
    port = int(sys.argv[1])
    width, height, fps = (int(v) for v in sys.argv[2:5]) if len(sys.argv) >= 5 else (320, 240, 15)
    bitrate = int(sys.argv[5]) if len(sys.argv) >= 6 else 200000
    pattern = sys.argv[6] if len(sys.argv) >= 7 else "ball"
    Gst.init(None)
    server = GstRtspServer.RTSPServer()
    server.set_address("127.0.0.1")
    server.set_service(str(port))
    mounts = server.get_mount_points()
    # A late joiner of the shared stream waits up to 20 pictures for an
    # intra picture.
    for path, launch, shared in (
        ("/mpeg4", mpeg4(width, height, fps, pattern, bitrate, 1, 12), False),
        ("/mpeg4-sdp-only", mpeg4(width, height, fps, pattern, bitrate, 0, 20), True),
        ("/jpeg", jpeg(width, height, fps, pattern), False),
    ):
        factory = GstRtspServer.RTSPMediaFactory()
        factory.set_launch(launch)
        factory.set_shared(shared)
        factory.connect("media-configure", restamp_encoder)
        mounts.add_factory(path, factory)
    if server.attach(None) == 0:
        print("FAILED to listen", flush=True)
        return 1
    print(f"READY {server.get_bound_port()}", flush=True)
    GLib.MainLoop().run()
    return 0


if __name__ == "__main__":
    sys.exit(main())
