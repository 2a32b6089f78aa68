// The camera action's settings page in headless Chromium, opened by the deck
// the way the host opens it, with the real plugin and the demo camera behind.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import {
  eventually, germanDeck, inspector, isCameraPicture, key, keyColour, keyImage, launchBrowser, openDeck, readTrace,
  sleep, startCamera, startCameraWith, startDeck, startStage, stopCleanly, stopStage,
} from './harness.mjs';

const ACTION = 'dev.keycam.camera.action';
const SETTINGS_KEYS = ['exec_file_text', 'exec_para_text', 'ipcam_url', 'pictures_per_second', 'refresh_seconds', 'span',
  'x', 'y', 'zoom'];
const WAITING_REFUSED = /^Connection refused \u00B7 next try in \d+ s$/;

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
      line.message.event === 'sendToPropertyInspector' && typeof line.message.payload.state === 'string')
      .map((line) => line.message.payload.state);
  const status = async (frame) => frame.locator('#status').textContent();
  const statusKind = async (frame) => frame.locator('#status').getAttribute('data-kind');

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

    await eventually(async () => (await status(frame)).startsWith('Streaming'), 'a streaming status line');
    assert.equal(await statusKind(frame), 'progress');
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
    // Refused once the typing pauses.
    await eventually(async () => (await frame.locator('#zoom').getAttribute('aria-invalid')) === 'true', 'refused');
    assert.match(await frame.locator('#zoom_message').innerText(), /from 1 to 10, such as 2\.5; 0 was not applied/);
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
    await eventually(async () => (await statusKind(frame)) === 'progress', 'the status shown');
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

    await eventually(async () => (await seen()).includes(`Open http://127.0.0.1:1/<img src=x onerror="window.injected=1">\u26A0`),
      'the Open line with the URL as text');
    await eventually(async () => (await seen()).includes("Couldn't open input stream."), 'the error line');
    assert.equal(await frame.locator('#status img').count(), 0);
    // The leading symbols need an emoji font; the page draws the kind itself.
    for (const line of await seen()) assert.doesNotMatch(line, /^[\u25B6\u26A0\u2753]/);
    assert.equal(await frame.locator('#status').evaluate(() => window.injected), undefined);
    await eventually(async () => (await frame.locator('#status').getAttribute('data-kind')) === 'error' ||
      (await status(frame)).startsWith('\u2753'), 'the error shown as an error');
  });
});

