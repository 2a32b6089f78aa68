// The deck playing each Stream Deck model, with the real plugin and the demo
// camera: the model's grid and key size on the page, the model announced to
// the plugin as the host announces it, and camera pictures at the model's key
// size. One camera and one browser serve every deck in turn.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { once } from 'node:events';
import { readFileSync, rmSync } from 'node:fs';
import { join } from 'node:path';
import {
  Program, eventually, isCameraPicture, key, keyImage, launchBrowser, openDeck, paths, readTrace, startCamera,
  startDeck, stopCleanly, tempFolder,
} from './harness.mjs';

// The plugin's command line, as the deck started it: the host hands the
// plugin its devices there, in "-info".
async function pluginInfo(deck) {
  const match = await eventually(() => /started the plugin \(pid (\d+)\)/.exec(deck.output), 'the plugin started');
  const args = readFileSync(`/proc/${match[1]}/cmdline`, 'utf8').split('\0');
  return JSON.parse(args[args.indexOf('-info') + 1]);
}

// Size and place of every key on the page, in CSS pixels.
function keyBoxes(page) {
  return page.locator('.key').evaluateAll((keys) => keys.map((element) => {
    const box = element.getBoundingClientRect();
    return { left: box.left, top: box.top, width: box.width, height: box.height };
  }));
}

// The picture on the key as the browser decodes it. A copy is decoded: the
// key's own image gets the camera's next picture meanwhile, which would fail
// a decode still under way.
function pictureSize(page, index) {
  return key(page, index).locator('img.picture').evaluate(async (image) => {
    const copy = new Image();
    copy.src = image.src;
    await copy.decode();
    return { width: copy.naturalWidth, height: copy.naturalHeight };
  });
}

