#!/usr/bin/env python3
"""Gives entries of a zip archive the run bits (mode 0755) that a Mac needs
to start them, in place: the host vendor's packer writes every entry with
mode 0644. Only the central directory's "made by" system and external
attributes of those entries change; every other byte stays as packed.

  scripts/zip-run-bit.py ARCHIVE ENTRY...   (fails when an entry is missing)"""

import struct
import sys

END_OF_DIRECTORY = b"PK\x05\x06"
DIRECTORY_ENTRY = 0x02014B50
UNIX = 3
REGULAR_0755 = 0o100755


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    path, wanted = sys.argv[1], set(sys.argv[2:])
    data = bytearray(open(path, "rb").read())
    end = data.rfind(END_OF_DIRECTORY)
    if end < 0:
        sys.exit(f"{path}: no zip archive")
    count, _, at = struct.unpack_from("<HII", data, end + 10)
    for _ in range(count):
        signature, made_by = struct.unpack_from("<IH", data, at)
        if signature != DIRECTORY_ENTRY:
            sys.exit(f"{path}: damaged central directory at {at}")
        name_length, extra_length, comment_length = struct.unpack_from("<HHH", data, at + 28)
        name = data[at + 46:at + 46 + name_length].decode("utf-8")
        if name in wanted:
            struct.pack_into("<H", data, at + 4, (UNIX << 8) | (made_by & 0xFF))
            struct.pack_into("<I", data, at + 38, REGULAR_0755 << 16)
            wanted.discard(name)
        at += 46 + name_length + extra_length + comment_length
    if wanted:
        sys.exit(f"{path}: no entry {', '.join(sorted(wanted))}")
    open(path, "wb").write(data)


if __name__ == "__main__":
    main()
