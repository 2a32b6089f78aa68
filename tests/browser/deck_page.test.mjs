// The deck page and the deck program in headless Chromium: live keys, key
// presses reaching the plugin, removal, and the deck's refusal of other web
// sites. With KEYCAM_UPDATE_SCREENSHOT=1 it also writes the README's picture.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { request } from 'node:http';
import { existsSync, mkdirSync } from 'node:fs';
import { dirname, join } from 'node:path';
import {
  eventually, inspector, isCameraPicture, key, keyImage, launchBrowser, openDeck, paths, readTrace, startCamera,
  startDeck, startStage, stopCleanly, stopStage,
} from './harness.mjs';

// One raw HTTP request, so that the path and the headers reach the deck
// exactly as written (fetch would tidy both).
function rawRequest(port, path, headers = {}) {
  return new Promise((resolve, reject) => {
    // No shared agent: the deck closes every HTTP connection after its answer.
    const req = request({ host: '127.0.0.1', port, path, headers, agent: false, timeout: 30_000 });
    req.on('response', (response) => {
      response.resume();
      response.on('end', () => resolve(response.statusCode));
    });
    req.on('upgrade', (response, socket) => {
      socket.destroy();
      resolve(response.statusCode);
    });
    req.on('timeout', () => req.destroy(new Error('no answer')));
    req.on('error', reject);
    req.end();
  });
}

describe('deck page with the real plugin', () => {
  let camera;
  let deck;
  let browser;
  let page;
  let folder;
  let traceFile;

  const toPlugin = () => readTrace(traceFile).filter((line) => line.peer === 'plugin' && line.direction === 'out');

  const stage = {};
  before(async () => {
    await startStage(stage, 'keycam-deck-page-', (cam) => ['--camera', cam.url]);
    ({ folder, traceFile, camera, deck, browser, page } = stage);
  });

  after(() => stopStage(stage));

  test('a camera named on the command line is live on its key from the start', async () => {
    await eventually(async () => isCameraPicture(await keyImage(page, 0)), 'a camera picture on key 1');
    const first = await keyImage(page, 0);
    await eventually(async () => (await keyImage(page, 0)) !== first, 'the next picture of the moving camera');
    await eventually(async () => (await key(page, 0).locator('.title').textContent()) === '', 'the title cleared');
    assert.equal(await page.locator('#plugin-state').getAttribute('data-state'), 'connected');
    assert.equal(await keyImage(page, 1), '', 'an empty key shows nothing');

  });

  test('a press sends keyDown and keyUp, and the release opens the configured file', async () => {
    const marker = join(folder, 'released');
    await key(page, 0).click();
    const frame = await inspector(page);
    await frame.locator('#exec_file_text').fill('/usr/bin/touch');
    await frame.locator('#exec_para_text').fill(marker);
    const context = await key(page, 0).getAttribute('data-context');
    const before = toPlugin().length;

    await key(page, 0).hover();
    await page.mouse.down();
    await page.mouse.up();
    await eventually(() => existsSync(marker), 'the file opened on release');

    const presses = toPlugin().slice(before).filter((line) => ['keyDown', 'keyUp'].includes(line.message.event));
    assert.deepEqual(presses.map((line) => line.message.event), ['keyDown', 'keyUp']);
    for (const { message } of presses) {
      assert.equal(message.context, context);
      assert.deepEqual(message.payload.coordinates, { column: 0, row: 0 });
      assert.equal(message.payload.settings.exec_file_text, '/usr/bin/touch');
    }
  });

  test('keys, Place and Remove work from the keyboard, and an opened settings page is announced to the plugin', async () => {
    const events = (from) => toPlugin().slice(from).map((line) => line.message.event);
    const tabTo = async (id) => {
      for (let i = 0; i < 30; ++i) {
        if (await page.evaluate(() => document.activeElement.id) === id) return;
        await page.keyboard.press('Tab');
      }
      throw new Error(`Tab never reached #${id}`);
    };

    const context = await key(page, 0).getAttribute('data-context');
    for (const press of ['Enter', ' ']) {
      await key(page, 0).focus();
      const before = toPlugin().length;
      await page.keyboard.press(press);
      await eventually(() => events(before).includes('keyUp'), `keyUp after ${JSON.stringify(press)}`);
      const presses = toPlugin().slice(before).filter((line) => ['keyDown', 'keyUp'].includes(line.message.event));
      assert.deepEqual(presses.map((line) => [line.message.event, line.message.context]),
        [['keyDown', context], ['keyUp', context]]);
    }

    const before = toPlugin().length;
    await key(page, 3).focus();
    await page.keyboard.press('Enter');
    assert.match(await key(page, 3).getAttribute('class'), /selected/);
    await tabTo('place');
    await page.keyboard.press('Enter');
    const placed = await eventually(() => key(page, 3).getAttribute('data-context'), 'the action placed from the keyboard');
    await inspector(page);
    await eventually(() => toPlugin().slice(before).some((line) =>
      line.message.event === 'propertyInspectorDidAppear' && line.message.context === placed), 'propertyInspectorDidAppear');
    const appeared = toPlugin().slice(before).find((line) => line.message.event === 'propertyInspectorDidAppear');
    assert.equal(appeared.message.action, 'dev.keycam.camera.action');
    assert.equal(typeof appeared.message.device, 'string');

    await key(page, 3).focus();
    await tabTo('remove');
    await page.keyboard.press('Enter');
    await eventually(async () => (await key(page, 3).getAttribute('data-context')) === '', 'removed from the keyboard');
    assert.ok(events(before).includes('willDisappear'));
  });

  test('removing the action sends willDisappear and empties the key and the settings area', async () => {
    await key(page, 0).click();
    const context = await key(page, 0).getAttribute('data-context');
    const before = toPlugin().length;
    await page.click('#remove');
    await eventually(async () => (await key(page, 0).getAttribute('data-context')) === '', 'the key emptied');
    assert.equal(await keyImage(page, 0), '');
    await eventually(() => page.locator('#inspector').isHidden(), 'the settings page closed');
    const gone = toPlugin().slice(before).filter((line) => line.message.event === 'willDisappear');
    assert.deepEqual(gone.map((line) => line.message.context), [context]);
    // A removed key stays dark: pictures the plugin still had under way are not shown.
    assert.equal(await keyImage(page, 0), '');
  });

  test('the deck serves only its own files and only to its own pages', async () => {
    const port = Number(new URL(deck.url).port);
    const own = `127.0.0.1:${port}`;
    const upgrade = { Connection: 'Upgrade', Upgrade: 'websocket', 'Sec-WebSocket-Version': '13',
      'Sec-WebSocket-Key': 'dGhlIHNhbXBsZSBub25jZQ==' };
    const cases = [
      { name: 'the settings page', path: '/plugin/pi/index.html', headers: {}, status: 200 },
      { name: 'a step out of the plugin folder', path: '/plugin/../CMakeCache.txt', headers: {}, status: 404 },
      { name: 'an encoded step out', path: '/plugin/%2e%2e/%2e%2e/etc/passwd', headers: {}, status: 404 },
      { name: 'an encoded separator', path: '/deck/..%2f..%2fCMakeLists.txt', headers: {}, status: 404 },
      { name: 'a foreign host name', path: '/', headers: { Host: `example.com:${port}` }, status: 403 },
      { name: 'a socket from the deck page', path: '/', headers: { ...upgrade, Origin: `http://${own}` }, status: 101 },
      { name: 'a socket from another site', path: '/', headers: { ...upgrade, Origin: 'http://example.com' },
        status: 403 },
    ];
    for (const { name, path, headers, status } of cases) {
      assert.equal(await rawRequest(port, path, { Host: own, ...headers }), status, name);
    }
  });
});

