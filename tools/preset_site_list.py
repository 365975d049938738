#!/usr/bin/env python3
"""Writes a site list file of one site: the 612-byte site record of the
viewer's site list files, naming a device by host and port."""
import struct
import sys


def site_record(name, host, port, account="", password=""):
    def utf16(text):
        data = text.encode("utf-16-le")[:198]
        return data + b"\0" * (200 - len(data))

    def bytes8(text):
        data = text.encode("latin-1")[:99]
        return data + b"\0" * (100 - len(data))

    # videoSize 0 (Small), upright, stream 1, protocol "Auto", spare 0.
    return utf16(name) + utf16(host) + struct.pack("<i", port) + bytes8(account) + bytes8(password) + \
        struct.pack("<iBBBB", 0, 0, 0, 0, 0)


def main(argv):
    if len(argv) != 5:
        sys.stderr.write("usage: preset_site_list.py FILE NAME HOST PORT\n")
        return 2
    path, name, host, port = argv[1], argv[2], argv[3], int(argv[4])
    record = site_record(name, host, port)
    assert len(record) == 612
    with open(path, "wb") as out:
        out.write(record)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
