// The settings page with the real plugin behind the deck: numbers that apply
// when the user is done typing, the German decimal comma, and the status line
// where it is seen while a camera is lost.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import {
  eventually, inspector, isCameraPicture, key, keyImage, launchBrowser, openDeck, readTrace, sleep, startCamera,
  startDeck, startStage, stopCleanly, stopStage, tempFolder,
} from './harness.mjs';
import { join } from 'node:path';
import { rmSync } from 'node:fs';

// Longer than the page waits after the last keystroke before it applies.
const AFTER_THE_PAUSE_MS = 1500;

const inspectorSaid = (traceFile, event) => readTrace(traceFile)
  .filter((line) => line.peer === 'inspector' && line.direction === 'in' && line.message.event === event);

describe('settings page: a typed number applies when the typing is done', () => {
  const stage = {};
  before(() => startStage(stage, 'keycam-settings-typing-', (camera) => ['--camera', camera.url]));
  after(() => stopStage(stage));

  const sent = () => inspectorSaid(stage.traceFile, 'sendToPlugin').map((line) => line.message.payload);

  test('on Enter, on leaving the field or after a pause, never half-typed; a refused value keeps the one in force',
    async () => {
      const { page } = stage;
      await key(page, 0).click();
      const frame = await inspector(page);
      const input = frame.locator('#pictures_per_second');
      await eventually(async () => /^\d+ \u00D7 \d+/.test(await frame.locator('#detail').textContent()),
        'the stream line');
      const cases = [
        { typed: '5', end: 'Enter', applied: '5' },
        // The case: "100" must not leave a cap of 10 behind.
        { typed: '100', end: 'Enter', applied: '5', refused: /from 1 to 60.*100 was not applied/ },
        { typed: '12', end: 'leave', applied: '12' },
        { typed: '30', end: 'pause', applied: '30' },
        { typed: '0', end: 'leave', applied: '30', refused: /0 was not applied/ },
        { typed: '', end: 'pause', applied: '' },
      ];
      for (const { typed, end, applied, refused } of cases) {
        const what = `${JSON.stringify(typed)} then ${end}`;
        const before = sent().length;
        await input.focus();
        await input.press('Control+A');
        if (typed) await input.pressSequentially(typed, { delay: 40 });
        else await input.press('Backspace');
        if (end === 'Enter') await input.press('Enter');
        if (end === 'leave') await frame.locator('#exec_para_text').focus();
        if (refused) {
          await eventually(() => frame.locator('#pictures_per_second_message').isVisible(), `the message for ${what}`);
          assert.match(await frame.locator('#pictures_per_second_message').innerText(), refused, what);
          await sleep(AFTER_THE_PAUSE_MS);
          assert.deepEqual(sent().slice(before), [], `nothing sent for ${what}`);
        } else {
          await eventually(() => sent().length > before, `${what} sent`);
          await sleep(AFTER_THE_PAUSE_MS);
          // Once, whole, and Enter is not Connect.
          assert.deepEqual(sent().slice(before), [{ pictures_per_second: applied }], what);
          assert.ok(await frame.locator('#pictures_per_second_message').isHidden(), what);
        }
        assert.equal(inspectorSaid(stage.traceFile, 'setSettings').at(-1).message.payload.pictures_per_second, applied,
          `${what}: the stored cap`);
        // Left, a refused field shows the value in force again.
        if (end === 'leave') assert.equal(await input.inputValue(), applied, what);
        const capNote = ` \u00B7 at most ${applied} a second on this key`;
        await eventually(async () => (await frame.locator('#detail').textContent()).endsWith(capNote) === (applied !== ''),
          `the stream line with the cap in force after ${what}`);
      }
    });
});

