// The two packages: the Windows plugin folder (keycam.exe) under the host
// vendor's validator and packer, and the folder for hosts that run native
// Linux plugins under keycam's own check, which stands in for the vendor's.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { chmodSync, cpSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { basename, join } from 'node:path';
import { paths, required, streamdeckCommand } from './harness.mjs';
import { linuxPackageProblems } from '../../scripts/check-linux-package.mjs';

const linuxFolder = () => required('KEYCAM_LINUX_BUNDLE_DIR');
const windowsFolder = process.env.KEYCAM_WINDOWS_BUNDLE_DIR || '';
// The Linux package's folder with its static keycam, when that build exists.
const linuxPackageFolder = process.env.KEYCAM_LINUX_PACKAGE_DIR || '';

function readManifest(folder) {
  return JSON.parse(readFileSync(join(folder, 'manifest.json'), 'utf8'));
}

function withoutKeys(object, keys) {
  return Object.fromEntries(Object.entries(object).filter(([key]) => !keys.includes(key)));
}

// Runs apply on a copy of the folder and returns the copy's path.
function brokenCopy(folder, apply, cleanup) {
  const parent = mkdtempSync(join(tmpdir(), 'keycam-package-'));
  cleanup.push(parent);
  const copy = join(parent, basename(folder));
  cpSync(folder, copy, { recursive: true });
  apply(copy);
  return copy;
}

function editManifest(folder, edit) {
  const manifest = readManifest(folder);
  edit(manifest);
  writeFileSync(join(folder, 'manifest.json'), JSON.stringify(manifest, null, 2));
}

test('the Linux package passes its check and differs from the validated folder only in its platform', () => {
  assert.deepEqual(linuxPackageProblems(linuxFolder()), []);
  const linux = readManifest(linuxFolder());
  assert.deepEqual(linux.OS, [{ Platform: 'linux' }]);
  assert.equal(linux.CodePathLin, 'keycam');
  // Everything else is what the vendor's validator passes in the development folder.
  assert.deepEqual(withoutKeys(linux, ['OS', 'CodePathLin']), withoutKeys(readManifest(paths.bundle), ['OS', 'CodePathWin']));
});

test("the vendor's validator refuses only the Linux entries, which is why keycam checks them itself", () => {
  const { status, output } = streamdeckCommand(['validate', '--no-update-check', linuxFolder()]);
  assert.notEqual(status, 0, output);
  const errors = output.split('\n').filter((line) => /^\s*\d+:\d+\s+error\b/.test(line));
  assert.ok(errors.length > 0, output);
  // Only "CodePathLin" and the "linux" entry of "OS" (which carries no Windows or macOS version).
  for (const line of errors) assert.match(line, /CodePathLin|OS\[0\]/, output);
});

test('the static Linux package passes its check and matches the development one but for its notice', { skip: linuxPackageFolder === '' && 'no static Linux build (scripts/build-linux-static.sh)' }, () => {
  assert.deepEqual(linuxPackageProblems(linuxPackageFolder), []);
  assert.deepEqual(readManifest(linuxPackageFolder), readManifest(linuxFolder()));
});

// Each package names the third-party code in its executable, with the license texts.
test('both packages carry the notice of the third-party code inside their executable', (t) => {
  const common = ['FFmpeg', 'Debian source package: ffmpeg ', '--disable-everything', '--enable-protocol=file,tcp,udp,rtp,http,https,httpproxy,tls',
    'GNU LESSER GENERAL PUBLIC LICENSE', 'websocketpp', 'Asio', 'nlohmann', 'GCC RUNTIME LIBRARY EXCEPTION',
    'GNU GENERAL PUBLIC LICENSE', 'MIT license'];
  const packages = [
    { name: 'windows', folder: windowsFolder, executable: 'keycam.exe', also: ['--enable-schannel', 'MinGW-w64', 'winpthreads'] },
    { name: 'linux', folder: linuxPackageFolder, executable: 'keycam', also: ['--enable-openssl', 'OpenSSL', 'Apache License', 'without: arc4random'] },
  ];
  for (const { name, folder, executable, also } of packages) {
    if (folder === '') {
      t.diagnostic(`${name}: no build of that package here`);
      continue;
    }
    const notice = readFileSync(join(folder, 'THIRD-PARTY-NOTICES.txt'), 'utf8');
    assert.match(notice, new RegExp(`^Third-party code in ${executable.replace('.', '\\.')}\n`), name);
    for (const text of [...common, ...also]) assert.ok(notice.includes(text), `${name}: the notice lacks "${text}"`);
  }
});