describe('settings page: the preview, the picture rates and a still camera', () => {
  const stage = {};
  let snapshotCamera;
  let page;
  let traceFile;
  let context = '';

  const trace = () => readTrace(traceFile);
  const fromInspector = (event) =>
    trace().filter((line) => line.peer === 'inspector' && line.direction === 'in' && line.message.event === event);
  const previewsFor = (keyContext) => trace().filter((line) => line.peer === 'plugin' && line.direction === 'in' &&
    line.message.event === 'sendToPropertyInspector' && line.message.context === keyContext &&
    line.message.payload.preview);
  const cropValues = async (frame) => ({
    zoom: await frame.locator('#zoom').inputValue(),
    x: await frame.locator('#x').inputValue(),
    y: await frame.locator('#y').inputValue(),
  });

  before(async () => {
    // Keys 1 and 2 share the streaming camera; key 3 is a still camera.
    snapshotCamera = await startCameraWith(['--snapshot']);
    await startStage(stage, 'keycam-settings-preview-',
      (camera) => ['--camera', camera.url, '--camera', camera.url, '--camera', snapshotCamera.url]);
    ({ page, traceFile } = stage);
  });

  after(async () => {
    await stopStage(stage);
    await stopCleanly(snapshotCamera);
  });

  test('the preview shows the whole picture, with the other key on the same camera', async () => {
    await key(page, 0).click();
    context = await key(page, 0).getAttribute('data-context');
    const frame = await inspector(page);
    await eventually(() => frame.locator('#preview_row').isVisible(), 'the preview');
    const drawn = await frame.locator('#preview').evaluate((canvas) => {
      const { data } = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height);
      let lit = 0;
      for (let i = 0; i < data.length; i += 4) if (data[i] + data[i + 1] + data[i + 2] > 60) ++lit;
      return { width: canvas.width, height: canvas.height, shownWidth: canvas.clientWidth, lit: lit / (data.length / 4) };
    });
    // The demo camera's 640 × 480, scaled to 320 wide.
    assert.deepEqual([drawn.width, drawn.height], [320, 240]);
    assert.ok(drawn.shownWidth > 100, `shown ${drawn.shownWidth} px wide`);
    assert.ok(drawn.lit > 0.3, `a picture, not an empty canvas (${drawn.lit} lit)`);
    assert.equal(await frame.locator('#preview').getAttribute('role'), 'img');
    assert.ok((await frame.locator('#preview_name').textContent()).length > 0, 'an accessible name');
    const { preview } = previewsFor(context).at(-1).message.payload;
    assert.equal(preview.others.length, 1, 'the other key on the camera');
  });

  test('dragging the window moves the crop the same way, and the key shows it', async () => {
    const frame = await inspector(page);
    await frame.locator('#zoom').fill('4');
    await eventually(() => fromInspector('sendToPlugin').at(-1)?.message.payload.zoom === '4', 'zoom 4 sent');
    // Below the settings above it on the test's small window.
    await frame.locator('#preview').scrollIntoViewIfNeeded();
    const box = await frame.locator('#preview').boundingBox();
    const centre = { x: box.x + box.width / 2, y: box.y + box.height / 2 };
    const storedBefore = fromInspector('setSettings').length;
    const sentBefore = fromInspector('sendToPlugin').length;
    // From the window's middle to the far left and a little up.
    await page.mouse.move(centre.x, centre.y);
    await page.mouse.down();
    await page.mouse.move(centre.x - box.width, centre.y - box.height / 6, { steps: 12 });
    await page.mouse.up();

    const shown = await cropValues(frame);
    assert.equal(shown.x, '-100');
    assert.ok(Number(shown.y) < 0 && Number(shown.y) > -100, `y ${shown.y}`);
    assert.equal(await frame.locator('#x_value').textContent(), '-100');
    await eventually(() => fromInspector('setSettings').at(-1).message.payload.x === '-100', 'x stored');
    const stored = fromInspector('setSettings').slice(storedBefore).map((line) => line.message.payload);
    assert.ok(stored.length > 0);
    // Every step of the drag goes the drag's way.
    for (const [earlier, later] of stored.slice(0, -1).map((settings, i) => [settings, stored[i + 1]])) {
      assert.ok(Number(later.x) <= Number(earlier.x) && Number(later.y) <= Number(earlier.y), JSON.stringify(stored));
    }
    assert.deepEqual({ x: stored.at(-1).x, y: stored.at(-1).y }, { x: shown.x, y: shown.y });
    await eventually(() => fromInspector('sendToPlugin').slice(sentBefore).map((line) => line.message.payload)
      .findLast((payload) => 'x' in payload)?.x === '-100', 'x sent to the plugin');
    // The left of the demo picture: its grey and yellow bars.
    await eventually(async () => (await keyColour(page, 0)).g > 150, 'the left crop on the key');
  });

  test('a fast drag sends the crop once a frame, not once a move', async () => {
    const frame = await inspector(page);
    // The earlier drag's last message lands first.
    await sleep(300);
    const sentBefore = fromInspector('sendToPlugin').length;
    // Fifty moves within one task: the browser draws no frame between them.
    await frame.locator('#preview').evaluate((canvas) => {
      const box = canvas.getBoundingClientRect();
      const at = (type, fraction) => canvas.dispatchEvent(new PointerEvent(type, {
        pointerId: 7, pointerType: 'mouse', button: 0, buttons: 1, bubbles: true, cancelable: true,
        clientX: box.left + box.width * fraction, clientY: box.top + box.height / 2,
      }));
      // From the window at the left to past the right edge.
      at('pointerdown', 0.1);
      for (let i = 1; i <= 50; ++i) at('pointermove', 0.1 + (1.4 * i) / 50);
      at('pointerup', 1.5);
    });
    assert.equal(await frame.locator('#x').inputValue(), '100');
    await eventually(() => fromInspector('sendToPlugin').at(-1).message.payload.x === '100', 'the last place sent');
    await sleep(300);
    const sent = fromInspector('sendToPlugin').slice(sentBefore);
    assert.ok(sent.length <= 2, `${sent.length} messages for one fast drag`);
  });

  test('the wheel over the preview steps the zoom within 1 to 10, towards the pointer', async () => {
    const frame = await inspector(page);
    // Below the settings above it on the test's small window.
    await frame.locator('#preview').scrollIntoViewIfNeeded();
    const box = await frame.locator('#preview').boundingBox();
    await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
    const cases = [
      { from: '4', wheel: -100, zoom: '5' },
      { from: '5', wheel: 100, zoom: '4' },
      { from: '10', wheel: -100, zoom: '10' },
      { from: '1', wheel: 100, zoom: '1' },
    ];
    for (const { from, wheel, zoom } of cases) {
      await frame.locator('#zoom').fill(from);
      await eventually(() => fromInspector('setSettings').at(-1).message.payload.zoom === from, `zoom ${from} stored`);
      const sentBefore = fromInspector('sendToPlugin').length;
      await page.mouse.wheel(0, wheel);
      await eventually(async () => (await frame.locator('#zoom').inputValue()) === zoom, `zoom ${zoom} from ${from}`);
      await sleep(200);
      const sent = fromInspector('sendToPlugin').slice(sentBefore).map((line) => line.message.payload.zoom);
      assert.deepEqual(sent, from === zoom ? [] : [zoom], `from ${from}`);
    }
    // The page did not scroll under the wheel.
    assert.equal(await frame.locator('body').evaluate(() => window.scrollY), 0);
    assert.ok(await frame.locator('#preview_hint').isVisible(), 'the page says the wheel zooms');

    // Over the picture's left edge, zooming in from the whole height keeps the window at that edge.
    await frame.locator('#zoom').fill('1');
    await eventually(() => fromInspector('setSettings').at(-1).message.payload.zoom === '1', 'zoom 1 stored');
    await page.mouse.move(box.x + 2, box.y + box.height / 2);
    await page.mouse.wheel(0, -100);
    await eventually(async () => (await frame.locator('#zoom').inputValue()) === '2', 'zoom 2 at the left edge');
    // The pointer is at the left edge and halfway down, give or take a pixel of scaling.
    assert.ok(Number(await frame.locator('#x').inputValue()) <= -95, 'the window moved to the pointer');
    assert.ok(Math.abs(Number(await frame.locator('#y').inputValue())) <= 3, 'the window stayed at half height');
  });

  test('two fingers moving apart zoom in, moving together zoom out, and do not drag the window', async () => {
    const frame = await inspector(page);
    await frame.locator('#zoom').fill('3');
    const before = await cropValues(frame);
    // Touch pointers as a touch screen delivers them: the first finger down
    // starts a drag, the second turns it into a pinch.
    const pinch = (from, to) => frame.locator('#preview').evaluate((canvas, [start, end]) => {
      const box = canvas.getBoundingClientRect();
      const touch = (type, id, fraction) => canvas.dispatchEvent(new PointerEvent(type, {
        pointerId: id, pointerType: 'touch', isPrimary: id === 11, buttons: type === 'pointerup' ? 0 : 1,
        bubbles: true, cancelable: true, clientX: box.left + box.width * fraction, clientY: box.top + box.height / 2,
      }));
      touch('pointerdown', 11, 0.5 - start);
      touch('pointerdown', 12, 0.5 + start);
      for (let i = 1; i <= 10; ++i) {
        const half = start + ((end - start) * i) / 10;
        touch('pointermove', 11, 0.5 - half);
        touch('pointermove', 12, 0.5 + half);
      }
      touch('pointerup', 12, 0.5 + end);
      touch('pointerup', 11, 0.5 - end);
    }, [from, to]);
    await pinch(0.1, 0.3);
    const apart = await cropValues(frame);
    assert.ok(Number(apart.zoom) > 3, `zoom ${apart.zoom} after moving apart`);
    await pinch(0.3, 0.1);
    const together = await cropValues(frame);
    assert.ok(Number(together.zoom) < Number(apart.zoom), `zoom ${together.zoom} after moving together`);
    assert.deepEqual([together.x, together.y], [before.x, before.y], 'the window stayed where it was');
    await eventually(() => fromInspector('setSettings').at(-1).message.payload.zoom === together.zoom, 'zoom stored');
  });

  test('a click on another key\'s window opens that key\'s settings; a drag from there still moves this key\'s window', async () => {
    await key(page, 0).click();
    let frame = await inspector(page);
    // This key's window small and at the right; the other key's fills the middle.
    await frame.locator('#zoom').fill('4');
    await frame.locator('#x').focus();
    await frame.locator('#x').press('End');
    await eventually(() => fromInspector('setSettings').at(-1).message.payload.x === '100', 'x 100 stored');
    const otherContext = await key(page, 1).getAttribute('data-context');
    const { preview } = (await eventually(() => previewsFor(context).at(-1), 'a preview')).message.payload;
    const [other] = preview.others;
    assert.deepEqual([other.column, other.row], [1, 0], 'the other window is key 2\'s');
    // A point inside the other window, left of this key's own.
    const at = await frame.locator('#preview').evaluate((canvas, { width, height, other: shown }) => {
      const square = cropWindow(width, height, shown);
      const scale = canvas.clientWidth / canvas.width;
      return { x: (square.left + 10) * scale, y: (square.top + square.height / 2) * scale };
    }, { width: preview.width, height: preview.height, other });

    // A drag that starts there moves this key's window, as a press beside it does.
    // Below the settings above it on the test's small window.
    await frame.locator('#preview').scrollIntoViewIfNeeded();
    const box = await frame.locator('#preview').boundingBox();
    await page.mouse.move(box.x + at.x, box.y + at.y);
    await page.mouse.down();
    await page.mouse.move(box.x + at.x + 20, box.y + at.y, { steps: 4 });
    await page.mouse.up();
    await eventually(async () => Number(await frame.locator('#x').inputValue()) < 0, 'the window dragged to the left');
    assert.match(await key(page, 0).getAttribute('class'), /selected/, 'a drag opens nothing');

    await frame.locator('#x').focus();
    await frame.locator('#x').press('End');
    await frame.locator('#preview').click({ position: at });
    await eventually(async () => /selected/.test(await key(page, 1).getAttribute('class')), 'key 2 selected');
    frame = await inspector(page);
    await eventually(() => trace().some((line) => line.peer === 'plugin' && line.direction === 'out' &&
      line.message.event === 'propertyInspectorDidAppear' && line.message.context === otherContext),
    'key 2\'s settings open');
    assert.equal(await frame.locator('#zoom').inputValue(), '1', 'key 2\'s own settings');
    await key(page, 0).click();
  });

  test('a key that joins the camera starts with its window beside its nearest neighbour\'s, not on top of it', async () => {
    // Key 2's window a third of the picture high, in the middle.
    await key(page, 1).click();
    let frame = await inspector(page);
    await frame.locator('#zoom').fill('3');
    await eventually(() => fromInspector('setSettings').at(-1).message.payload.zoom === '3', 'key 2 at zoom 3');
    // Key 4, two keys to the right of key 2, gets the camera.
    await key(page, 3).click();
    await page.click('#place');
    const joined = await eventually(() => key(page, 3).getAttribute('data-context'), 'key 4 placed');
    frame = await inspector(page);
    await frame.locator('#ipcam_url').fill(stage.camera.url);
    await frame.locator('#connect').click();
    const stored = () => fromInspector('setSettings').filter((line) => line.message.context === joined).at(-1)
      ?.message.payload;
    await eventually(() => stored()?.zoom === '3', 'key 4 takes its neighbour\'s window size');
    // 640 × 480 at zoom 3: windows of 160, key 2's from 240 to 400; key 4's from 400 on, at the same height.
    assert.deepEqual({ zoom: stored().zoom, x: stored().x, y: stored().y }, { zoom: '3', x: '67', y: '0' });
    assert.deepEqual([await frame.locator('#zoom').inputValue(), await frame.locator('#x').inputValue()], ['3', '67']);
    await page.click('#remove');
    await eventually(async () => (await key(page, 3).getAttribute('data-context')) === '', 'key 4 emptied again');
    await key(page, 0).click();
  });

  // Each kind of camera is offered its own rate: the stream's pictures per
  // second, the still camera's refresh.
  const rateFields = async (frame) => ({
    picturesPerSecond: await frame.locator('#pictures_per_second').isVisible(),
    hint: await frame.locator('#pictures_per_second_hint').isVisible(),
    refresh: await frame.locator('#refresh_seconds').isVisible(),
  });

  // Types each case into its field: sent and stored at once, or refused with a
  // message and not sent.
  async function typeRates(frame, cases) {
    for (const { id, typed, sent, refused } of cases) {
      const what = `${id} ${JSON.stringify(typed)}`;
      const before = fromInspector('sendToPlugin').length;
      await frame.locator(`#${id}`).fill(typed);
      if (refused) {
        await eventually(() => frame.locator(`#${id}_message`).isVisible(), `the message for ${what}`);
        assert.match(await frame.locator(`#${id}_message`).innerText(), refused, what);
        assert.equal(await frame.locator(`#${id}`).getAttribute('aria-invalid'), 'true', what);
        await sleep(200);
        assert.equal(fromInspector('sendToPlugin').length, before, `nothing sent for ${what}`);
      } else {
        await eventually(() => fromInspector('sendToPlugin').at(-1).message.payload[id] === sent, `${what} sent`);
        assert.ok(await frame.locator(`#${id}_message`).isHidden(), what);
        assert.equal(fromInspector('setSettings').at(-1).message.payload[id], sent, `${what} stored`);
      }
    }
    // Leaving a refused field brings back the value in force.
    await frame.locator('#exec_para_text').focus();
    const last = cases.findLast((c) => !c.refused);
    assert.equal(await frame.locator(`#${last.id}`).inputValue(), last.sent);
  }

  test('the picture rates are checked, stored and sent at once', async () => {
    const frame = await inspector(page);
    await eventually(async () => (await frame.locator('#status_text').textContent()).startsWith('Streaming'), 'streaming');
    assert.deepEqual(await rateFields(frame), { picturesPerSecond: true, hint: true, refresh: false },
      'a stream offers pictures per second only');
    await typeRates(frame, [
      { id: 'pictures_per_second', typed: '5', sent: '5' },
      { id: 'pictures_per_second', typed: '', sent: '' },
      { id: 'pictures_per_second', typed: '7', sent: '7' },
      { id: 'pictures_per_second', typed: '61', refused: /from 1 to 60.*61 was not applied/ },
      { id: 'pictures_per_second', typed: '0', refused: /0 was not applied/ },
      { id: 'pictures_per_second', typed: '2.5', refused: /2\.5 was not applied/ },
    ]);

    // While a cap is on, the stream line says so; the hint says what a cap saves.
    assert.equal(await frame.locator('#pictures_per_second_hint').innerText(), 'Fewer pictures, less processor.');
    await eventually(async () => /^\d+ \u00D7 \d+/.test(await frame.locator('#detail').textContent()), 'the stream line');
    await frame.locator('#pictures_per_second').fill('5');
    await eventually(async () => (await frame.locator('#detail').textContent()).endsWith(' \u00B7 at most 5 a second on this key'),
      'the cap on the stream line');
    await frame.locator('#pictures_per_second').fill('');
    await eventually(async () => !(await frame.locator('#detail').textContent()).includes('at most'), 'no cap, no note');
  });

  test('a still camera shows its calm status and the time of its last picture, with no countdown', async () => {
    await key(page, 2).click();
    const frame = await inspector(page);
    await eventually(async () => (await frame.locator('#status_text').textContent()) === 'Snapshot every 2 s',
      'the still camera\'s status');
    await eventually(async () => /^Last picture \d{2}:\d{2}:\d{2}$/.test(await frame.locator('#detail').textContent()),
      'the time of the last picture');
    assert.equal(await frame.locator('#status').getAttribute('data-kind'), 'progress');
    // No stream line tells the picture's size; the preview does, so at zoom 1
    // the window of the 640 × 480 picture cannot move up and down.
    await eventually(() => frame.locator('#preview_row').isVisible(), 'the still camera\'s preview');
    assert.ok(await frame.locator('#y').isDisabled(), 'vertical fixed');
    assert.ok(await frame.locator('#x').isEnabled(), 'horizontal free');
    await frame.locator('body').evaluate(() => {
      window.lines = [];
      const note = () => window.lines.push(`${document.getElementById('status').textContent} | ${
        document.getElementById('detail').textContent}`);
      new MutationObserver(note).observe(document.getElementById('settings'),
        { childList: true, characterData: true, subtree: true });
    });
    // A few refreshes of the still picture.
    await sleep(5000);
    const lines = await frame.locator('body').evaluate(() => window.lines);
    assert.ok(lines.some((line) => /Last picture/.test(line)), JSON.stringify(lines));
    for (const line of lines) assert.doesNotMatch(line, /next try|Wait for a while|Couldn't/, line);
  });

  test('a still camera offers its refresh only, checked, stored and sent at once', async () => {
    await key(page, 2).click();
    const frame = await inspector(page);
    await eventually(async () => (await frame.locator('#status_text').textContent()).startsWith('Snapshot every'),
      'the still camera\'s status');
    assert.deepEqual(await rateFields(frame), { picturesPerSecond: false, hint: false, refresh: true });
    await typeRates(frame, [
      { id: 'refresh_seconds', typed: '10', sent: '10' },
      { id: 'refresh_seconds', typed: '', refused: /from 1 to 3600; "" was not applied/ },
      { id: 'refresh_seconds', typed: '3601', refused: /3601 was not applied/ },
      { id: 'refresh_seconds', typed: '3600', sent: '3600' },
    ]);
  });

  test('no previews flow once the page is closed', async () => {
    await key(page, 0).click();
    await inspector(page);
    const disappeared = () => trace().filter((line) => line.peer === 'plugin' && line.direction === 'out' &&
      line.message.event === 'propertyInspectorDidDisappear' && line.message.context === context).length;
    const closedBefore = disappeared();
    const flowing = previewsFor(context).length;
    await sleep(2000);
    assert.ok(previewsFor(context).length >= flowing + 2, 'previews while the page is open');

    // An empty key's page: the host tells the plugin that key 1's page went away.
    await key(page, 5).click();
    await eventually(() => disappeared() > closedBefore, 'propertyInspectorDidDisappear');
    // One that was on its way may still arrive.
    await sleep(700);
    const afterClosing = previewsFor(context).length;
    await sleep(2500);
    assert.equal(previewsFor(context).length, afterClosing, 'no preview after the page closed');
  });

  test('keys that span their camera get their cells of one block, and the other windows carry their places', async () => {
    const contexts = [];
    for (const index of [0, 1]) {
      await key(page, index).click();
      contexts.push(await key(page, index).getAttribute('data-context'));
      const frame = await inspector(page);
      await frame.locator('#span').check();
      await eventually(() => fromInspector('setSettings').at(-1).message.payload.span === '1', `key ${index} stored`);
      assert.deepEqual(fromInspector('sendToPlugin').at(-1).message.payload, { span: '1' });
      // The block sets the window while the setting is on, and the page says so.
      for (const id of ['#zoom', '#x', '#y']) assert.ok(await frame.locator(id).isDisabled(), `${id} disabled`);
      assert.ok(await frame.locator('#span_hint').isVisible(), 'the page says the block sets the window');
    }
    // Keys 1 and 2 sit side by side in the top row: a 2 × 1 block.
    await eventually(() => previewsFor(contexts[1]).at(-1)?.message.payload.preview.block?.columns === 2,
      'the second key\'s preview with its cell');
    const { preview } = previewsFor(contexts[1]).at(-1).message.payload;
    assert.deepEqual(preview.block, { columns: 2, rows: 1, column: 1, row: 0 });
    assert.deepEqual(preview.others.map(({ column, row, block }) => ({ column, row, block })),
      [{ column: 0, row: 0, block: { columns: 2, rows: 1, column: 0, row: 0 } }]);

    const frame = await inspector(page);
    await frame.locator('#span').uncheck();
    await eventually(() => fromInspector('setSettings').at(-1).message.payload.span === '', 'the block left');
    assert.ok(await frame.locator('#zoom').isEnabled(), 'zoom is the key\'s own again');
    assert.ok(await frame.locator('#span_hint').isHidden());
  });
});

