#!/usr/bin/env python3
"""Writes a site list file of one site: the 612-byte site record of the
viewer's site list files, naming a device by host and port; or tells
whether a file is such a preset of the emulator."""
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


PRESET_NAME = "Emulated camera"


def is_preset(path):
    """True when the file is a preset of one emulated site that this tool wrote."""
    try:
        with open(path, "rb") as f:
            data = f.read()
    except OSError:
        return False
    if len(data) != 612:
        return False
    name = data[:200].decode("utf-16-le", "replace").split("\0", 1)[0]
    host = data[200:400].decode("utf-16-le", "replace").split("\0", 1)[0]
    return name == PRESET_NAME and host == "127.0.0.1"


def main(argv):
    if len(argv) == 3 and argv[1] == "--is-preset":
        return 0 if is_preset(argv[2]) else 1
    if len(argv) not in (5, 7) or not argv[4].isdigit() or not 1 <= int(argv[4]) <= 65535:
        sys.stderr.write("usage: preset_site_list.py FILE NAME HOST PORT [ACCOUNT PASSWORD] | --is-preset FILE\n")
        return 2
    path, name, host, port = argv[1], argv[2], argv[3], int(argv[4])
    account, password = (argv[5], argv[6]) if len(argv) == 7 else ("", "")
    record = site_record(name, host, port, account, password)
    assert len(record) == 612
    with open(path, "wb") as out:
        out.write(record)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
