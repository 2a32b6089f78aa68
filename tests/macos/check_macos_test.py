#!/usr/bin/env python3
"""The macOS checks catch what would keep a Mac from running keycam: each case
breaks a copy of the real executable or package the way a faulty build step
would, and the check that must notice it has to fail, naming the fault.

  check_macos_test.py EXECUTABLE PACKAGE LIBSYSTEM_TBD"""

import io
import json
import struct
import subprocess
import sys
import tempfile
import unittest
import zipfile
from pathlib import Path

import check_macos
import macho

EXECUTABLE, PACKAGE, LIBSYSTEM = (Path(argument) for argument in sys.argv[1:4])
del sys.argv[1:4]


def slice_of(data, arch):
    return next(image for image in macho.slices(data) if image.arch == arch)


def patched(data, offset, new_bytes):
    return data[:offset] + new_bytes + data[offset + len(new_bytes):]


def flip(data, offset):
    return patched(data, offset, bytes([data[offset] ^ 0xFF]))


def code_page_changed(data):
    image = slice_of(data, "arm64")
    return flip(data, image.offset + 0x4000 + 7)


def page_hash_changed(data):
    image = slice_of(data, "arm64")
    dataoff = struct.unpack_from("<I", image.data, image.command(macho.LC_CODE_SIGNATURE)[0][0] + 8)[0]
    blob = image.offset + dataoff
    cd = struct.unpack_from(">I", data, blob + 12 + 4)[0]
    hash_offset = struct.unpack_from(">I", data, blob + cd + 16)[0]
    return flip(data, blob + cd + hash_offset + 3)


def without_slice(arch):
    """The executable as llvm-lipo leaves it when asked for the other slice alone."""
    other = next(name for name in check_macos.ARCHS if name != arch)

    def remove(data):
        with tempfile.TemporaryDirectory() as folder:
            source, result = Path(folder) / "keycam", Path(folder) / "thinned"
            source.write_bytes(data)
            subprocess.run(["llvm-lipo-14", source, "-thin", other, "-output", result], check=True)
            return result.read_bytes()
    return remove


def minimum_lowered(data):
    image = slice_of(data, "x86_64")
    at = image.command(macho.LC_BUILD_VERSION)[0][0]
    return patched(data, image.offset + at + 12, struct.pack("<I", (10 << 16) | (15 << 8)))


def replaced_in_slice(arch, old, new):
    def replace(data):
        image = slice_of(data, arch)
        return patched(data, image.offset + image.data.index(old), new)
    return replace


class ExecutableChecks(unittest.TestCase):
    def failures(self, data):
        return [f"{check}: {problem}" for check, problem in check_macos.executable_checks(data, LIBSYSTEM)
                if problem is not None]

    def test_the_built_executable_passes(self):
        self.assertEqual(self.failures(EXECUTABLE.read_bytes()), [])

    def test_each_fault_fails_the_check_that_looks_for_it(self):
        cases = [
            # (what is broken, how, what the failure must say)
            ("a byte of arm64 code after signing", code_page_changed, r"\[arm64\]: ad-hoc code signature.*page \d+ .*does not match"),
            ("a page hash in the arm64 signature", page_hash_changed, r"\[arm64\]: ad-hoc code signature.*page 0 "),
            ("the arm64 slice left out", without_slice("arm64"), r"slices are \['x86_64'\]"),
            ("the x86_64 slice left out", without_slice("x86_64"), r"slices are \['arm64'\]"),
            ("x86_64 built for macOS 10.15", minimum_lowered, r"\[x86_64\]: minimum macOS 11.0.*minimum 10.15 "),
            ("a library besides libSystem", replaced_in_slice("x86_64", b"/usr/lib/libSystem.B.dylib", b"/usr/lib/libSystem.C.dylib"),
             r"\[x86_64\]: no library but .*libSystem.C.dylib"),
            ("a symbol libSystem lacks", replaced_in_slice("arm64", b"_posix_spawn\0", b"_posix_spawX\0"),
             r"\[arm64\]: each of its .* imported symbols exported by libSystem.*_posix_spawX"),
        ]
        original = EXECUTABLE.read_bytes()
        for name, breaks, expected in cases:
            with self.subTest(name):
                failures = self.failures(breaks(original))
                self.assertRegex("\n".join(failures), expected)


def repacked(package, change):
    """A copy of the package's zip archive, each entry passed through change(info, data) -> (info, data) or None."""
    out = io.BytesIO()
    with zipfile.ZipFile(package) as source, zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as target:
        for info in source.infolist():
            kept = change(info, source.read(info))
            if kept is not None:
                target.writestr(*kept)
    return out


def run_bit_cleared(info, data):
    if info.filename.endswith("/keycam"):
        info.external_attr = (0o100644 << 16)
    return info, data


def mac_entry_dropped(info, data):
    if info.filename.endswith("/manifest.json"):
        manifest = json.loads(data)
        manifest["OS"] = [entry for entry in manifest["OS"] if entry["Platform"] != "mac"]
        del manifest["CodePathMac"]
        data = json.dumps(manifest).encode()
    return info, data


def mac_executable_dropped(info, data):
    return None if info.filename.endswith("/keycam") else (info, data)


class PackageChecks(unittest.TestCase):
    def failures(self, package):
        return [f"{check}: {problem}" for check, problem in check_macos.package_checks(package, LIBSYSTEM)
                if problem is not None]

    def test_the_packed_plugin_passes(self):
        self.assertEqual(self.failures(PACKAGE), [])

    def test_each_fault_fails_the_check_that_looks_for_it(self):
        cases = [
            ("keycam without its run bit", run_bit_cleared, r"keycam is a regular file with its run bits.*mode 0o100644"),
            ("no macOS entry in the manifest", mac_entry_dropped, r"CodePathMac None.*\n.*OS is \[\{'Platform': 'windows'"),
            ("no macOS keycam", mac_executable_dropped, r"holds keycam.exe and the macOS keycam"),
        ]
        for name, change, expected in cases:
            with self.subTest(name):
                self.assertRegex("\n".join(self.failures(repacked(PACKAGE, change))), expected)


if __name__ == "__main__":
    unittest.main(verbosity=2)
