// The built plugin folder: the host vendor's validator accepts it, and the
// files the manifest and the settings page rely on agree with each other.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { accessSync, constants, cpSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { basename, join } from 'node:path';
import { paths, streamdeckCommand } from './harness.mjs';

function validate(folder) {
  return streamdeckCommand(['validate', '--no-update-check', folder]);
}

function readJson(path) {
  return JSON.parse(readFileSync(path, 'utf8'));
}

test('the validator accepts the built plugin folder without errors or warnings', () => {
  const { status, output } = validate(paths.bundle);
  assert.equal(status, 0, output);
  assert.match(output, /Validation successful/, output);
  assert.doesNotMatch(output, /warning|error/i, output);
});

test('the validator check fails on a broken plugin folder', async (t) => {
  // If the validator ever passed a folder it cannot read, the check above would prove nothing.
  const faults = [
    { name: 'settings page missing', apply: (folder) => rmSync(join(folder, 'pi', 'index.html')) },
    {
      name: 'manifest names an executable the folder lacks',
      apply: (folder) => {
        const manifest = readJson(join(folder, 'manifest.json'));
        manifest.CodePathWin = 'keycam.exe';
        writeFileSync(join(folder, 'manifest.json'), JSON.stringify(manifest, null, 2));
      },
    },
    { name: 'high-resolution key image missing', apply: (folder) => rmSync(join(folder, 'images', 'key@2x.png')) },
  ];
  for (const fault of faults) {
    await t.test(fault.name, () => {
      const parent = mkdtempSync(join(tmpdir(), 'keycam-broken-'));
      const folder = join(parent, basename(paths.bundle));
      try {
        cpSync(paths.bundle, folder, { recursive: true });
        fault.apply(folder);
        const { output } = validate(folder);
        assert.doesNotMatch(output, /Validation successful/, output);
      } finally {
        rmSync(parent, { recursive: true, force: true });
      }
    });
  }
});

test('pack makes the single-file installer that holds the plugin folder', () => {
  const output = mkdtempSync(join(tmpdir(), 'keycam-pack-'));
  try {
    const { status, output: text } = streamdeckCommand(['pack', '--no-update-check', '--no-file-list', '-o', output,
      paths.bundle]);
    assert.equal(status, 0, text);
    const installer = readFileSync(join(output, 'dev.keycam.camera.streamDeckPlugin'));
    assert.equal(installer.subarray(0, 4).toString('latin1'), 'PK\x03\x04', 'a zip archive');
    // Zip archives keep their file names uncompressed.
    for (const name of ['manifest.json', 'keycam', 'pi/index.html', 'en.json']) {
      assert.ok(installer.includes(`dev.keycam.camera.sdPlugin/${name}`), name);
    }
  } finally {
    rmSync(output, { recursive: true, force: true });
  }
});

test('the manifest starts the executable the folder holds, for the action the plugin serves', () => {
  const manifest = readJson(join(paths.bundle, 'manifest.json'));
  assert.equal(`${manifest.UUID}.sdPlugin`, basename(paths.bundle));
  accessSync(join(paths.bundle, manifest.CodePath), constants.X_OK);
  if (manifest.CodePathWin !== undefined) accessSync(join(paths.bundle, manifest.CodePathWin));
  assert.equal(manifest.Actions.length, 1);
  const [action] = manifest.Actions;
  assert.equal(action.UUID, 'dev.keycam.camera.action');
  assert.deepEqual(action.Controllers, ['Keypad', 'Encoder']);
  assert.equal(action.Encoder.layout, '$A0', 'a dial draws on the built-in layout with "full-canvas" and "title"');
  accessSync(join(paths.bundle, action.PropertyInspectorPath));
});

test('every language file translates every text of the settings page', () => {
  const page = readFileSync(join(paths.bundle, 'pi', 'index.html'), 'utf8');
  // English text the page shows when no language file can be read, by key.
  const english = new Map();
  for (const [, key, text] of page.matchAll(/data-l10n="([^"]+)"[^>]*>([^<]*)</g)) english.set(key, text);
  for (const [, key, text] of page.matchAll(/data-l10n-placeholder="([^"]+)"\s+placeholder="([^"]*)"/g)) {
    english.set(key, text);
  }
  assert.ok(english.size >= 8, `found only ${[...english.keys()]}`);

  const en = readJson(join(paths.bundle, 'en.json'));
  for (const [key, text] of english) assert.equal(en.Localization[key], text, `en.json differs from the page for ${key}`);

  for (const language of ['en', 'de']) {
    const file = readJson(join(paths.bundle, `${language}.json`));
    assert.equal(typeof file.Localization, 'object', `${language}.json has no Localization object`);
    assert.deepEqual(Object.keys(file.Localization).sort(), Object.keys(en.Localization).sort(), language);
    for (const [key, text] of Object.entries(file.Localization)) {
      assert.ok(typeof text === 'string' && text.trim() !== '', `${language}.json: empty ${key}`);
    }
    assert.equal(typeof file['dev.keycam.camera.action']?.Name, 'string', `${language}.json names no action`);
  }
});

test('the status lines\' translations keep every placeholder of their English line', () => {
  // The English lines stay in the plugin; only the other languages need the table.
  const { Status: status } = readJson(join(paths.bundle, 'de.json'));
  assert.equal(typeof status, 'object', 'de.json has no Status table');
  const placeholders = (text) => [...text.matchAll(/\{\w+\}/g)].map(([name]) => name).sort();
  for (const [english, german] of Object.entries(status)) {
    assert.ok(typeof german === 'string' && german.trim() !== '', `empty translation of ${english}`);
    assert.deepEqual(placeholders(german), placeholders(english), `${english} -> ${german}`);
  }
});
