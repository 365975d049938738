#!/usr/bin/env python3
"""tools/preset_site_list.py: the record it writes is the one the viewer
reads, with texts cut on whole characters."""
import os
import struct
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools"))
import preset_site_list  # noqa: E402


def text16(field):
    return field.decode("utf-16-le").split("\0", 1)[0]


def text8(field):
    return field.split(b"\0", 1)[0].decode("utf-8")


class SiteRecordTest(unittest.TestCase):
    def test_fields_and_cuts(self):
        cases = [
            # name, account: what the viewer reads back
            ("Front door", "admin", "Front door", "admin"),
            # 99 UTF-16 units hold 49 pairs and no half of the 50th.
            ("\U0001F600" * 60, "x", "\U0001F600" * 49, "x"),
            # 99 bytes hold 49 two-byte characters and no half of the 50th;
            # the viewer reads these texts as UTF-8.
            ("n", "\u00e9" * 60, "n", "\u00e9" * 49),
        ]
        for name, account, name_read, account_read in cases:
            with self.subTest(name=name[:3], account=account[:3]):
                record = preset_site_list.site_record(name, "192.0.2.10", 8081, account, "p\u00e4ss")
                self.assertEqual(len(record), 612)
                self.assertEqual(text16(record[0:200]), name_read)
                self.assertEqual(text16(record[200:400]), "192.0.2.10")
                self.assertEqual(struct.unpack_from("<i", record, 400)[0], 8081)
                self.assertEqual(text8(record[404:504]), account_read)
                self.assertEqual(record[503], 0, "the account keeps its terminator")
                self.assertEqual(text8(record[504:604]), "p\u00e4ss")
                self.assertEqual(record[604:], bytes(8))


if __name__ == "__main__":
    unittest.main()
