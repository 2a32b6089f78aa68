// The deck page and the deck program in headless Chromium: live keys, a click
// that only selects, key presses reaching the plugin, the focus kept through
// Place and Remove, removal, and the deck's refusal of other web sites. With
// KEYCAM_UPDATE_SCREENSHOT=1 it also writes the README's picture.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { request } from 'node:http';
import { existsSync, mkdirSync, rmSync } from 'node:fs';
import { dirname, join } from 'node:path';
import {
  eventually, germanDeck, inspector, isCameraPicture, key, keyImage, launchBrowser, openDeck, paths, readTrace, sleep,
  startCamera, startDeck, startStage, stopCleanly, stopStage,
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
  const keyEvents = (from) => toPlugin().slice(from).filter((line) => ['keyDown', 'keyUp'].includes(line.message.event));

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

  test('Press key is named, and can be used only while a key with an action is selected; keys stay buttons', async () => {
    await page.reload();
    await eventually(async () => (await key(page, 0).getAttribute('data-context')) !== '', 'the keys drawn again');
    const pressButton = page.getByRole('button', { name: 'Press key' });
    const cases = [
      { name: 'nothing selected', select: null, disabled: true },
      { name: 'an empty key selected', select: 1, disabled: true },
      { name: 'a key with an action selected', select: 0, disabled: false },
    ];
    for (const { name, select, disabled } of cases) {
      if (select !== null) await key(page, select).click();
      assert.equal(await pressButton.isDisabled(), disabled, name);
      if (select !== null) {
        const selected = page.getByRole('button', { name: `Key ${select + 1}`, exact: true });
        assert.equal(await selected.getAttribute('aria-current'), 'true', name);
      }
    }
    const help = await pressButton.getAttribute('aria-describedby');
    assert.match(await page.locator(`#${help}`).textContent(), /only a key with an action can be pressed/);
  });

  // Every way of working a key, each ending in exactly one press of key 1,
  // whose release opens the file configured below. A way that must not press
  // is followed by a click on Press key: the page's messages reach the deck in
  // order, so a press of its own would show up before that one.
  test('a click or Enter only selects a key; Press key, Space on a focused key, and Enter or Space on Press key press it once', async () => {
    const marker = join(folder, 'released');
    await key(page, 0).click();
    const frame = await inspector(page);
    await frame.locator('#exec_file_text').fill('/usr/bin/touch');
    await frame.locator('#exec_para_text').fill(marker);
    const context = await key(page, 0).getAttribute('data-context');
    const keyboardOn = (selector, name) => async () => {
      await page.focus(selector);
      await page.keyboard.press(name);
    };
    const ways = [
      { name: 'a click on the selected key', presses: false, act: () => key(page, 0).click() },
      { name: 'a click on another key, then on the key', presses: false,
        act: async () => { await key(page, 1).click(); await key(page, 0).click(); } },
      { name: 'a long click on the key', presses: false, act: async () => {
        await key(page, 0).hover();
        await page.mouse.down();
        await sleep(300);
        await page.mouse.up();
      } },
      { name: 'a click on Press key', presses: true, act: () => page.click('#press') },
      { name: 'Enter on the focused key', presses: false, act: keyboardOn('.key[data-index="0"]', 'Enter') },
      { name: 'Space on the focused key', presses: true, act: keyboardOn('.key[data-index="0"]', ' ') },
      { name: 'Enter on Press key', presses: true, act: keyboardOn('#press', 'Enter') },
      { name: 'Space on Press key', presses: true, act: keyboardOn('#press', ' ') },
    ];
    for (const { name, presses, act } of ways) {
      rmSync(marker, { force: true });
      const before = toPlugin().length;
      await act();
      if (!presses) {
        assert.match(await key(page, 0).getAttribute('class'), /selected/, name);
        const settings = await inspector(page);
        await eventually(async () => (await settings.locator('#exec_para_text').inputValue()) === marker,
          `${name}: the key's settings open`);
        assert.ok(!existsSync(marker), `${name}: the file was opened`);
        await page.click('#press');
      }
      await eventually(() => existsSync(marker), `${name}: the file opened on release`);
      const pressed = keyEvents(before);
      assert.deepEqual(pressed.map((line) => [line.message.event, line.message.context]),
        [['keyDown', context], ['keyUp', context]], name);
      for (const { message } of pressed) {
        assert.deepEqual(message.payload.coordinates, { column: 0, row: 0 }, name);
        assert.equal(message.payload.settings.exec_file_text, '/usr/bin/touch', name);
      }
    }
  });

  test('a key stays down while held, and a key held from the keyboard is let go when the focus leaves', async () => {
    const marker = join(folder, 'released');
    const holds = [
      // The focus moves from the key to the button as the pointer goes down.
      { name: 'the pointer on Press key', hold: async () => {
        await key(page, 0).focus();
        await page.locator('#press').hover();
        await page.mouse.down();
      }, letGo: () => page.mouse.up() },
      { name: 'Space on the key, then Tab', hold: async () => {
        await key(page, 0).focus();
        await page.keyboard.down(' ');
      }, letGo: async () => {
        await page.keyboard.press('Tab');
        await page.keyboard.up(' ');
      } },
      { name: 'Space on Press key, then Tab', hold: async () => {
        await page.focus('#press');
        await page.keyboard.down(' ');
      }, letGo: async () => {
        await page.keyboard.press('Tab');
        await page.keyboard.up(' ');
      } },
    ];
    await key(page, 0).click();
    for (const { name, hold, letGo } of holds) {
      rmSync(marker, { force: true });
      const before = toPlugin().length;
      await hold();
      await eventually(() => keyEvents(before).length > 0, `${name}: keyDown`);
      await sleep(300);
      assert.deepEqual(keyEvents(before).map((line) => line.message.event), ['keyDown'], `${name}: still down`);
      assert.match(await key(page, 0).getAttribute('class'), /pressed/, name);
      assert.ok(!existsSync(marker), `${name}: the file opened before the release`);
      await letGo();
      await eventually(() => existsSync(marker), `${name}: the file opened on release`);
      assert.deepEqual(keyEvents(before).map((line) => line.message.event), ['keyDown', 'keyUp'], name);
      assert.doesNotMatch(await key(page, 0).getAttribute('class'), /pressed/, name);
    }
  });

  test('the arrow keys move between keys, and Enter selects the key without pressing it', async () => {
    await key(page, 0).click();
    const before = toPlugin().length;
    const moves = [
      { arrow: 'ArrowRight', index: 1 },
      { arrow: 'ArrowDown', index: 6 },
      { arrow: 'ArrowLeft', index: 5 },
      { arrow: 'ArrowUp', index: 0 },
      { arrow: 'ArrowUp', index: 0 },
      { arrow: 'ArrowLeft', index: 0 },
      { arrow: 'ArrowDown', index: 5 },
    ];
    for (const { arrow, index } of moves) {
      await page.keyboard.press(arrow);
      assert.equal(await page.evaluate(() => document.activeElement.dataset.index), String(index), arrow);
    }
    assert.match(await key(page, 0).getAttribute('class'), /selected/, 'moving the focus keeps the selection');
    await page.keyboard.press('Enter');
    assert.match(await key(page, 5).getAttribute('class'), /selected/, 'Enter selects the focused key');
    await sleep(300);
    assert.deepEqual(keyEvents(before), [], 'no key was pressed');
  });

  test('Place and Remove give the focus back to their key, visibly, from the mouse and from the keyboard', async () => {
    const events = (from) => toPlugin().slice(from).map((line) => line.message.event);
    const tabTo = async (id) => {
      for (let i = 0; i < 30; ++i) {
        if (await page.evaluate(() => document.activeElement.id) === id) return;
        await page.keyboard.press('Tab');
      }
      throw new Error(`Tab never reached #${id}`);
    };
    const focus = () => page.evaluate(() => ({
      index: document.activeElement.dataset.index,
      outline: getComputedStyle(document.activeElement).outlineStyle,
    }));
    const ways = [
      { name: 'mouse', select: () => key(page, 3).click(), use: (id) => page.click(`#${id}`) },
      // The key is focused by the step before, as a keyboard user leaves it.
      { name: 'keyboard', select: async () => {
        await key(page, 3).focus();
        await page.keyboard.press('Enter');
      }, use: async (id) => {
        await tabTo(id);
        await page.keyboard.press('Enter');
      } },
    ];
    for (const { name, select, use } of ways) {
      const before = toPlugin().length;
      await select();
      assert.match(await key(page, 3).getAttribute('class'), /selected/, name);
      await use('place');
      const placed = await eventually(() => key(page, 3).getAttribute('data-context'), `${name}: the action placed`);
      assert.deepEqual(await focus(), { index: '3', outline: 'solid' }, `${name}: the focus after Place`);
      await inspector(page);
      await eventually(() => toPlugin().slice(before).some((line) =>
        line.message.event === 'propertyInspectorDidAppear' && line.message.context === placed),
      `${name}: propertyInspectorDidAppear`);
      const appeared = toPlugin().slice(before).find((line) => line.message.event === 'propertyInspectorDidAppear');
      assert.equal(appeared.message.action, 'dev.keycam.camera.action');
      assert.equal(typeof appeared.message.device, 'string');

      await use('remove');
      await eventually(async () => (await key(page, 3).getAttribute('data-context')) === '', `${name}: removed`);
      assert.deepEqual(await focus(), { index: '3', outline: 'solid' }, `${name}: the focus after Remove`);
      assert.ok(events(before).includes('willDisappear'), name);
    }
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
describe('deck page: one camera across a block of keys', () => {
  let page;
  let traceFile;
  const stage = {};
  const toPlugin = () => readTrace(traceFile).filter((line) => line.peer === 'plugin' && line.direction === 'out');
  const appeared = (index) => toPlugin().filter((line) => line.message.event === 'willAppear' &&
    line.message.payload.coordinates.column === index % 5 && line.message.payload.coordinates.row === Math.floor(index / 5));

  before(async () => {
    await startStage(stage, 'keycam-deck-block-', (cam) => ['--camera', cam.url]);
    ({ traceFile, page } = stage);
  });

  after(() => stopStage(stage));

  test('the first key ticked, copied and pasted over a 3 × 2 block: four actions, every key live', async () => {
    await eventually(async () => isCameraPicture(await keyImage(page, 0)), 'the first key works');
    await key(page, 0).click();
    const frame = await inspector(page);
    const url = await frame.locator('#ipcam_url').inputValue();

    // 1: tick the setting; 2: Copy key; 3: Shift and a click on the block's far corner; 4: Ctrl+V.
    await frame.locator('#span').check();
    await eventually(() => readTrace(traceFile).some((line) => line.peer === 'inspector' && line.direction === 'in' &&
      line.message.event === 'setSettings' && line.message.payload.span === '1'), 'the setting stored');
    await page.click('#copy');
    await key(page, 7).click({ modifiers: ['Shift'] });
    await page.keyboard.press('Control+v');

    const block = [0, 1, 2, 5, 6, 7];
    for (const index of block.slice(1)) {
      await eventually(() => appeared(index).length > 0, `key ${index + 1} pasted`);
      const { settings } = appeared(index).at(-1).message.payload;
      assert.equal(settings.span, '1', `key ${index + 1} spans`);
      assert.equal(settings.ipcam_url, url, `key ${index + 1} shows the camera`);
    }
    assert.equal(appeared(0).length, 1, 'the copied key itself stays as it was');
    for (const index of block) {
      await eventually(async () => isCameraPicture(await keyImage(page, index)), `a camera picture on key ${index + 1}`);
    }
    // Outside the block nothing was pasted.
    assert.equal(await key(page, 3).getAttribute('data-context'), '');

    // Ctrl+C and Ctrl+V on a focused key do the same.
    await key(page, 5).click();
    await page.keyboard.press('Control+c');
    await key(page, 10).click();
    await page.keyboard.press('Control+v');
    await eventually(() => appeared(10).length > 0, 'key 11 pasted from the keyboard');
    assert.equal(appeared(10).at(-1).message.payload.settings.span, '1');
  });
});

// The keyboard on the grid: one Tab stop with the arrows inside, paste where
// the focus is, Shift and the arrows for a block, and a question before a
// camera of a key's own is pasted over. Key 1 streams the demo camera; key 2
// has a camera of its own that nobody answers at.
describe('deck page: the keyboard', () => {
  let page;
  let traceFile;
  let cameraUrl;
  const stage = {};
  const toPlugin = () => readTrace(traceFile).filter((line) => line.peer === 'plugin' && line.direction === 'out');
  const appearedAt = (from) => toPlugin().slice(from).filter((line) => line.message.event === 'willAppear')
    .map((line) => line.message.payload.coordinates.row * 5 + line.message.payload.coordinates.column);
  const focused = () => page.evaluate(() => document.activeElement.dataset.index ?? document.activeElement.id);

  before(async () => {
    await startStage(stage, 'keycam-deck-keyboard-', (cam) => ['--camera', cam.url, '--camera', 'http://127.0.0.1:1/own']);
    ({ traceFile, page } = stage);
    cameraUrl = stage.camera.url;
  });

  after(() => stopStage(stage));

  test('the grid is one Tab stop: the arrows move inside it, Tab leaves it and Shift+Tab comes back to the same key', async () => {
    assert.equal(await page.locator('.key[tabindex="0"]').count(), 1, 'Tab stops in the grid');
    await key(page, 0).click();
    for (const arrow of ['ArrowRight', 'ArrowRight', 'ArrowDown']) await page.keyboard.press(arrow);
    assert.equal(await focused(), '7');
    await page.keyboard.press('Tab');
    assert.equal(await page.evaluate(() => document.activeElement.classList.contains('key')), false, 'Tab left the grid');
    await page.keyboard.press('Shift+Tab');
    assert.equal(await focused(), '7', 'Shift+Tab came back to the key last focused');

    // From a selected key to its settings page's camera address.
    await key(page, 0).click();
    await inspector(page);
    let tabs = 0;
    const atAddress = () => page.frameLocator('#inspector').locator('#ipcam_url')
      .evaluate((input) => input.ownerDocument.activeElement === input && document.activeElement !== null);
    while (!(await page.evaluate(() => document.activeElement.id === 'inspector') && await atAddress())) {
      assert.ok(++tabs <= 12, 'Tab never reached the camera address');
      await page.keyboard.press('Tab');
    }
    assert.ok(tabs <= 6, `${tabs} Tabs from the key to the camera address`);
  });

  test('Ctrl+V pastes onto the focused key, or onto the block that Shift and the arrows marked', async () => {
    await key(page, 0).click();
    await page.keyboard.press('Control+c');
    const ways = [
      { name: 'the focus moved away from the selected key', start: 0, arrows: ['ArrowDown'], block: [], pasted: [5] },
      { name: 'a block marked with Shift and the arrows', start: 10,
        arrows: ['Shift+ArrowRight', 'Shift+ArrowRight', 'Shift+ArrowUp', 'Shift+ArrowDown'],
        block: [10, 11, 12], pasted: [10, 11, 12] },
    ];
    for (const { name, start, arrows, block, pasted } of ways) {
      if (start !== 0) await key(page, start).click();
      for (const arrow of arrows) await page.keyboard.press(arrow);
      const marked = await page.locator('.key.in-range').evaluateAll((keys) => keys.map((k) => Number(k.dataset.index)));
      if (block.length) assert.deepEqual(marked, block, `${name}: the block marked`);
      const before = toPlugin().length;
      await page.keyboard.press('Control+v');
      await eventually(() => appearedAt(before).length === pasted.length, `${name}: pasted`);
      assert.deepEqual(appearedAt(before).sort((a, b) => a - b), pasted, name);
      for (const index of pasted) {
        const settings = toPlugin().slice(before).find((line) => line.message.event === 'willAppear' &&
          line.message.payload.coordinates.row * 5 + line.message.payload.coordinates.column === index)
          .message.payload.settings;
        assert.equal(settings.ipcam_url, cameraUrl, `${name}: key ${index + 1} shows the copied camera`);
      }
    }
  });

  test('pasting over a key with a camera of its own asks first, and pastes only if the user agrees', async () => {
    await key(page, 0).click();
    await page.keyboard.press('Control+c');
    const ownContext = await key(page, 1).getAttribute('data-context');
    const answers = [
      { name: 'declined', asks: true, accept: false, pasted: false },
      { name: 'agreed', asks: true, accept: true, pasted: true },
      // Now key 2 shows the copied camera: pasting it again replaces nothing of its own.
      { name: 'the same camera again', asks: false, accept: false, pasted: true },
    ];
    for (const { name, asks, accept, pasted } of answers) {
      let asked = '';
      const answer = async (dialog) => {
        asked = dialog.message();
        await (accept ? dialog.accept() : dialog.dismiss());
      };
      page.once('dialog', answer);
      const before = toPlugin().length;
      await key(page, 0).focus();
      await page.keyboard.press('ArrowRight');
      await page.keyboard.press('Control+v');
      if (pasted) await eventually(() => appearedAt(before).includes(1), `${name}: pasted`);
      else await sleep(500);
      page.off('dialog', answer);
      assert.equal(asked !== '', asks, `${name}: asked "${asked}"`);
      if (asks) assert.match(asked, /of their own: Key 2\. Paste over them\?$/, name);
      assert.equal(appearedAt(before).includes(1), pasted, name);
      // The plugin hears of the pasted key before the deck page shows it.
      const context = () => key(page, 1).getAttribute('data-context');
      if (pasted) await eventually(async () => (await context()) !== ownContext, `${name}: the pasted key shown`);
      else assert.equal(await context(), ownContext, name);
    }
  });
});

describe('deck page in the host\'s language', () => {
  const german = germanDeck();

  test('with --language de every word of the deck page is German', async () => {
    const page = await openDeck(german.browser, german.deck.url);
    await eventually(async () => (await page.locator('#plugin-state').getAttribute('data-state')) === 'connected',
      'the plugin connected');
    await key(page, 1).click();
    assert.equal(await page.locator('#place').textContent(), 'Kamera auf die Taste legen');
    await key(page, 0).click();
    await inspector(page);
    const shown = await page.evaluate(() => ({
      lang: document.documentElement.lang,
      marked: [...document.querySelectorAll('[data-text]')].map((element) =>
        [element.dataset.text, element.textContent.replace(/\s+/g, ' ').trim()]),
      frameTitle: document.getElementById('inspector').title,
      heading: document.getElementById('inspector-title').textContent,
      state: document.getElementById('plugin-state').textContent,
      keyName: document.querySelector('.key[data-index="0"]').getAttribute('aria-label'),
      emptyKey: document.querySelector('.key[data-index="1"]').title,
      german: DECK_TEXTS.de,
      english: DECK_TEXTS.en,
    }));
    assert.equal(shown.lang, 'de');
    assert.deepEqual(Object.keys(shown.german).sort(), Object.keys(shown.english).sort(), 'every word has its German form');
    for (const [name, text] of Object.entries(shown.german)) assert.notEqual(text, shown.english[name], name);
    assert.ok(shown.marked.length >= 8, `only ${shown.marked.length} marked words`);
    for (const [name, text] of shown.marked) assert.equal(text, shown.german[name], name);
    assert.equal(shown.frameTitle, shown.german.settings_frame);
    assert.equal(shown.heading, 'Einstellungen: Kamera, Taste 1');
    assert.match(shown.state, /^Plugin .+ verbunden$/);
    assert.equal(shown.keyName, 'Taste 1');
    assert.equal(shown.emptyKey, 'Leere Taste');
    assert.deepEqual(page.errors || [], [], 'errors on the page');
  });
});

describe('deck picture', { skip: process.env.KEYCAM_UPDATE_SCREENSHOT !== '1' }, () => {
  test('the screenshot shows one camera across a 3 × 2 block and a settings page with its preview and status', async () => {
    const camera = await startCamera();
    const deck = await startDeck(['--camera', camera.url]);
    const browser = await launchBrowser();
    try {
      const page = await openDeck(browser, deck.url);
      await key(page, 0).click();
      let frame = await inspector(page);
      await eventually(async () => (await frame.locator('#status').textContent()).startsWith('Streaming'),
        'a streaming status line');
      // The README's four actions.
      await frame.locator('#span').check();
      await sleep(300);
      await page.click('#copy');
      await key(page, 7).click({ modifiers: ['Shift'] });
      await page.keyboard.press('Control+v');
      // The middle key of the second row: its cell outlined, the others' cells named by their place.
      await key(page, 6).click();
      frame = await inspector(page);
      await eventually(async () => (await frame.locator('#status').textContent()).startsWith('Streaming'),
        'a streaming status line on the pasted key');
      for (const index of [0, 1, 2, 5, 6, 7]) {
        await eventually(async () => isCameraPicture(await keyImage(page, index)), `a picture on key ${index + 1}`);
      }
      mkdirSync(dirname(paths.screenshot), { recursive: true });
      await eventually(async () => (await frame.locator('#detail').textContent()).includes('\u00D7'), 'the stream line');
      await eventually(() => frame.locator('#preview_row').isVisible(), 'the preview');
      await page.setViewportSize({ width: 1120, height: 1000 });
      // A preview or two more, drawn with every key of the block known.
      await new Promise((resolve) => setTimeout(resolve, 1500));
      const bottom = await page.locator('#inspector').evaluate((element) => element.getBoundingClientRect().bottom);
      await page.screenshot({ path: paths.screenshot, clip: { x: 0, y: 0, width: 1000, height: Math.ceil(bottom) + 16 } });
    } finally {
      await browser.close();
      await stopCleanly(deck);
      await stopCleanly(camera);
    }
  });
});
