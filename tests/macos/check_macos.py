#!/usr/bin/env python3
"""Checks keycam's macOS executable and the Windows + macOS package as a Mac
would read them, since nothing here runs a Mach-O (see macho.py):

  check_macos.py executable FILE --libsystem TBD [--archs arm64,x86_64]
  check_macos.py package FILE.streamDeckPlugin --libsystem TBD

TBD is the libSystem stub the executable was linked against (Zig's
lib/libc/darwin/libSystem.11.tbd). Prints one line per check and a closing
"N passed, N failed" line; the exit status is 1 when a check failed."""

import argparse
import json
import stat
import sys
import zipfile

import macho

ARCHS = ("arm64", "x86_64")
MINIMUM_MACOS = "11.0"
LIBSYSTEM = "/usr/lib/libSystem.B.dylib"
PLUGIN_FOLDER = "dev.keycam.camera.sdPlugin"
MANIFEST_MAC = {"Platform": "mac", "MinimumVersion": "11"}
MANIFEST_WINDOWS = {"Platform": "windows", "MinimumVersion": "10"}


def executable_checks(data, libsystem_tbd, where="keycam", archs=ARCHS):
    """(check, problem or None) for each thing the Mac's loader and kernel look at."""
    results = []
    try:
        images = macho.slices(data)
    except (ValueError, IndexError) as error:
        return [(f"{where}: readable Mach-O", str(error))]
    found = sorted(image.arch for image in images)
    results.append((f"{where}: one slice for each of {', '.join(archs)}",
                    None if found == sorted(archs) else f"the slices are {found or 'none'}"))
    for image in images:
        name = f"{where} [{image.arch}]"
        results.append((f"{name}: an executable (MH_EXECUTE with LC_MAIN)",
                        None if image.filetype == macho.MH_EXECUTE and image.command(macho.LC_MAIN)
                        else f"file type {image.filetype}, {len(image.command(macho.LC_MAIN))} LC_MAIN"))
        minimum, source = image.minimum_macos()
        results.append((f"{name}: minimum macOS {MINIMUM_MACOS} in LC_BUILD_VERSION",
                        None if (minimum, source) == (MINIMUM_MACOS, "LC_BUILD_VERSION")
                        else f"minimum {minimum} from {source}"))
        dylibs = image.dylibs()
        results.append((f"{name}: no library but {LIBSYSTEM}",
                        None if dylibs == [LIBSYSTEM] else f"it loads {dylibs}"))
        exports = macho.tbd_exports(libsystem_tbd, image.arch)
        # What dyld binds, and what the symbol table says the image needs.
        try:
            needed = set(image.imports()) | set(image.undefined_symbols())
        except (ValueError, IndexError) as error:
            results.append((f"{name}: binding information dyld can read", str(error)))
            continue
        missing = sorted({symbol for symbol, _, _ in needed if symbol not in exports})
        elsewhere = sorted({symbol for symbol, ordinal, _ in needed if ordinal != 1})
        results.append((f"{name}: each of its {len({symbol for symbol, _, _ in needed})} imported symbols exported by libSystem",
                        None if not missing else f"not in libSystem: {', '.join(missing[:10])}"))
        results.append((f"{name}: each imported symbol bound to libSystem (library ordinal 1)",
                        None if not elsewhere else f"bound elsewhere: {', '.join(elsewhere[:10])}"))
        # arm64 macOS runs no page without a valid signature; on Intel one
        # is optional, but a broken one is refused there as well.
        if image.arch == "arm64" or image.command(macho.LC_CODE_SIGNATURE):
            problems = image.signature_problems()
            results.append((f"{name}: ad-hoc code signature whose SHA-256 page hashes match the file",
                            "; ".join(problems) if problems else None))
    return results


def package_checks(path, libsystem_tbd):
    """The Windows + macOS package: what the host reads from it and how the Mac unpacks it."""
    results = []
    with zipfile.ZipFile(path) as archive:
        entries = {info.filename: info for info in archive.infolist()}
        mac = entries.get(f"{PLUGIN_FOLDER}/keycam")
        results.append(("package: holds keycam.exe and the macOS keycam",
                        None if mac and f"{PLUGIN_FOLDER}/keycam.exe" in entries
                        else f"entries: {sorted(entries)[:20]}"))
        if mac:
            mode = mac.external_attr >> 16
            results.append(("package: keycam is a regular file with its run bits (0755)",
                            None if stat.S_ISREG(mode) and stat.S_IMODE(mode) & 0o111 == 0o111
                            else f"mode {oct(mode)} (made on system {mac.create_system})"))
            results.extend(executable_checks(archive.read(mac), libsystem_tbd, "package's keycam"))
        try:
            manifest = json.loads(archive.read(f"{PLUGIN_FOLDER}/manifest.json"))
        except KeyError:
            return results + [("package: manifest.json", "missing")]
    results.append(("manifest: CodePathMac keycam, CodePathWin keycam.exe",
                    None if (manifest.get("CodePathMac"), manifest.get("CodePathWin")) == ("keycam", "keycam.exe")
                    else f"CodePathMac {manifest.get('CodePathMac')!r}, CodePathWin {manifest.get('CodePathWin')!r}"))
    os_entries = manifest.get("OS", [])
    results.append((f"manifest: OS names macOS {MANIFEST_MAC['MinimumVersion']} and Windows {MANIFEST_WINDOWS['MinimumVersion']}",
                    None if sorted(os_entries, key=json.dumps) == sorted([MANIFEST_MAC, MANIFEST_WINDOWS], key=json.dumps)
                    else f"OS is {os_entries}"))
    return results


def report(results):
    failed = 0
    for check, problem in results:
        if problem is None:
            print(f"ok    {check}")
        else:
            failed += 1
            print(f"FAIL  {check}: {problem}")
    print(f"{len(results) - failed} passed, {failed} failed")
    return 1 if failed else 0


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("kind", choices=["executable", "package"])
    parser.add_argument("file")
    parser.add_argument("--libsystem", required=True, help="libSystem .tbd stub the executable was linked against")
    parser.add_argument("--archs", default=",".join(ARCHS), help="the slices the executable must have")
    arguments = parser.parse_args()
    if arguments.kind == "executable":
        with open(arguments.file, "rb") as file:
            results = executable_checks(file.read(), arguments.libsystem, archs=tuple(arguments.archs.split(",")))
    else:
        results = package_checks(arguments.file, arguments.libsystem)
    return report(results)


if __name__ == "__main__":
    sys.exit(main())