// The README's picture of the deck: three live keys with different crops.
describe('deck picture', { skip: process.env.KEYCAM_UPDATE_SCREENSHOT !== '1' }, () => {
  test('the screenshot shows live keys and a settings page with its preview and status', async () => {
    const camera = await startCamera();
    const deck = await startDeck(['--camera', camera.url, '--camera', camera.url, '--camera', camera.url]);
    const browser = await launchBrowser();
    try {
      const page = await openDeck(browser, deck.url);
      const crops = [{ index: 1, zoom: '3', x: 'Home' }, { index: 2, zoom: '2', x: 'End' }];
      for (const { index, zoom, x } of crops) {
        await key(page, index).click();
        const frame = await inspector(page);
        await eventually(async () => (await frame.locator('#ipcam_url').inputValue()) === camera.url, 'the URL');
        await frame.locator('#zoom').fill(zoom);
        await frame.locator('#x').press(x);
      }
      // The second key's page: its small window on the left, the other keys' windows faint.
      await key(page, 1).click();
      const frame = await inspector(page);
      await eventually(async () => (await frame.locator('#status').textContent()).startsWith('Streaming'),
        'a streaming status line');
      for (const index of [0, 1, 2]) {
        await eventually(async () => isCameraPicture(await keyImage(page, index)), `a picture on key ${index + 1}`);
      }
      mkdirSync(dirname(paths.screenshot), { recursive: true });
      await eventually(async () => (await frame.locator('#detail').textContent()).includes('\u00D7'), 'the stream line');
      await eventually(() => frame.locator('#preview_row').isVisible(), 'the preview');
      await page.setViewportSize({ width: 1120, height: 1000 });
      // A preview or two more, drawn with the crops the plugin has by now.
      await new Promise((resolve) => setTimeout(resolve, 1200));
      const bottom = await page.locator('#inspector').evaluate((element) => element.getBoundingClientRect().bottom);
      await page.screenshot({ path: paths.screenshot, clip: { x: 0, y: 0, width: 1000, height: Math.ceil(bottom) + 16 } });
    } finally {
      await browser.close();
      await stopCleanly(deck);
      await stopCleanly(camera);
    }
  });
});
