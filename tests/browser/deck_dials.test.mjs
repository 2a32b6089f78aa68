// The deck as a Stream Deck +: its 4 dials under the touch strip, drawn at
// their size, a camera put on a dial and every way of working a dial, from the
// mouse and from the keyboard, reaching the plugin as the host's events.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import {
  eventually, isCameraPicture, key, keyImage, readTrace, sleep, startStage, stopStage,
} from './harness.mjs';

// The Stream Deck + has 2 rows of 4 keys; its dials follow the keys.
const FIRST_DIAL = 8;
const DIAL_EVENTS = ['dialRotate', 'dialDown', 'dialUp', 'touchTap'];

// The size of a picture as the browser decodes it; a copy is decoded, since
// the element gets the camera's next picture meanwhile.
function pictureSize(picture) {
  return picture.evaluate(async (image) => {
    const copy = new Image();
    copy.src = image.src;
    await copy.decode();
    return { width: copy.naturalWidth, height: copy.naturalHeight };
  });
}

function dial(page, index) {
  return page.locator(`.dial[data-index="${index}"]`);
}

describe('the Stream Deck +: dials and the touch strip', () => {
  let page;
  let traceFile;
  let cameraUrl;
  const stage = {};
  const toPlugin = () => readTrace(traceFile).filter((line) => line.peer === 'plugin' && line.direction === 'out');
  const dialEvents = (from) => toPlugin().slice(from).filter((line) => DIAL_EVENTS.includes(line.message.event))
    .map((line) => line.message);

  before(async () => {
    await startStage(stage, 'keycam-deck-dials-', (cam) => ['--device', 'plus', '--camera', cam.url]);
    ({ traceFile, page } = stage);
    cameraUrl = stage.camera.url;
    await page.setViewportSize({ width: 1400, height: 900 });
  });

  after(() => stopStage(stage));

  test('the 4 dials\' parts of the strip are 200 × 100 each, side by side: one 800 × 100 strip', async () => {
    const boxes = await page.locator('.dial .canvas').evaluateAll((parts) => parts.map((part) => {
      const box = part.getBoundingClientRect();
      return { left: box.left, top: box.top, width: box.width, height: box.height };
    }));
    assert.equal(boxes.length, 4);
    for (const [i, box] of boxes.entries()) {
      assert.deepEqual([box.width, box.height, box.top], [200, 100, boxes[0].top], `dial ${i + 1}`);
      assert.equal(box.left, boxes[0].left + 200 * i, `dial ${i + 1} meets its neighbour`);
    }
    assert.equal(await page.locator('.dial .knob').count(), 4);
    assert.deepEqual(page.errors || [], [], 'errors on the page');
  });

  // After the first key works: 1. drag the key onto the first dial; 2. turn the wheel over it.
  test('the first key dragged onto a dial puts its camera there; the wheel over the dial turns it', async () => {
    await eventually(async () => isCameraPicture(await keyImage(page, 0)), 'the first key works');
    const before = toPlugin().length;
    await key(page, 0).dragTo(dial(page, FIRST_DIAL).locator('.canvas'));
    const appeared = await eventually(() => toPlugin().slice(before).find((line) =>
      line.message.event === 'willAppear'), 'willAppear for the dial');
    assert.equal(appeared.message.payload.controller, 'Encoder');
    assert.deepEqual(appeared.message.payload.coordinates, { column: 0, row: 0 });
    assert.equal(appeared.message.payload.settings.ipcam_url, cameraUrl);
    const context = await eventually(() => dial(page, FIRST_DIAL).getAttribute('data-context'), 'the dial placed');
    assert.equal(await key(page, 0).getAttribute('data-context') !== '', true, 'the key keeps its camera');
    // The camera on the dial's part of the strip, at its size.
    const picture = dial(page, FIRST_DIAL).locator('img.picture');
    await eventually(async () => ((await picture.getAttribute('src')) || '').startsWith('data:image/jpeg;base64,'),
      'a camera picture on the dial');
    assert.deepEqual(await pictureSize(picture), { width: 200, height: 100 });
    // The dial's settings page previews the camera with the dial's window in 2 : 1.
    const frame = page.frameLocator('#inspector');
    await frame.locator('#ipcam_url').waitFor();
    const preview = await eventually(() => readTrace(traceFile).findLast((line) => line.peer === 'inspector' &&
      line.message.context === context && line.message.payload?.preview)?.message.payload.preview, 'a preview');
    assert.deepEqual(preview.shape, [200, 100]);
    const drawn = await frame.locator('#preview').evaluate((canvas, shown) =>
      cropWindow(shown.width, shown.height, shown), preview);
    assert.equal(drawn.width, 2 * drawn.height, 'the window outlined on the preview');
    // At zoom 1 the 2 : 1 window is as wide as the camera's picture: it moves up and down, not sideways.
    await eventually(async () => await frame.locator('#x').isDisabled() && !(await frame.locator('#y').isDisabled()),
      'only the vertical position offered on the dial\'s page');

    const turned = toPlugin().length;
    await dial(page, FIRST_DIAL).locator('.canvas').hover();
    await page.mouse.wheel(0, -100);
    const [rotate] = await eventually(() => dialEvents(turned).length && dialEvents(turned), 'dialRotate');
    assert.equal(rotate.event, 'dialRotate');
    assert.equal(rotate.context, context);
    assert.equal(rotate.payload.ticks, 1);
    assert.equal(rotate.payload.pressed, false);
    assert.equal(rotate.payload.settings.ipcam_url, cameraUrl);
    // The plugin zoomed the dial's window a tenth and stored it.
    const stored = await eventually(() => readTrace(traceFile).find((line) => line.peer === 'plugin' &&
      line.direction === 'in' && line.message.event === 'setSettings' && line.message.context === context),
    'the zoom stored');
    assert.equal(stored.message.payload.zoom, '1.1');
    assert.equal(stored.message.payload.ipcam_url, cameraUrl);
  });

  test('every way of working a dial sends its event with the dial\'s settings and place', async () => {
    const canvas = dial(page, FIRST_DIAL).locator('.canvas');
    const knob = dial(page, FIRST_DIAL).locator('.knob');
    const wheel = (dy, shift = false) => async () => {
      await canvas.hover();
      if (shift) await page.keyboard.down('Shift');
      await page.mouse.wheel(0, dy);
      if (shift) await page.keyboard.up('Shift');
    };
    const touch = (x, y, holdMs) => async () => {
      const box = await canvas.boundingBox();
      await page.mouse.move(box.x + x + 0.5, box.y + y + 0.5);
      await page.mouse.down();
      await sleep(holdMs);
      await page.mouse.up();
    };
    const keyboard = (name) => async () => {
      await dial(page, FIRST_DIAL).focus();
      await page.keyboard.press(name);
    };
    const ways = [
      { name: 'the wheel up', act: wheel(-100), events: [['dialRotate', { ticks: 1, pressed: false }]] },
      { name: 'the wheel down', act: wheel(100), events: [['dialRotate', { ticks: -1, pressed: false }]] },
      { name: 'Shift and the wheel up', act: wheel(-100, true), events: [['dialRotate', { ticks: 1, pressed: true }]] },
      { name: 'three notches at once', act: wheel(-300), events: [['dialRotate', { ticks: 3, pressed: false }]] },
      { name: 'a click on the knob', act: () => knob.click(), events: [['dialDown', {}], ['dialUp', {}]] },
      { name: 'a click on the strip', act: touch(50, 25, 0),
        events: [['touchTap', { tapPos: [50, 25], hold: false }]] },
      { name: 'a long touch on the strip', act: touch(150, 80, 700),
        events: [['touchTap', { tapPos: [150, 80], hold: true }]] },
      { name: 'the right arrow', act: keyboard('ArrowRight'), events: [['dialRotate', { ticks: 1, pressed: false }]] },
      { name: 'the down arrow', act: keyboard('ArrowDown'), events: [['dialRotate', { ticks: -1, pressed: false }]] },
      { name: 'Shift and the left arrow', act: keyboard('Shift+ArrowLeft'),
        events: [['dialRotate', { ticks: -1, pressed: true }]] },
      { name: 'Enter', act: keyboard('Enter'), events: [['dialDown', {}], ['dialUp', {}]] },
      { name: 'T', act: keyboard('t'), events: [['touchTap', { tapPos: [100, 50], hold: false }]] },
    ];
    const context = await dial(page, FIRST_DIAL).getAttribute('data-context');
    for (const { name, act, events } of ways) {
      const before = toPlugin().length;
      await act();
      await eventually(() => dialEvents(before).length >= events.length, `${name}: the events`);
      await sleep(200);
      const sent = dialEvents(before);
      assert.deepEqual(sent.map((message) => message.event), events.map(([event]) => event), name);
      for (const [i, [, fields]] of events.entries()) {
        const { payload } = sent[i];
        assert.equal(sent[i].context, context, name);
        assert.equal(payload.controller, 'Encoder', name);
        assert.deepEqual(payload.coordinates, { column: 0, row: 0 }, name);
        assert.equal(payload.settings.ipcam_url, cameraUrl, name);
        for (const [field, value] of Object.entries(fields)) assert.deepEqual(payload[field], value, `${name}: ${field}`);
      }
    }
    assert.deepEqual(page.errors || [], [], 'errors on the page');
  });

  test('an empty dial sends nothing when worked, and keys get no dial events', async () => {
    const before = toPlugin().length;
    await dial(page, FIRST_DIAL + 1).locator('.canvas').hover();
    await page.mouse.wheel(0, -100);
    await dial(page, FIRST_DIAL + 1).locator('.knob').click();
    await key(page, 0).hover();
    await page.mouse.wheel(0, -100);
    await sleep(500);
    assert.deepEqual(dialEvents(before), []);
  });

  // After the first key works: 1. tick span; 2. drag the key onto the first dial;
  // 3. Shift and a click on the last dial; 4. Ctrl+V.
  test('one camera across the whole strip: span, the key dragged onto the first dial, Shift and a click on the last, Ctrl+V', async () => {
    await key(page, 0).click();
    const frame = page.frameLocator('#inspector');
    await frame.locator('#span').check();
    await eventually(() => readTrace(traceFile).some((line) => line.peer === 'inspector' && line.direction === 'in' &&
      line.message.event === 'setSettings' && line.message.payload.span === '1'), 'the setting stored');
    const before = toPlugin().length;
    await key(page, 0).dragTo(dial(page, FIRST_DIAL).locator('.canvas'));
    await eventually(async () => (await dial(page, FIRST_DIAL).getAttribute('data-context')) !== '', 'the first dial');
    await dial(page, FIRST_DIAL + 3).locator('.knob').click({ modifiers: ['Shift'] });
    await page.keyboard.press('Control+v');
    const appeared = (column) => toPlugin().slice(before).filter((line) => line.message.event === 'willAppear' &&
      line.message.payload.controller === 'Encoder' && line.message.payload.coordinates.column === column);
    for (let column = 0; column < 4; ++column) {
      const [last] = (await eventually(() => appeared(column).length && appeared(column), `dial ${column + 1}`)).slice(-1);
      assert.equal(last.message.payload.settings.span, '1', `dial ${column + 1} spans`);
      assert.equal(last.message.payload.settings.ipcam_url, cameraUrl, `dial ${column + 1}`);
      await eventually(async () => ((await dial(page, FIRST_DIAL + column).locator('img.picture').getAttribute('src')) ||
        '').startsWith('data:image/jpeg;base64,'), `a camera picture on dial ${column + 1}`);
    }
    assert.equal(await key(page, 1).getAttribute('data-context'), '', 'nothing pasted on the keys');
  });
});