test('the Linux package check catches broken folders', (t) => {
  const cleanup = [];
  t.after(() => cleanup.forEach((folder) => rmSync(folder, { recursive: true, force: true })));
  const faults = [
    { name: 'only windows listed', apply: (f) => editManifest(f, (m) => { m.OS = [{ Platform: 'windows', MinimumVersion: '10' }]; }) },
    { name: 'executable missing', apply: (f) => rmSync(join(f, 'keycam')) },
    { name: 'executable is a Windows program', apply: (f) => writeFileSync(join(f, 'keycam'), 'MZ\x90\x00') },
    { name: 'executable not runnable', apply: (f) => chmodSync(join(f, 'keycam'), 0o644) },
    { name: 'CodePathWin names a missing file', apply: (f) => editManifest(f, (m) => { m.CodePathWin = 'keycam.exe'; }) },
    { name: 'action icon missing', apply: (f) => rmSync(join(f, 'images', 'action@2x.png')) },
    { name: 'settings page missing', apply: (f) => rmSync(join(f, 'pi', 'index.html')) },
    { name: 'manifest not JSON', apply: (f) => writeFileSync(join(f, 'manifest.json'), '{') },
  ];
  for (const fault of faults) {
    assert.notDeepEqual(linuxPackageProblems(brokenCopy(linuxFolder(), fault.apply, cleanup)), [], fault.name);
  }
});

test('the Windows package: validated, packed, and keycam.exe needs nothing but Windows itself', { skip: windowsFolder === '' && 'no Windows build (scripts/build-windows.sh)' }, () => {
  const manifest = readManifest(windowsFolder);
  assert.equal(manifest.CodePathWin, 'keycam.exe');
  assert.deepEqual(manifest.OS.map((os) => os.Platform), ['windows']);

  const validation = streamdeckCommand(['validate', '--no-update-check', windowsFolder]);
  assert.equal(validation.status, 0, validation.output);
  assert.doesNotMatch(validation.output, /warning|error/i, validation.output);

  const output = mkdtempSync(join(tmpdir(), 'keycam-pack-'));
  try {
    const packed = streamdeckCommand(['pack', '--no-update-check', '--no-file-list', '-o', output, windowsFolder]);
    assert.equal(packed.status, 0, packed.output);
    const installer = readFileSync(join(output, 'dev.keycam.camera.streamDeckPlugin'));
    for (const name of ['manifest.json', 'keycam.exe', 'pi/index.html', 'en.json', 'THIRD-PARTY-NOTICES.txt']) {
      assert.ok(installer.includes(`dev.keycam.camera.sdPlugin/${name}`), name);
    }
  } finally {
    rmSync(output, { recursive: true, force: true });
  }

  // Statically linked: only DLLs every Windows has, no C++ runtime, no FFmpeg.
  const dump = spawnSync('x86_64-w64-mingw32-objdump', ['-p', join(windowsFolder, 'keycam.exe')], {
    encoding: 'utf8',
    maxBuffer: 64 * 1024 * 1024,
  });
  assert.equal(dump.status, 0, `${dump.error ?? ''} ${dump.stderr}`);
  const imported = [...dump.stdout.matchAll(/DLL Name: (\S+)/g)].map((m) => m[1].toLowerCase());
  const system = ['kernel32.dll', 'msvcrt.dll', 'user32.dll', 'advapi32.dll', 'shell32.dll', 'ws2_32.dll',
    'mswsock.dll', 'bcrypt.dll', 'crypt32.dll', 'secur32.dll', 'ole32.dll', 'gdi32.dll', 'ncrypt.dll', 'shlwapi.dll',
    // The IP Helper, which lists the network interfaces that a camera search probes on.
    'iphlpapi.dll'];
  assert.ok(imported.length > 0, dump.stdout);
  for (const dll of imported) assert.ok(system.includes(dll), `keycam.exe imports ${dll}`);
});
