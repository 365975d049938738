#!/usr/bin/env python3
"""Writes a site list file of one site: the 612-byte site record of the
viewer's site list files, naming a device by host and port. The record's
layout lives here for the other tools too."""
import struct
import sys

RECORD_SIZE = 612
# The name and the host (UTF-16, 200 bytes each), the port, then the account
# and the password (8-bit, 100 bytes each).
TEXT16_SIZE = 200
TEXT8_SIZE = 100
HOST_OFFSET = TEXT16_SIZE
PORT_OFFSET = 2 * TEXT16_SIZE
PRESET_NAME = "Emulated camera"


def _field(text, encoding, size, terminator):
    """The text in a field of size bytes with room for its terminator, cut
    before the first character that does not fit."""
    data = b""
    for character in text:
        encoded = character.encode(encoding)
        if len(data) + len(encoded) > size - terminator:
            break
        data += encoded
    return data + b"\0" * (size - len(data))


def site_record(name, host, port, account="", password=""):
    def utf16(text):
        return _field(text, "utf-16-le", TEXT16_SIZE, 2)

    # The viewer reads its 8-bit texts as UTF-8.
    def bytes8(text):
        return _field(text, "utf-8", TEXT8_SIZE, 1)

    # videoSize 0 (Small), upright, stream 1, protocol "Auto", spare 0.
    record = utf16(name) + utf16(host) + struct.pack("<i", port) + bytes8(account) + bytes8(password) + \
        struct.pack("<iBBBB", 0, 0, 0, 0, 0)
    assert len(record) == RECORD_SIZE
    return record


def _text16(data):
    return data.decode("utf-16-le", "replace").split("\0", 1)[0]


def site_place(record):
    """The name, host and port that a whole record names."""
    return (_text16(record[:HOST_OFFSET]), _text16(record[HOST_OFFSET:PORT_OFFSET]),
            struct.unpack_from("<i", record, PORT_OFFSET)[0])


def main(argv):
    if len(argv) not in (5, 7) or not argv[4].isdigit() or not 1 <= int(argv[4]) <= 65535:
        sys.stderr.write("usage: preset_site_list.py FILE NAME HOST PORT [ACCOUNT PASSWORD]\n")
        return 2
    path, name, host, port = argv[1], argv[2], argv[3], int(argv[4])
    account, password = (argv[5], argv[6]) if len(argv) == 7 else ("", "")
    with open(path, "wb") as out:
        out.write(site_record(name, host, port, account, password))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
