"""Reads a macOS executable as the Mac's loader and kernel would, since
nothing here can run one: the slices of a universal file, each slice's load
commands, its undefined symbols and the libraries that must provide them,
and the ad-hoc code signature that arm64 macOS demands before it runs a
page. Mach-O layout after Apple's <mach-o/loader.h>, <mach-o/fat.h>,
<mach-o/nlist.h> and the code signing blob formats of xnu's cs_blobs.h."""

import hashlib
import re
import struct

FAT_MAGIC = 0xCAFEBABE
MH_MAGIC_64 = 0xFEEDFACF
MH_EXECUTE = 2
CPU_TYPES = {0x0100000C: "arm64", 0x01000007: "x86_64"}

LC_REQ_DYLD = 0x80000000
LC_SYMTAB = 0x2
LC_LOAD_DYLIB = 0xC
LC_LOAD_WEAK_DYLIB = 0x18 | LC_REQ_DYLD
LC_REEXPORT_DYLIB = 0x1F | LC_REQ_DYLD
LC_LAZY_LOAD_DYLIB = 0x20
LC_LOAD_UPWARD_DYLIB = 0x23 | LC_REQ_DYLD
DYLIB_COMMANDS = {LC_LOAD_DYLIB, LC_LOAD_WEAK_DYLIB, LC_REEXPORT_DYLIB, LC_LAZY_LOAD_DYLIB, LC_LOAD_UPWARD_DYLIB}
LC_CODE_SIGNATURE = 0x1D
LC_VERSION_MIN_MACOSX = 0x24
LC_BUILD_VERSION = 0x32
LC_MAIN = 0x28 | LC_REQ_DYLD
LC_DYLD_INFO = 0x22
LC_DYLD_INFO_ONLY = 0x22 | LC_REQ_DYLD
LC_DYLD_CHAINED_FIXUPS = 0x34 | LC_REQ_DYLD
PLATFORM_MACOS = 1

N_STAB = 0xE0
N_TYPE = 0x0E
N_EXT = 0x01
N_UNDF = 0x0
N_WEAK_REF = 0x40

CSMAGIC_EMBEDDED_SIGNATURE = 0xFADE0CC0
CSMAGIC_CODEDIRECTORY = 0xFADE0C02
CSSLOT_CODEDIRECTORY = 0
CS_HASHTYPE_SHA256 = 2
CS_ADHOC = 0x2