describe('the deck as each Stream Deck model', () => {
  const model = (name, type, columns, rows, side) => ({ device: { name, type, columns, rows }, side });
  const models = [
    { name: 'the standard deck when no device is named', args: [], ...model('Stream Deck', 0, 5, 3, 72) },
    { name: 'Mini', args: ['--device', 'mini'], ...model('Stream Deck Mini', 1, 3, 2, 80) },
    { name: 'XL', args: ['--device', 'xl'], ...model('Stream Deck XL', 2, 8, 4, 96) },
    { name: 'Stream Deck +', args: ['--device', 'plus'], ...model('Stream Deck +', 7, 4, 2, 120) },
    { name: 'Neo', args: ['--device', 'neo'], ...model('Stream Deck Neo', 9, 4, 2, 96) },
    { name: 'XL with its grid overridden', args: ['--device', 'xl', '--columns', '3', '--rows', '2'],
      ...model('Stream Deck XL', 2, 3, 2, 96) },
  ];

  let camera;
  let browser;
  let folder;
  before(async () => {
    folder = tempFolder('keycam-deck-devices-');
    camera = await startCamera();
    browser = await launchBrowser();
  });
  after(async () => {
    await browser?.close();
    await stopCleanly(camera);
    if (folder) rmSync(folder, { recursive: true, force: true });
  });

  for (const { name, args, device, side } of models) {
    const title = `${name}: ${device.columns} x ${device.rows} keys of ${side} px, announced as type ${device.type}`;
    test(title, async () => {
      const traceFile = join(folder, `${args.join('') || 'default'}.jsonl`);
      const deck = await startDeck([...args, '--camera', camera.url, '--trace', traceFile]);
      try {
        const page = await openDeck(browser, deck.url);
        // Room for every model's keys at their own size beside the settings.
        await page.setViewportSize({ width: 1600, height: 900 });
        const boxes = await keyBoxes(page);
        assert.equal(boxes.length, device.columns * device.rows, 'keys on the page');
        assert.equal(new Set(boxes.map((box) => box.left)).size, device.columns, 'columns on the page');
        assert.equal(new Set(boxes.map((box) => box.top)).size, device.rows, 'rows on the page');
        for (const box of boxes) assert.deepEqual([box.width, box.height], [side, side], 'a key in CSS pixels');

        const size = { columns: device.columns, rows: device.rows };
        const toPlugin = () => readTrace(traceFile)
          .filter((line) => line.peer === 'plugin' && line.direction === 'out');
        const appeared = await eventually(() => toPlugin().find((line) => line.message.event === 'willAppear'),
          'willAppear for the camera key');
        const id = appeared.message.device;
        const info = await pluginInfo(deck);
        assert.deepEqual(info.devices, [{ id, name: device.name, size, type: device.type }], '-info devices');
        const connected = toPlugin().filter((line) => line.message.event === 'deviceDidConnect');
        assert.deepEqual(connected.map((line) => line.message), [{
          device: id, deviceInfo: { name: device.name, size, type: device.type }, event: 'deviceDidConnect',
        }]);

        await eventually(async () => isCameraPicture(await keyImage(page, 0)), 'a camera picture on key 1');
        assert.deepEqual(await pictureSize(page, 0), { width: side, height: side }, 'the camera picture in pixels');
        assert.deepEqual(page.errors || [], [], 'errors on the page');
      } finally {
        await stopCleanly(deck);
      }
    });
  }

  test('in a window too narrow for the XL\'s keys beside the settings, the keys shrink and the settings stay beside, in view', async () => {
    const deck = await startDeck(['--device', 'xl', '--camera', camera.url]);
    try {
      const page = await openDeck(browser, deck.url);
      const widths = [
        { width: 1120, keysAtFullSize: false },
        { width: 1400, keysAtFullSize: true },
      ];
      for (const { width, keysAtFullSize } of widths) {
        await page.setViewportSize({ width, height: 700 });
        await key(page, 0).click();
        await page.locator('#inspector').waitFor();
        const boxes = await keyBoxes(page);
        const side = boxes[0].width;
        assert.equal(keysAtFullSize, side === 96, `${width} px: keys of ${side} px`);
        assert.ok(side >= 48, `${width} px: keys of ${side} px`);
        for (const box of boxes) assert.deepEqual([box.width, box.height], [side, side], `${width} px: square keys alike`);
        assert.equal(new Set(boxes.map((box) => box.left)).size, 8, `${width} px: eight columns`);
        const deckRight = Math.max(...boxes.map((box) => box.left + box.width));
        const settings = await page.locator('#inspector').boundingBox();
        assert.ok(settings.x > deckRight, `${width} px: the settings (at ${settings.x}) beside the keys (to ${deckRight})`);
        assert.ok(settings.x + settings.width <= width, `${width} px: the settings within the window`);
        assert.ok(settings.y < 700, `${width} px: the settings start in view`);
        assert.equal(await page.evaluate(() => document.documentElement.scrollWidth <= innerWidth), true,
          `${width} px: nothing to scroll sideways`);
      }
      assert.deepEqual(page.errors || [], [], 'errors on the page');
    } finally {
      await stopCleanly(deck);
    }
  });

  test('a device or grid the deck cannot play is refused with the usage', async () => {
    const cases = [
      { name: 'an unknown device', args: ['--device', 'ipad'],
        says: /unknown device ipad \(known: standard, mini, xl, plus, neo\)/ },
      { name: 'a device name in capitals', args: ['--device', 'XL'], says: /unknown device XL/ },
      { name: 'no device name', args: ['--device'], says: /missing value for --device/ },
      { name: 'no columns', args: ['--device', 'mini', '--columns', '0'], says: /not a number from 1 to 16: 0/ },
    ];
    for (const { name, args, says } of cases) {
      const deck = new Program(paths.deck, ['--plugin', paths.bundle, ...args]);
      const { code } = await deck.exited;
      // Its last words may still be on their way when it has ended.
      if (!deck.child.stderr.readableEnded) await once(deck.child.stderr, 'end');
      assert.equal(code, 2, name);
      assert.match(deck.output, says, name);
      assert.match(deck.output, /usage: keycam_deck/, name);
      assert.doesNotMatch(deck.output, /READY/, name);
    }
  });
});
