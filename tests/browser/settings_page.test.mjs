// The camera action's settings page in headless Chromium, opened by the deck
// the way the host opens it, with the real plugin and the demo camera behind.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import {
  eventually, inspector, isCameraPicture, key, keyColour, keyImage, launchBrowser, openDeck, readTrace,
  startCamera, startDeck, startStage, stopCleanly, stopStage,
} from './harness.mjs';

const ACTION = 'dev.keycam.camera.action';
const SETTINGS_KEYS = ['exec_file_text', 'exec_para_text', 'ipcam_url', 'x', 'y', 'zoom'];

describe('settings page with the real plugin', () => {
  let camera;
  let deck;
  let browser;
  let page;
  let folder;
  let traceFile;
  let context = '';

  const trace = () => readTrace(traceFile);
  const fromInspector = (event) =>
    trace().filter((line) => line.peer === 'inspector' && line.direction === 'in' && line.message.event === event);
  const toPlugin = (event) =>
    trace().filter((line) => line.peer === 'plugin' && line.direction === 'out' && line.message.event === event);
  const statusLines = () =>
    trace().filter((line) => line.peer === 'inspector' && line.direction === 'out' &&
      line.message.event === 'sendToPropertyInspector').map((line) => line.message.payload.state);
  const status = async (frame) => frame.locator('#status').textContent();

  const stage = {};
  before(async () => {
    await startStage(stage, 'keycam-settings-page-');
    ({ folder, traceFile, camera, deck, browser, page } = stage);
  });

  after(() => stopStage(stage));

  test('a URL typed in and Connect start the stream, and the status lines appear', async () => {
    await key(page, 0).click();
    await page.click('#place');
    context = await eventually(() => key(page, 0).getAttribute('data-context'), 'the placed action');
    const frame = await inspector(page);
    // A key without settings starts from the plugin's usable defaults.
    assert.equal(await frame.locator('#zoom').inputValue(), '1');
    assert.equal(await frame.locator('#x').inputValue(), '0');

    await frame.locator('#ipcam_url').fill(camera.url);
    await frame.locator('#connect').click();

    await eventually(async () => (await status(frame)).startsWith('\u25B6 Streaming'), 'a streaming status line');
    await eventually(async () => isCameraPicture(await keyImage(page, 0)), 'a camera picture on the key');

    const [registration] = fromInspector('registerPropertyInspector');
    assert.deepEqual(registration.message, { event: 'registerPropertyInspector', uuid: context });

    const stored = fromInspector('setSettings').at(-1).message;
    assert.equal(stored.context, context);
    assert.deepEqual(Object.keys(stored.payload).sort(), SETTINGS_KEYS);
    for (const value of Object.values(stored.payload)) assert.equal(typeof value, 'string');
    assert.equal(stored.payload.ipcam_url, camera.url);

    const connect = toPlugin('sendToPlugin').find((line) => 'trigger' in line.message.payload);
    assert.ok(connect, 'Connect reached the plugin');
    assert.equal(connect.message.action, ACTION);
    assert.equal(connect.message.context, context);
    assert.equal(connect.message.payload.ipcam_url, camera.url);
  });

  test('zoom and position move the crop on the key live, without a reconnect', async () => {
    const frame = await inspector(page);
    const opensBefore = statusLines().filter((line) => line.includes('Open ')).length;
    // At zoom 4 the window is a quarter of the picture's height: on the left it
    // shows the demo picture's grey and yellow bars, on the right red and blue.
    await frame.locator('#zoom').fill('4');
    await frame.locator('#x').focus();
    await frame.locator('#x').press('Home');
    await eventually(async () => (await keyColour(page, 0)).g > 150, 'the left crop (grey and yellow)');
    await frame.locator('#x').press('End');
    await eventually(async () => (await keyColour(page, 0)).g < 60, 'the right crop (red and blue)');
    assert.equal(await frame.locator('#x_value').textContent(), '100');

    const live = toPlugin('sendToPlugin').slice(-3).map((line) => line.message.payload);
    assert.deepEqual(live, [{ zoom: '4' }, { x: '-100' }, { x: '100' }]);
    assert.equal(statusLines().filter((line) => line.includes('Open ')).length, opensBefore, 'no reconnect');
    assert.equal(fromInspector('setSettings').at(-1).message.payload.x, '100');
  });

  test('a zoom below 1 is refused by the page and never sent', async () => {
    const frame = await inspector(page);
    const sentBefore = toPlugin('sendToPlugin').length;
    await frame.locator('#zoom').fill('0');
    assert.equal(await frame.locator('#zoom').getAttribute('aria-invalid'), 'true');
    await frame.locator('#exec_para_text').focus();
    // Leaving the field brings back the zoom in force.
    assert.equal(await frame.locator('#zoom').inputValue(), '4');
    assert.equal(toPlugin('sendToPlugin').length, sentBefore);
  });

  test('the page opened again shows the settings the host stored', async () => {
    await key(page, 1).click();
    await eventually(() => page.locator('#inspector').isHidden(), 'the settings page closing for an empty key');
    await key(page, 0).click();
    const frame = await inspector(page);
    await eventually(async () => (await frame.locator('#ipcam_url').inputValue()) === camera.url, 'the stored URL');
    assert.equal(await frame.locator('#zoom').inputValue(), '4');
    assert.equal(await frame.locator('#x').inputValue(), '100');
    assert.equal(await frame.locator('#x_value').textContent(), '100');
  });

  test('a plugin that ends is started again and gets the stored settings with willAppear', async () => {
    const pid = Number(/started the plugin \(pid (\d+)\)/.exec(deck.output)[1]);
    const appearancesBefore = toPlugin('willAppear').length;
    process.kill(pid, 'SIGKILL');
    const willAppear = await eventually(() => toPlugin('willAppear')[appearancesBefore], 'willAppear to the new plugin');
    assert.equal(willAppear.message.context, context);
    assert.deepEqual(willAppear.message.payload.settings,
      { ...fromInspector('setSettings').at(-1).message.payload });
    assert.equal(willAppear.message.payload.settings.zoom, '4');
    // The new plugin streams to the page that stayed open.
    const frame = await inspector(page);
    const linesBefore = statusLines().length;
    await eventually(() => statusLines().slice(linesBefore).some((line) => line.includes('Streaming')),
      'streaming status from the new plugin');
    await eventually(async () => (await status(frame)).startsWith('\u25B6'), 'the status shown');
  });

  test('status lines show their symbols as text, never markup from the wire', async () => {
    const frame = await inspector(page);
    // The plugin echoes the URL in its "Open" line.
    const url = 'http://127.0.0.1:1/<img src=x onerror="window.injected=1">&#x26A0;';
    await frame.locator('#status').evaluate((element) => {
      window.seen = [];
      new MutationObserver(() => window.seen.push(element.textContent))
        .observe(element, { childList: true, characterData: true, subtree: true });
    });
    await frame.locator('#ipcam_url').fill(url);
    await frame.locator('#connect').click();
    const seen = () => frame.locator('#status').evaluate(() => window.seen);

    await eventually(async () => (await seen()).includes(`\u25B6 Open http://127.0.0.1:1/<img src=x onerror="window.injected=1">\u26A0`),
      'the Open line with the URL as text');
    await eventually(async () => (await seen()).includes("\u26A0 Couldn't open input stream."), 'the error line');
    assert.equal(await frame.locator('#status img').count(), 0);
    assert.equal(await frame.locator('#status').evaluate(() => window.injected), undefined);
    await eventually(async () => (await frame.locator('#status').getAttribute('data-kind')) === 'error' ||
      (await status(frame)).startsWith('\u2753'), 'the error shown as an error');
  });
});

describe('settings page in another language', () => {
  let deck;
  let browser;

  before(async () => {
    deck = await startDeck(['--language', 'de', '--camera', 'http://127.0.0.1:1/unused']);
    browser = await launchBrowser();
  });

  after(async () => {
    await browser?.close();
    await stopCleanly(deck);
  });

  test('the host language picks the texts from the plugin folder', async () => {
    const page = await openDeck(browser, deck.url);
    await key(page, 0).click();
    const frame = await inspector(page);
    await eventually(async () => (await frame.locator('label[for="ipcam_url"]').textContent()) === 'Kamera-URL',
      'the German label');
    assert.equal(await frame.locator('#connect').textContent(), 'Verbinden');
    assert.equal(await frame.locator('html').getAttribute('lang'), 'de');
  });
});