describe('settings page in German: the decimal comma', () => {
  let deck;
  let browser;
  let folder;
  let traceFile;

  before(async () => {
    folder = tempFolder('keycam-settings-comma-');
    traceFile = join(folder, 'trace.jsonl');
    deck = await startDeck(['--language', 'de', '--camera', 'http://127.0.0.1:1/unused', '--trace', traceFile]);
    browser = await launchBrowser();
  });

  after(async () => {
    await browser?.close();
    await stopCleanly(deck);
    if (folder) rmSync(folder, { recursive: true, force: true });
  });

  test('a zoom typed with a comma is applied, stored with a point for the plugin, and shown with a comma', async () => {
    const page = await openDeck(browser, deck.url);
    await key(page, 0).click();
    let frame = await inspector(page);
    await eventually(async () => (await frame.locator('#connect').textContent()) === 'Verbinden', 'the German texts');
    const zoom = frame.locator('#zoom');
    const cases = [
      { typed: '2,5', stored: '2.5', shown: '2,5' },
      { typed: '3.25', stored: '3.25', shown: '3,25' },
      { typed: '1,125', refused: 'Zoom nimmt Zahlen von 1 bis 10, etwa 2,5; 1,125 wurde nicht übernommen.' },
      { typed: '10', stored: '10', shown: '10' },
    ];
    let inForce = '1';
    for (const { typed, stored, shown, refused } of cases) {
      await zoom.fill(typed);
      await zoom.press('Enter');
      if (refused) {
        assert.equal(await frame.locator('#zoom_message').innerText(), refused);
        await key(page, 1).click();
        await key(page, 0).click();
        frame = await inspector(page);
        await eventually(async () => (await frame.locator('#zoom').inputValue()) === inForce, `${inForce} kept`);
        continue;
      }
      await eventually(() => inspectorSaid(traceFile, 'setSettings').at(-1)?.message.payload.zoom === stored,
        `${typed} stored as ${stored}`);
      assert.deepEqual(inspectorSaid(traceFile, 'sendToPlugin').at(-1).message.payload, { zoom: stored });
      assert.ok(await frame.locator('#zoom_message').isHidden(), typed);
      // The page opened again shows the stored zoom the German way.
      await key(page, 1).click();
      await key(page, 0).click();
      frame = await inspector(page);
      await eventually(async () => (await frame.locator('#zoom').inputValue()) === shown, `${stored} shown as ${shown}`);
      inForce = shown;
    }
  });
});

describe('settings page at 1280 × 800: the status beside the address, and a lost camera', () => {
  for (const device of ['standard', 'xl']) {
    test(`on the ${device} deck the status and its countdown are in view, and say what the number counts`, async () => {
      let camera;
      let deck;
      let browser;
      try {
        camera = await startCamera();
        deck = await startDeck(['--device', device, '--camera', camera.url]);
        browser = await launchBrowser();
        const page = await openDeck(browser, deck.url);
        await page.setViewportSize({ width: 1280, height: 800 });
        await key(page, 0).click();
        const frame = await inspector(page);
        await eventually(async () => (await frame.locator('#status_text').textContent()).startsWith('Streaming'),
          'streaming');
        await eventually(() => frame.locator('#preview_row').isVisible(), 'the live preview');

        const inView = async (what) => {
          const [url, status, detail, zoom] = await Promise.all(['#ipcam_url', '#status', '#detail', '#zoom']
            .map((id) => frame.locator(id).boundingBox()));
          assert.ok(status.y > url.y && detail.y + detail.height <= zoom.y, `${what}: between the address and the zoom`);
          assert.ok(detail.y + detail.height <= 800, `${what}: the detail line ends at ${detail.y + detail.height}`);
          assert.equal(await page.evaluate(() => window.scrollY), 0, `${what}: seen without scrolling`);
        };
        await inView('streaming');

        // The camera goes away: the countdown's line says its number is the attempts left.
        await camera.stop();
        await eventually(async () => /^Waiting to reconnect · attempts left: \d+$/
          .test(await frame.locator('#status_text').textContent()), 'the countdown in words');
        await eventually(async () => / · next try in \d+ s$/.test(await frame.locator('#detail').textContent()),
          'when the next try comes');
        await inView('the camera lost');
        // The same camera lost: its last picture stays on the page, marked old,
        // while the key shows the warning picture once a try has failed.
        assert.ok(await frame.locator('#preview_old').isVisible(), 'the old picture marked');
        await eventually(async () => !isCameraPicture(await keyImage(page, 0)), 'the warning picture on the key');
        assert.deepEqual(page.errors || [], []);
      } finally {
        await browser?.close();
        await stopCleanly(deck);
        await stopCleanly(camera);
      }
    });
  }
});
