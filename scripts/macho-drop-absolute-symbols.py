#!/usr/bin/env python3
"""Drops the local absolute symbols from the 64-bit Mach-O objects inside
static libraries, in place. NASM writes each field of a `struc` declaration
(FFmpeg's x86 assembly has a few, SwsContext among them) as a local absolute
symbol; Zig 0.11's Mach-O linker refuses any absolute symbol ("unhandled
symbol type: absolute"). Nothing refers to them once the code is assembled:
they only name offsets. Every object keeps its size, so the archive's own
symbol index (which lists external symbols only) stays valid.

  scripts/macho-drop-absolute-symbols.py LIBRARY.a...   prints what it dropped"""

import struct
import sys

MH_MAGIC_64 = b"\xcf\xfa\xed\xfe"
LC_SEGMENT_64 = 0x19
LC_SYMTAB = 0x2
LC_DYSYMTAB = 0xB
N_STAB, N_TYPE, N_EXT, N_ABS = 0xE0, 0x0E, 0x01, 0x02
NLIST_SIZE = 16


def drop_in_object(data, start):
    """Rewrites the object at data[start:] in place; returns how many symbols it dropped."""
    ncmds = struct.unpack_from("<I", data, start + 16)[0]
    at = start + 32
    symtab = dysymtab = None
    sections = []
    for _ in range(ncmds):
        cmd, size = struct.unpack_from("<II", data, at)
        if cmd == LC_SYMTAB:
            symtab = at
        elif cmd == LC_DYSYMTAB:
            dysymtab = at
        elif cmd == LC_SEGMENT_64:
            count = struct.unpack_from("<I", data, at + 64)[0]
            sections += [at + 72 + 80 * i for i in range(count)]
        at += size
    if symtab is None:
        return 0
    symoff, nsyms = struct.unpack_from("<II", data, symtab + 8)
    entries = [bytes(data[start + symoff + NLIST_SIZE * i:start + symoff + NLIST_SIZE * (i + 1)]) for i in range(nsyms)]
    dropped = {i for i, entry in enumerate(entries)
               if not entry[4] & N_STAB and not entry[4] & N_EXT and entry[4] & N_TYPE == N_ABS}
    if not dropped:
        return 0
    new_index, kept = {}, []
    for i, entry in enumerate(entries):
        if i not in dropped:
            new_index[i] = len(kept)
            kept.append(entry)
    data[start + symoff:start + symoff + NLIST_SIZE * nsyms] = b"".join(kept) + bytes(NLIST_SIZE * len(dropped))
    struct.pack_into("<I", data, symtab + 12, len(kept))

    # Relocations that name a symbol (r_extern) name it by its index.
    for section in sections:
        reloff, nreloc = struct.unpack_from("<II", data, section + 56)
        for r in range(nreloc):
            at = start + reloff + 8 * r + 4
            info = struct.unpack_from("<I", data, at)[0]
            if info & (1 << 27):
                symbol = info & 0xFFFFFF
                if symbol in dropped:
                    raise ValueError(f"a relocation names the absolute symbol {symbol}")
                struct.pack_into("<I", data, at, (info & ~0xFFFFFF) | new_index[symbol])
    if dysymtab is not None:
        fields = list(struct.unpack_from("<18I", data, dysymtab + 8))
        ilocal, nlocal = fields[0], fields[1]
        if any(not ilocal <= i < ilocal + nlocal for i in dropped):
            raise ValueError("an absolute symbol outside the local symbols")
        fields[1] -= len(dropped)
        for first in (2, 4):  # iextdefsym, iundefsym follow the local symbols
            fields[first] -= len(dropped)
        indirect_offset, indirect_count = fields[12], fields[13]
        for i in range(indirect_count):
            at = start + indirect_offset + 4 * i
            symbol = struct.unpack_from("<I", data, at)[0]
            if symbol in new_index:
                struct.pack_into("<I", data, at, new_index[symbol])
        struct.pack_into("<18I", data, dysymtab + 8, *fields)
    return len(dropped)


def drop_in_archive(path):
    data = bytearray(open(path, "rb").read())
    if data[:8] != b"!<arch>\n":
        raise ValueError(f"{path}: not an ar archive")
    at, total = 8, 0
    while at + 60 <= len(data):
        name, size = data[at:at + 16].decode().strip(), int(data[at + 48:at + 58])
        body = at + 60
        if name.startswith("#1/"):  # BSD: the name follows the header
            body += int(name[3:])
        if data[body:body + 4] == MH_MAGIC_64:
            total += drop_in_object(data, body)
        at += 60 + size + (size & 1)
    if total:
        open(path, "wb").write(data)
    return total


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    for path in sys.argv[1:]:
        dropped = drop_in_archive(path)
        if dropped:
            print(f"{path}: {dropped} local absolute symbols dropped")


if __name__ == "__main__":
    main()