class Slice:
    """One architecture's Mach-O image inside the file."""

    def __init__(self, data, offset, size):
        self.data = data[offset:offset + size]
        self.offset = offset
        magic, cputype, _, self.filetype, ncmds, sizeofcmds, _, _ = struct.unpack_from("<IiIIIIII", self.data, 0)
        if magic != MH_MAGIC_64:
            raise ValueError(f"slice at {offset}: not a 64-bit Mach-O (magic {magic:#x})")
        self.arch = CPU_TYPES.get(cputype & 0xFFFFFFFF, f"cpu {cputype:#x}")
        self.commands = []
        at = 32
        for _ in range(ncmds):
            cmd, cmdsize = struct.unpack_from("<II", self.data, at)
            if cmdsize < 8 or at + cmdsize > 32 + sizeofcmds:
                raise ValueError(f"{self.arch}: load command {cmd:#x} runs past the header")
            self.commands.append((cmd, at, cmdsize))
            at += cmdsize

    def command(self, cmd):
        return [(at, size) for c, at, size in self.commands if c == cmd]

    def minimum_macos(self):
        """The minimum macOS version, as "11.0", and where it comes from."""
        for at, _ in self.command(LC_BUILD_VERSION):
            platform, minos = struct.unpack_from("<II", self.data, at + 8)
            if platform == PLATFORM_MACOS:
                return version_text(minos), "LC_BUILD_VERSION"
        for at, _ in self.command(LC_VERSION_MIN_MACOSX):
            return version_text(struct.unpack_from("<I", self.data, at + 8)[0]), "LC_VERSION_MIN_MACOSX"
        return None, None

    def dylibs(self):
        names = []
        for cmd, at, size in self.commands:
            if cmd in DYLIB_COMMANDS:
                name_offset = struct.unpack_from("<I", self.data, at + 8)[0]
                raw = self.data[at + name_offset:at + size]
                names.append(raw.split(b"\0", 1)[0].decode())
        return names

    def undefined_symbols(self):
        """(name, library ordinal, weak) of each external symbol the image needs from a library."""
        found = []
        for at, _ in self.command(LC_SYMTAB):
            symoff, nsyms, stroff, strsize = struct.unpack_from("<IIII", self.data, at + 8)
            strings = self.data[stroff:stroff + strsize]
            for i in range(nsyms):
                strx, n_type, _, n_desc, _ = struct.unpack_from("<IBBHQ", self.data, symoff + 16 * i)
                if n_type & N_STAB or (n_type & N_TYPE) != N_UNDF or not n_type & N_EXT:
                    continue
                name = strings[strx:strings.index(b"\0", strx)].decode()
                found.append((name, (n_desc >> 8) & 0xFF, bool(n_desc & N_WEAK_REF)))
        return found

    def imports(self):
        """(name, library ordinal, weak) of each symbol dyld binds at launch or on first call: the
        bind and lazy bind opcode streams of LC_DYLD_INFO(_ONLY), which is what the loader reads."""
        commands = self.command(LC_DYLD_INFO_ONLY) + self.command(LC_DYLD_INFO)
        if self.command(LC_DYLD_CHAINED_FIXUPS) or not commands:
            raise ValueError(f"{self.arch}: no LC_DYLD_INFO binding information (chained fixups are not read here)")
        fields = struct.unpack_from("<10I", self.data, commands[0][0] + 8)
        found = []
        for offset, size in ((fields[2], fields[3]), (fields[6], fields[7])):
            found.extend(bind_opcode_imports(self.data[offset:offset + size]))
        return found

    def signature_problems(self):
        """What keeps the kernel from accepting the slice's code signature; empty when it holds."""
        commands = self.command(LC_CODE_SIGNATURE)
        if not commands:
            return ["no LC_CODE_SIGNATURE"]
        dataoff, datasize = struct.unpack_from("<II", self.data, commands[0][0] + 8)
        if dataoff + datasize > len(self.data):
            return [f"the signature ({dataoff}+{datasize}) runs past the slice ({len(self.data)} bytes)"]
        blob = self.data[dataoff:dataoff + datasize]
        magic, _, count = struct.unpack_from(">III", blob, 0)
        if magic != CSMAGIC_EMBEDDED_SIGNATURE:
            return [f"the signature is no embedded signature (magic {magic:#x})"]
        index = [struct.unpack_from(">II", blob, 12 + 8 * i) for i in range(count)]
        directories = [offset for kind, offset in index if kind == CSSLOT_CODEDIRECTORY]
        if not directories:
            return ["the signature holds no CodeDirectory"]
        cd = directories[0]
        (cd_magic, _, version, flags, hash_offset, ident_offset, special_slots, code_slots, code_limit,
         hash_size, hash_type, _, page_shift) = struct.unpack_from(">IIIIIIIIIBBBB", blob, cd)
        problems = []
        if cd_magic != CSMAGIC_CODEDIRECTORY:
            return [f"the CodeDirectory's magic is {cd_magic:#x}"]
        if hash_type != CS_HASHTYPE_SHA256 or hash_size != 32:
            problems.append(f"the page hashes are not SHA-256 (type {hash_type}, size {hash_size})")
            return problems
        if not flags & CS_ADHOC:
            problems.append("the signature is not ad-hoc")
        if code_limit != dataoff:
            problems.append(f"the signature covers {code_limit} bytes, not the {dataoff} before it")
        page = 1 << page_shift if page_shift else code_limit
        expected_slots = (code_limit + page - 1) // page
        if code_slots != expected_slots:
            problems.append(f"{code_slots} page hashes for {expected_slots} pages")
        for slot in range(min(code_slots, expected_slots)):
            start = slot * page
            digest = hashlib.sha256(self.data[start:min(start + page, code_limit)]).digest()
            stored = blob[cd + hash_offset + slot * hash_size:cd + hash_offset + (slot + 1) * hash_size]
            if digest != stored:
                problems.append(f"page {slot} (bytes {start}-{min(start + page, code_limit) - 1}) does not match its hash")
                if len(problems) > 5:
                    break
        # The special slots hash the signature's other blobs (requirements, entitlements, ...).
        for kind, offset in index:
            if kind == CSSLOT_CODEDIRECTORY or kind >= 0x1000 or not 0 < kind <= special_slots:
                continue
            length = struct.unpack_from(">I", blob, offset + 4)[0]
            stored = blob[cd + hash_offset - kind * hash_size:cd + hash_offset - (kind - 1) * hash_size]
            if hashlib.sha256(blob[offset:offset + length]).digest() != stored:
                problems.append(f"the signature's blob {kind} does not match its hash")
        identifier = blob[cd + ident_offset:blob.index(b"\0", cd + ident_offset)].decode()
        if not identifier:
            problems.append("the signature names no identifier")
        del version
        return problems