// The status and detail lines of src/plugin/status_texts.h as the page shows
// them: references decoded, the leading symbol and the edges' spaces gone, and
// the lines made of pieces put together with a sample value.
function pluginStatusLines() {
  const source = readFileSync(join(dirname(fileURLToPath(import.meta.url)), '..', '..', 'src', 'plugin',
    'status_texts.h'), 'utf8');
  const texts = Object.fromEntries([...source.matchAll(/inline constexpr char (k\w+)\[\] = "([^"]*)";/g)]
    .map(([, name, text]) => [name, text.replace(/\\n/g, '\n')
      .replace(/\\u([0-9A-Fa-f]{4})/g, (whole, hex) => String.fromCharCode(parseInt(hex, 16)))
      .replace(/&#x([0-9A-Fa-f]+);/g, (whole, hex) => String.fromCodePoint(parseInt(hex, 16)))]));
  const composed = {
    kStatusOpen: (text) => `${text}rtsp://127.0.0.1/live`,
    kStatusWaitBefore: (text) => `${text}3${texts.kStatusWaitAfter}`,
    kStatusSnapshotBefore: (text) => `${text}2${texts.kStatusSnapshotAfter}`,
    kDetailNextTry: (text) => `Connection refused${text}20${texts.kDetailSeconds}`,
    kDetailLastPicture: (text) => `${text}10:42:05`,
    kDetailCouldntOpen: (text) => `${text}/usr/bin/viewer${texts.kDetailReasonSeparator}No such file or directory`,
  };
  return Object.entries(texts)
    .filter(([name]) => /^k(Status|Error|Detail)/.test(name) && !/(After|Field|Seconds|Separator)$/.test(name))
    .map(([name, text]) => (composed[name] ? composed[name](text) : text).trim().replace(/^[\u25B6\u26A0\u2753]\s*/, ''));
}

describe('settings page in another language', () => {
  const german = germanDeck();

  test('the host language picks the texts from the plugin folder', async () => {
    const page = await openDeck(german.browser, german.deck.url);
    await key(page, 0).click();
    const frame = await inspector(page);
    await eventually(async () => (await frame.locator('label[for="ipcam_url"]').textContent()) === 'Kamera-URL',
      'the German label');
    assert.equal(await frame.locator('#connect').textContent(), 'Verbinden');
    assert.equal(await frame.locator('html').getAttribute('lang'), 'de');
    // The host names the action from the language file too.
    assert.equal(await page.locator('#actions li').first().locator('div > div').first().textContent(), 'Kamera');
  });

  test('the plugin\'s English status lines are shown in German, with the kind kept', async () => {
    const page = await openDeck(german.browser, german.deck.url);
    await key(page, 0).click();
    const frame = await inspector(page);
    // Nobody listens at the deck's camera address.
    await eventually(async () => (await frame.locator('#status_text').textContent()) ===
      'Eingangsstream ließ sich nicht öffnen.', 'the German status line');
    assert.equal(await frame.locator('#status').getAttribute('data-kind'), 'error');
    await eventually(async () => /^Verbindung abgelehnt \u00B7 nächster Versuch in \d+ s$/
      .test(await frame.locator('#detail').textContent()), 'the German reason and countdown');
    // No camera picture, so no preview: the page is as it was before there was one.
    assert.ok(await frame.locator('#preview_row').isHidden());
    assert.deepEqual(await frame.locator('#preview').evaluate((canvas) => [canvas.width, canvas.height]), [300, 150],
      'the canvas never drawn on (its default size)');

    const cases = [
      ['Wait for a while then reconnect (7) ...', 'Kurz warten, dann neu verbinden (7) ...'],
      ['Snapshot every 15 s', 'Standbild alle 15 s'],
      ['Open rtsp://admin:***@cam.local/live', 'Öffne rtsp://admin:***@cam.local/live'],
      ['401 Unauthorized \u00B7 next try in 5 s', '401 Nicht angemeldet \u00B7 nächster Versuch in 5 s'],
      ['Last picture 10:42:05', 'Letztes Bild 10:42:05'],
      ["Couldn't open C:\\Tools\\viewer.exe: File not found.", 'C:\\Tools\\viewer.exe ließ sich nicht öffnen: File not found.'],
      ['1280 \u00D7 720 \u00B7 H.264 \u00B7 RTSP over UDP', '1280 \u00D7 720 \u00B7 H.264 \u00B7 RTSP über UDP'],
      // FFmpeg's own reasons and the stream line pass unchanged, also beside a known piece.
      ['Invalid data found when processing input \u00B7 next try in 60 s',
        'Invalid data found when processing input \u00B7 nächster Versuch in 60 s'],
      ['640 \u00D7 480 \u00B7 MJPEG \u00B7 25 fps', '640 \u00D7 480 \u00B7 MJPEG \u00B7 25 fps'],
      ['Snapshot every few s', 'Snapshot every few s'],
      ['', ''],
    ];
    const shown = await frame.locator('body').evaluate((body, lines) =>
      lines.map((line) => inspector.translateStatus(line)), cases.map(([english]) => english));
    assert.deepEqual(shown, cases.map(([, german]) => german));

    // Every line the plugin can send has its German form.
    const lines = pluginStatusLines();
    assert.ok(lines.length >= 15, `found only ${lines}`);
    const translated = await frame.locator('body').evaluate((body, texts) =>
      texts.map((text) => inspector.translateStatus(text)), lines);
    const untranslated = lines.filter((line, i) => translated[i] === line);
    assert.deepEqual(untranslated, []);
  });
});

describe('settings page: secrets, checks, reasons and the page opened again', () => {
  const stage = {};
  let camera;
  let page;
  let traceFile;
  const SECRET = 's3cretPW';
  const REFUSED = 'http://127.0.0.1:9/video.mjpg';

  const trace = () => readTrace(traceFile);
  const fromInspector = (event) =>
    trace().filter((line) => line.peer === 'inspector' && line.direction === 'in' && line.message.event === event);
  const visibleText = (frame) => frame.locator('body').innerText();

  before(async () => {
    await startStage(stage, 'keycam-settings-secrets-', (cam) => ['--camera', cam.url]);
    ({ camera, page, traceFile } = stage);
  });

  after(() => stopStage(stage));

  test('a pasted URL with credentials is split, stored only on Connect, and the password never shows', async () => {
    await key(page, 0).click();
    const frame = await inspector(page);
    await eventually(async () => (await frame.locator('#status').getAttribute('data-kind')) === 'progress',
      'the camera connecting or streaming');
    // Every text the page shows from here on, as a user (or a stream's audience) would see it.
    await frame.locator('body').evaluate((body) => {
      window.shown = [];
      new MutationObserver(() => window.shown.push(body.innerText))
        .observe(body, { childList: true, characterData: true, subtree: true, attributes: true });
    });
    await eventually(() => frame.locator('#preview_row').isVisible(), 'the live preview');
    assert.ok(await frame.locator('#preview_old').isHidden(), 'a live picture is not marked old');
    const storedBefore = fromInspector('setSettings').length;
    const sentBefore = fromInspector('sendToPlugin').length;

    await frame.locator('#ipcam_url').fill(`http://admin:${SECRET}@127.0.0.1:9/video.mjpg`);
    assert.equal(await frame.locator('#ipcam_url').inputValue(), REFUSED);
    assert.equal(await frame.locator('#user').inputValue(), 'admin');
    assert.equal(await frame.locator('#password').getAttribute('type'), 'password');
    assert.equal(await frame.locator('#password').inputValue(), SECRET);
    assert.ok(await frame.locator('#pending').isVisible(), 'the "not applied yet" hint');
    assert.equal(fromInspector('setSettings').length, storedBefore, 'nothing stored before Connect');
    assert.equal(fromInspector('sendToPlugin').length, sentBefore, 'nothing sent before Connect');

    await frame.locator('#connect').click();
    // Nobody at the address: the reason, and when the camera is tried again.
    await eventually(async () => WAITING_REFUSED.test(await frame.locator('#detail').textContent()),
      'the reason under the status');
    assert.equal(await frame.locator('#status_text').textContent(), "Couldn't open input stream.");
    assert.ok(await frame.locator('#pending').isHidden(), 'applied');
    // Another address: the camera before's picture is gone, and none of its
    // previews that were on their way comes back as if the new camera had worked.
    assert.ok(await frame.locator('#preview_row').isHidden(), 'the old camera\'s picture cleared');
    await sleep(1500);
    assert.ok(await frame.locator('#preview_row').isHidden(), 'and not shown again');
    // A new address may be either kind of camera: until a status line tells, both rates are offered.
    assert.ok(await frame.locator('#pictures_per_second').isVisible(), 'pictures per second offered');
    assert.ok(await frame.locator('#refresh_seconds').isVisible(), 'refresh offered');
    assert.equal(fromInspector('setSettings').at(-1).message.payload.ipcam_url,
      `http://admin:${SECRET}@127.0.0.1:9/video.mjpg`);

    const shown = await frame.locator('body').evaluate(() => window.shown);
    assert.ok(shown.some((text) => text.includes('Open http://admin:***@127.0.0.1:9/video.mjpg')),
      'the Open line, masked');
    for (const text of [...shown, await visibleText(frame)]) assert.ok(!text.includes(SECRET), text);

    // The key ends on the error picture that came with the failure: the worker
    // that was streaming before Connect says nothing after its successor starts.
    const keyContext = await key(page, 0).getAttribute('data-context');
    await sleep(1500);
    const fromPlugin = trace().filter((line) => line.peer === 'plugin' && line.direction === 'in' &&
      line.message.context === keyContext);
    const failed = fromPlugin.findLastIndex((line) => line.message.event === 'sendToPropertyInspector' &&
      line.message.payload.state === "&#x26A0; Couldn't open input stream.");
    const errorPicture = fromPlugin.slice(0, failed).findLast((line) => line.message.event === 'setImage');
    const lastPicture = fromPlugin.findLast((line) => line.message.event === 'setImage');
    assert.ok(errorPicture, 'a picture came with the failure');
    assert.equal(lastPicture.message.payload.image, errorPicture.message.payload.image, 'the last picture is the error');
    assert.ok(!isCameraPicture(await keyImage(page, 0)), 'no camera picture on the key');
    assert.match(errorPicture.message.payload.image, new RegExp(`\\((${(await keyImage(page, 0)).length}) characters\\)$`));
  });

  test('user and password are composed into the stored URL, percent-encoded where needed, and split back', async () => {
    const frame = await inspector(page);
    const cases = [
      { url: 'rtsp://127.0.0.1:9/s', user: 'admin', password: 'pw', stored: 'rtsp://admin:pw@127.0.0.1:9/s' },
      { url: 'rtsp://127.0.0.1:9/s', user: 'ad@min', password: 'p:ss/w@rd#1%',
        stored: 'rtsp://ad%40min:p:ss%2Fw%40rd%231%25@127.0.0.1:9/s' },
      { url: 'http://127.0.0.1:9/v?a=b@c', user: 'j\u00F6rg', password: 'p\u00E4 ss',
        stored: 'http://j%C3%B6rg:p%C3%A4%20ss@127.0.0.1:9/v?a=b@c' },
      { url: 'rtsp://[::1]:9/s', user: 'admin', password: 'pw', stored: 'rtsp://admin:pw@[::1]:9/s' },
      { url: 'rtsp://127.0.0.1:9/s', user: 'admin', password: '', stored: 'rtsp://admin@127.0.0.1:9/s' },
      { url: 'rtsp://127.0.0.1:9/s', user: '', password: '', stored: 'rtsp://127.0.0.1:9/s' },
    ];
    for (const { url, user, password, stored } of cases) {
      await frame.locator('#ipcam_url').fill(url);
      await frame.locator('#user').fill(user);
      await frame.locator('#password').fill(password);
      await frame.locator('#connect').click();
      await eventually(() => fromInspector('setSettings').at(-1).message.payload.ipcam_url === stored,
        `stored as ${stored}`);
      // The stored form pasted into the URL field lands in the same fields again.
      await frame.locator('#user').fill('');
      await frame.locator('#password').fill('');
      await frame.locator('#ipcam_url').fill(stored);
      assert.deepEqual([await frame.locator('#ipcam_url').inputValue(), await frame.locator('#user').inputValue(),
        await frame.locator('#password').inputValue()], [url, user, password]);
      assert.ok(await frame.locator('#pending').isHidden(), `nothing pending for ${stored}`);
    }
    // Back to the refused address with credentials, for the tests that follow.
    await frame.locator('#ipcam_url').fill(`http://admin:${SECRET}@127.0.0.1:9/video.mjpg`);
    await frame.locator('#connect').click();
    await eventually(async () => WAITING_REFUSED.test(await frame.locator('#detail').textContent()), 'refused again');
  });

  test('the last status and its reason are there when the key\'s page is opened again', async () => {
    await key(page, 1).click();
    await eventually(() => page.locator('#inspector').isHidden(), 'the settings page closed for an empty key');
    await key(page, 0).click();
    const frame = await inspector(page);
    await eventually(async () => (await frame.locator('#status_text').textContent()) === "Couldn't open input stream.",
      'the last status again');
    assert.equal(await frame.locator('#status').getAttribute('data-kind'), 'error');
    assert.match(await frame.locator('#detail').textContent(), WAITING_REFUSED);
    // The line counts down to the next try, second by second.
    const secondsLeft = async () => Number(/(\d+) s$/.exec(await frame.locator('#detail').textContent())[1]);
    const first = await secondsLeft();
    if (first > 2) {
      await eventually(async () => (await secondsLeft()) === first - 1, 'a second less');
      await eventually(async () => (await secondsLeft()) === first - 2, 'two seconds less');
    }
    // The stored credentials come back into their fields, the password still hidden.
    assert.equal(await frame.locator('#user').inputValue(), 'admin');
    assert.ok(!(await visibleText(frame)).includes(SECRET));
    const appeared = trace().filter((line) => line.peer === 'plugin' && line.direction === 'out' &&
      line.message.event === 'propertyInspectorDidAppear');
    assert.ok(appeared.length >= 2, 'the host told the plugin each time the page opened');
  });

  test('a typed URL that was never connected is not what the key keeps', async () => {
    const frame = await inspector(page);
    await frame.locator('#ipcam_url').fill('rtsp://127.0.0.1:9/typed-only');
    await key(page, 1).click();
    await key(page, 0).click();
    const again = await inspector(page);
    await eventually(async () => (await again.locator('#ipcam_url').inputValue()) === REFUSED, 'the stored URL');
    assert.ok(await again.locator('#pending').isHidden());
    assert.ok(trace().every((line) => !JSON.stringify(line.message).includes('typed-only')), 'never left the page');
  });

  test('URLs and zooms that cannot work get a message and are not sent', async () => {
    const frame = await inspector(page);
    const messages = { scheme: 'Start the URL with rtsp:// or http:// (or give a file path).' };
    const cases = [
      { typed: 'ftp://127.0.0.1/cam', message: messages.scheme },
      { typed: 'cam.local/video', message: messages.scheme },
    ];
    for (const { typed, message } of cases) {
      const sentBefore = fromInspector('sendToPlugin').length;
      await frame.locator('#ipcam_url').fill(typed);
      await frame.locator('#connect').click();
      assert.equal(await frame.locator('#url_message').innerText(), message, JSON.stringify(typed));
      assert.equal(await frame.locator('#ipcam_url').getAttribute('aria-invalid'), 'true');
      assert.equal(fromInspector('sendToPlugin').length, sentBefore, `nothing sent for ${JSON.stringify(typed)}`);
    }

    // An address cleared and Connect stop the key's camera.
    await frame.locator('#user').fill('');
    await frame.locator('#password').fill('');
    await frame.locator('#ipcam_url').fill('   ');
    await frame.locator('#connect').click();
    await eventually(() => {
      const payload = fromInspector('sendToPlugin').at(-1)?.message.payload;
      return payload && payload.ipcam_url === '' && 'trigger' in payload;
    }, 'the empty address sent with Connect');
    assert.ok(await frame.locator('#url_message').isHidden(), 'no message for an empty address');

    // Surrounding spaces are trimmed before the URL is stored and sent.
    await frame.locator('#user').fill('');
    await frame.locator('#password').fill('');
    await frame.locator('#ipcam_url').fill(`  ${camera.url}  `);
    assert.ok(await frame.locator('#url_message').isHidden(), 'the message goes with the next change');
    await frame.locator('#connect').click();
    await eventually(() => fromInspector('sendToPlugin').at(-1)?.message.payload.ipcam_url === camera.url,
      'the trimmed URL sent');
    assert.equal(await frame.locator('#ipcam_url').inputValue(), camera.url);
    // The camera's next picture is live again.
    await eventually(() => frame.locator('#preview_old').isHidden(), 'the old mark gone with a new picture');

    for (const zoom of ['0', '11', '2.555']) {
      const sentBefore = fromInspector('sendToPlugin').length;
      await frame.locator('#zoom').fill(zoom);
      await eventually(() => frame.locator('#zoom_message').isVisible(), `a message for zoom ${zoom}`);
      assert.match(await frame.locator('#zoom_message').innerText(), new RegExp(`${zoom.replace('.', '\\.')} was not applied`));
      assert.equal(fromInspector('sendToPlugin').length, sentBefore);
    }
    for (const zoom of ['2.5', '10']) {
      await frame.locator('#zoom').fill(zoom);
      await eventually(() => fromInspector('sendToPlugin').at(-1).message.payload.zoom === zoom, `zoom ${zoom} sent`);
      assert.ok(await frame.locator('#zoom_message').isHidden());
      assert.deepEqual(fromInspector('sendToPlugin').at(-1).message.payload, { zoom });
    }
  });

  test('the stream line shows the picture, and a direction the window cannot move is disabled', async () => {
    const frame = await inspector(page);
    // The demo camera sends 640 × 480 MJPEG.
    await eventually(async () => (await frame.locator('#detail').textContent()).startsWith('640 \u00D7 480 \u00B7 MJPEG'),
      'the stream line');
    const cases = [
      { zoom: '1', x: false, y: true },
      { zoom: '2', x: false, y: false },
    ];
    for (const { zoom, x, y } of cases) {
      await frame.locator('#zoom').fill(zoom);
      await eventually(async () => (await frame.locator('#x').isDisabled()) === x &&
        (await frame.locator('#y').isDisabled()) === y, `the directions at zoom ${zoom}`);
      assert.equal(await frame.locator('#x').isDisabled(), x, `horizontal at zoom ${zoom}`);
      assert.equal(await frame.locator('#y').isDisabled(), y, `vertical at zoom ${zoom}`);
      assert.equal(await frame.locator('#y_hint').isVisible(), y);
    }
  });

  test('a file that does not open says why beside the field, in the error colour, until the next press', async () => {
    const frame = await inspector(page);
    const message = frame.locator('#file_message');
    const presses = [
      { file: '/nonexistent/keycam-viewer', shown: /^Not opened: \S.*/ },
      { file: '/usr/bin/true', shown: null },
      { file: '/nonexistent/keycam-viewer', shown: /^Not opened: \S.*/ },
    ];
    for (const { file, shown } of presses) {
      await frame.locator('#exec_file_text').fill(file);
      await eventually(() => fromInspector('setSettings').at(-1).message.payload.exec_file_text === file, `${file} stored`);
      await page.click('#press');
      if (shown) {
        await eventually(() => message.isVisible(), `the reason for ${file}`);
        assert.match(await message.innerText(), shown);
        const [colour, error] = await message.evaluate((element) => [getComputedStyle(element).color,
          getComputedStyle(element).getPropertyValue('--error').trim()]);
        assert.equal(colour, hexToRgb(error), 'the error colour');
        // It sits right under the Open file field.
        assert.equal(await frame.locator('#exec_file_text').evaluate((input) =>
          input.closest('.row').nextElementSibling.id), 'file_message');
      } else {
        await eventually(() => message.isHidden(), `the reason gone after ${file} opened`);
      }
    }
    // The reason stays until the next press, whatever else the page is told.
    await sleep(1500);
    assert.ok(await message.isVisible(), 'still shown');
    await frame.locator('#exec_file_text').fill('');
  });

  test('screen readers hear changes of kind, not the streaming animation', async () => {
    const frame = await inspector(page);
    await eventually(async () => (await frame.locator('#status_text').textContent()).startsWith('Streaming'),
      'streaming');
    await frame.locator('#settings').evaluate(() => {
      window.changes = { status: 0, announced: 0 };
      const count = (key) => new MutationObserver(() => { window.changes[key] += 1; });
      count('status').observe(document.getElementById('status_text'), { childList: true, characterData: true, subtree: true });
      count('announced').observe(document.getElementById('announcer'), { childList: true, characterData: true, subtree: true });
    });
    const changes = () => frame.locator('#settings').evaluate(() => window.changes);
    await eventually(async () => (await changes()).status >= 3, 'several animation lines');
    assert.equal((await changes()).announced, 0);
    assert.equal(await frame.locator('#status').getAttribute('aria-live'), null);
    assert.equal(await frame.locator('#announcer').getAttribute('aria-live'), 'polite');
  });
});

function hexToRgb(hex) {
  const [r, g, b] = [1, 3, 5].map((at) => parseInt(hex.slice(at, at + 2), 16));
  return `rgb(${r}, ${g}, ${b})`;
}

// Colour contrast as the WCAG defines it, from computed CSS colours.
function contrast(a, b) {
  const luminance = (rgb) => {
    const [r, g, b2] = rgb.match(/\d+(\.\d+)?/g).slice(0, 3).map(Number).map((c) => {
      const v = c / 255;
      return v <= 0.03928 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4;
    });
    return 0.2126 * r + 0.7152 * g + 0.0722 * b2;
  };
  const [high, low] = [luminance(a), luminance(b)].sort((x, y) => y - x);
  return (high + 0.05) / (low + 0.05);
}

describe('settings page at the host\'s width', () => {
  let deck;
  let englishDeck;
  let browser;

  before(async () => {
    deck = await startDeck(['--language', 'de', '--camera', 'http://127.0.0.1:1/unused']);
    englishDeck = await startDeck(['--camera', 'http://127.0.0.1:1/unused']);
    browser = await launchBrowser();
  });

  after(async () => {
    await browser?.close();
    await stopCleanly(deck);
    await stopCleanly(englishDeck);
  });

  for (const [language, connect] of [['en', 'Connect'], ['de', 'Verbinden']]) {
    test(`nothing is cut off at 350 px (${language})`, async () => {
      const page = await openDeck(browser, (language === 'de' ? deck : englishDeck).url);
      await key(page, 0).click();
      const frame = await inspector(page);
      await eventually(async () => (await frame.locator('#connect').textContent()) === connect, 'the texts');
      await assertNothingCut(page, frame);
      // The address field of Add by address, and the help for cameras without
      // ONVIF, opened (neither sends anything to the network).
      await frame.locator('#add_by_address').click();
      await frame.locator('#no_onvif').click();
      assert.ok(await frame.locator('#camera_address').isVisible());
      assert.ok(await frame.locator('#no_onvif_help').isVisible());
      await assertNothingCut(page, frame);
    });
  }

  async function assertNothingCut(page, frame) {
    assert.equal(await page.locator('#inspector').evaluate((element) => element.clientWidth), 350);
    const cut = await frame.locator('body').evaluate(() => {
      const found = [];
      const measure = document.createElement('canvas').getContext('2d');
      for (const element of document.querySelectorAll('label, .label, button, p, span, output, #status, #detail')) {
        if (element.offsetParent && element.scrollWidth > element.clientWidth + 1) found.push(element.id || element.textContent);
      }
      for (const input of document.querySelectorAll('input[placeholder]')) {
        if (!input.offsetParent) continue;
        const style = getComputedStyle(input);
        measure.font = style.font;
        const room = input.clientWidth - parseFloat(style.paddingLeft) - parseFloat(style.paddingRight);
        if (measure.measureText(input.placeholder).width > room) found.push(input.placeholder);
      }
      return found;
    });
    assert.deepEqual(cut, []);
  }

  test('text, placeholders, borders and focus keep their contrast on the dark panel', async () => {
    const page = await openDeck(browser, deck.url);
    await key(page, 0).click();
    const frame = await inspector(page);
    const colours = await frame.locator('body').evaluate(() => {
      const css = (selector, property, pseudo) => getComputedStyle(document.querySelector(selector), pseudo)[property];
      const url = document.getElementById('ipcam_url');
      url.focus();
      const focused = { background: css('#ipcam_url', 'backgroundColor'), border: css('#ipcam_url', 'borderTopColor') };
      url.blur();
      return {
        panel: css('body', 'backgroundColor'),
        field: css('#ipcam_url', 'backgroundColor'),
        text: css('#ipcam_url', 'color'),
        label: css('label[for="zoom"]', 'color'),
        hint: css('.hint', 'color'),
        placeholder: css('#ipcam_url', 'color', '::placeholder'),
        border: css('#ipcam_url', 'borderTopColor'),
        focused,
      };
    });
    const cases = [
      ['field text', colours.text, colours.field, 4.5],
      ['label', colours.label, colours.panel, 4.5],
      ['hint', colours.hint, colours.panel, 4.5],
      ['placeholder', colours.placeholder, colours.field, 4.5],
      ['placeholder in a focused field', colours.placeholder, colours.focused.background, 4.5],
      ['field border', colours.border, colours.panel, 3],
      ['focus border on the panel', colours.focused.border, colours.panel, 3],
      ['focus border on the field', colours.focused.border, colours.focused.background, 3],
    ];
    for (const [name, fore, back, least] of cases) {
      assert.ok(contrast(fore, back) >= least, `${name}: ${fore} on ${back} is ${contrast(fore, back).toFixed(2)}:1`);
    }
  });

  test('the choose-file button is offered only where the host hands out real paths', async () => {
    const page = await openDeck(browser, deck.url);
    await key(page, 0).click();
    const frame = await inspector(page);
    // The deck describes itself as a Linux host, whose file dialog is a browser's.
    assert.ok(await frame.locator('#choose_file').isHidden());
    // The desktop application on Windows: the button is there; a browser-style
    // hidden path is refused with a message, and typing keeps working.
    await frame.locator('body').evaluate(() => {
      window.connectElgatoStreamDeckSocket(1, 'no-context', 'registerPropertyInspector',
        JSON.stringify({ application: { language: 'en', platform: 'windows' } }), '{}');
    });
    assert.ok(await frame.locator('#choose_file').isVisible());
    await frame.locator('#file_picker').setInputFiles({ name: 'notes.txt', mimeType: 'text/plain', buffer: Buffer.from('x') });
    assert.ok(await frame.locator('#file_message').isVisible());
    assert.equal(await frame.locator('#exec_file_text').inputValue(), '');
    await frame.locator('#exec_file_text').fill('C:\\Tools\\notes.exe');
    assert.equal(await frame.locator('#exec_file_text').inputValue(), 'C:\\Tools\\notes.exe');
  });
});