def uleb128(data, at):
    value, shift = 0, 0
    while True:
        byte = data[at]
        at += 1
        value |= (byte & 0x7F) << shift
        shift += 7
        if not byte & 0x80:
            return value, at


def bind_opcode_imports(stream):
    """The symbols a bind opcode stream (mach-o/loader.h's BIND_OPCODE_*) binds, with their library."""
    found = []
    ordinal, name, weak, at = 0, None, False, 0
    while at < len(stream):
        opcode, immediate = stream[at] & 0xF0, stream[at] & 0x0F
        at += 1
        if opcode == 0x10:  # SET_DYLIB_ORDINAL_IMM
            ordinal = immediate
        elif opcode == 0x20:  # SET_DYLIB_ORDINAL_ULEB
            ordinal, at = uleb128(stream, at)
        elif opcode == 0x30:  # SET_DYLIB_SPECIAL_IMM: 0 self, -1 main executable, -2 flat lookup
            ordinal = (immediate | 0xF0) - 0x100 if immediate else 0
        elif opcode == 0x40:  # SET_SYMBOL_TRAILING_FLAGS_IMM
            end = stream.index(b"\0", at)
            name, weak, at = stream[at:end].decode(), bool(immediate & 0x1), end + 1
        elif opcode in (0x60, 0x70, 0x80):  # SET_ADDEND_SLEB, SET_SEGMENT_AND_OFFSET_ULEB, ADD_ADDR_ULEB
            _, at = uleb128(stream, at)
        elif opcode in (0x90, 0xA0, 0xB0, 0xC0):  # DO_BIND and its variants
            if opcode == 0xA0:
                _, at = uleb128(stream, at)
            elif opcode == 0xC0:
                _, at = uleb128(stream, at)
                _, at = uleb128(stream, at)
            found.append((name, ordinal, weak))
        elif opcode == 0xD0 and immediate == 0:  # THREADED, SET_BIND_ORDINAL_TABLE_SIZE_ULEB
            _, at = uleb128(stream, at)
        # DONE (0x00, between lazy entries), SET_TYPE_IMM (0x50), THREADED APPLY: no operand.
    return found


def version_text(encoded):
    major, minor, patch = encoded >> 16, (encoded >> 8) & 0xFF, encoded & 0xFF
    return f"{major}.{minor}" + (f".{patch}" if patch else "")


def slices(data):
    """The Mach-O images of a file, universal or not."""
    if len(data) >= 8 and struct.unpack_from(">I", data, 0)[0] == FAT_MAGIC:
        count = struct.unpack_from(">I", data, 4)[0]
        found = []
        for i in range(count):
            _, _, offset, size, _ = struct.unpack_from(">iiIII", data, 8 + 20 * i)
            if offset + size > len(data):
                raise ValueError(f"slice {i} ({offset}+{size}) runs past the file ({len(data)} bytes)")
            found.append(Slice(data, offset, size))
        return found
    return [Slice(data, 0, len(data))]


def tbd_exports(path, arch):
    """The symbols a text-based stub (.tbd, version 4, the format of Zig's
    libSystem stubs) exports for arch-macos: every document's exports and
    re-exports, since libSystem re-exports the libraries it is made of."""
    target = f"{arch}-macos"
    with open(path, encoding="utf-8") as file:
        text = file.read()
    symbols = set()
    for document in text.split("--- !tapi-tbd")[1:]:
        section = None
        targets = []
        # Flow sequences span lines: join each "key: [ ... ]" into one item.
        for key, body in re.findall(r"^[ \t]*-?[ \t]*([\w-]+):[ \t]*(\[[^\]]*\]|[^\n]*)", document, re.M):
            if key in ("exports", "reexports", "undefineds", "uuids", "reexported-libraries", "parent-umbrella",
                       "allowable-clients"):
                section = key
                continue
            values = [v.strip().strip("'\"") for v in body.strip("[] \n").split(",") if v.strip()]
            if key == "targets":
                targets = values
            elif section in ("exports", "reexports") and target in targets:
                if key in ("symbols", "weak-symbols", "thread-local-symbols"):
                    symbols.update(values)
                elif key == "objc-classes":
                    for name in values:
                        symbols.update({f"_OBJC_CLASS_$_{name}", f"_OBJC_METACLASS_$_{name}"})
                elif key == "objc-eh-types":
                    symbols.update(f"_OBJC_EHTYPE_$_{name}" for name in values)
                elif key == "objc-ivars":
                    symbols.update(f"_OBJC_IVAR_$_{name}" for name in values)
    return symbols
