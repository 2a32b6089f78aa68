// Find cameras and Add by address on the settings page, with the real plugin
// behind the deck and the project's test ONVIF camera, whose two profiles are
// real RTSP streams of different sizes. Everything here is on loopback: the
// search itself, whose probe must stay inside network namespaces, is not
// pressed in this file.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, rmSync } from 'node:fs';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import {
  eventually, inspector, isCameraPicture, key, keyImage, launchBrowser, openDeck, paths, Program, readTrace,
  startDeck, stopCleanly, tempFolder,
} from './harness.mjs';

const USER = 'admin';
const PASSWORD = 's3cr:t@pw';

// The camera's main and sub stream, and the ONVIF camera that offers them.
async function startOnvifCamera(stage) {
  stage.main = new Program(paths.rtspCamera, ['--width', '640', '--height', '480']);
  const mainPort = await stage.main.ready();
  stage.sub = new Program(paths.rtspCamera, ['--width', '160', '--height', '120']);
  const subPort = await stage.sub.ready();
  stage.onvif = new Program(paths.onvifCamera, ['--bind', '127.0.0.1', '--user', USER, '--password', PASSWORD,
    '--name', 'Garden', '--hardware', 'KC-1',
    '--profile', `main_0,mainStream,640,480,H264,rtsp://127.0.0.1:${mainPort}/cam`,
    '--profile', `sub_1,subStream,160,120,H264,rtsp://127.0.0.1:${subPort}/cam`]);
  stage.onvifPort = await stage.onvif.ready();
}

async function stopOnvifCamera(stage) {
  await stopCleanly(stage.onvif);
  await stopCleanly(stage.sub);
  await stopCleanly(stage.main);
}

describe('settings page: Add by address lists a camera\'s streams and makes a live key', { skip: Boolean(process.env.KEYCAM_FIND_CAMERAS_STAGE) }, () => {
  const stage = {};
  before(async () => {
    await startOnvifCamera(stage);
    stage.folder = tempFolder('keycam-settings-find-');
    stage.traceFile = join(stage.folder, 'trace.jsonl');
    stage.deck = await startDeck(['--trace', stage.traceFile]);
    stage.browser = await launchBrowser();
    stage.page = await openDeck(stage.browser, stage.deck.url);
  });
  after(async () => {
    await stage.browser?.close();
    await stopCleanly(stage.deck);
    await stopOnvifCamera(stage);
    if (stage.folder) rmSync(stage.folder, { recursive: true, force: true });
  });

  const trace = () => readTrace(stage.traceFile);
  const streamsAsked = () => trace().filter((line) => line.peer === 'inspector' && line.direction === 'in' &&
    line.message.event === 'sendToPlugin' && line.message.payload.camera_streams)
    .map((line) => line.message.payload.camera_streams.address);
  const choices = (frame) => frame.locator('#streams label').allInnerTexts();
  const checkedChoice = (frame) => frame.locator('#streams input:checked').evaluate((radio) => radio.nextSibling.textContent);

  test('the camera refuses without credentials; with them it lists Automatic and its streams, and Connect streams', async () => {
    const { page } = stage;
    await key(page, 0).click();
    await page.click('#place');
    const frame = await inspector(page);
    const address = `onvif://127.0.0.1:${stage.onvifPort}`;

    // What is not an address is refused on the page.
    await frame.locator('#add_by_address').click();
    for (const typed of ['', 'http://', 'cam era:80', 'rtsp://127.0.0.1/live']) {
      await frame.locator('#camera_address').fill(typed);
      await frame.locator('#add_camera').click();
      assert.equal(await frame.locator('#camera_address_message').innerText(),
        'Give the camera\'s address, such as 192.168.1.20 or 192.168.1.20:8080.', JSON.stringify(typed));
    }
    assert.deepEqual(streamsAsked(), []);

    await frame.locator('#camera_address').fill(`127.0.0.1:${stage.onvifPort}`);
    await frame.locator('#camera_address').press('Enter');
    // Camera URL gets the automatic address at once.
    assert.equal(await frame.locator('#ipcam_url').inputValue(), address);
    assert.ok(await frame.locator('#pending').isVisible());
    await eventually(async () => (await frame.locator('#streams_state').innerText()).includes(
      'did not list its streams: the camera refused the user or password'), 'the refusal in words');
    assert.match(await frame.locator('#streams_state').innerText(), /Type the camera's user and password above/);
    assert.deepEqual(await choices(frame), ['Automatic: the smallest that fills the key']);
    assert.equal(await frame.locator('#user').evaluate((input) => input === document.activeElement), true);

    await frame.locator('#user').fill(USER);
    await frame.locator('#password').fill(PASSWORD);
    await eventually(async () => (await choices(frame)).length === 3, 'the streams listed');
    assert.deepEqual(await choices(frame), ['Automatic: the smallest that fills the key',
      'mainStream · 640 × 480 · H.264', 'subStream · 160 × 120 · H.264']);
    assert.equal(await checkedChoice(frame), 'Automatic: the smallest that fills the key');
    assert.match(await frame.locator('#streams_state').innerText(), /^Streams of 127\.0\.0\.1:\d+; Connect applies/);
    // The credentials went out in the question only, percent-encoded as in any URL.
    assert.equal(streamsAsked().at(-1), `onvif://${USER}:s3cr:t%40pw@127.0.0.1:${stage.onvifPort}`);
    const answers = trace().filter((line) => line.peer === 'plugin' && line.direction === 'in' &&
      JSON.stringify(line.message).includes('camera_streams'));
    assert.ok(answers.length >= 2);
    for (const answer of answers) assert.ok(!JSON.stringify(answer.message).includes('s3cr'), 'no password back');

    // Choosing a stream fills Camera URL with its profile; Automatic takes it away again.
    await frame.locator('#streams label', { hasText: 'subStream' }).click();
    assert.equal(await frame.locator('#ipcam_url').inputValue(), `${address}?profile=sub_1`);
    await frame.locator('#streams label', { hasText: 'Automatic' }).click();
    assert.equal(await frame.locator('#ipcam_url').inputValue(), address);

    await frame.locator('#connect').click();
    await eventually(async () => isCameraPicture(await keyImage(page, 0)), 'a live key');
    const stored = trace().filter((line) => line.peer === 'inspector' && line.direction === 'in' &&
      line.message.event === 'setSettings').at(-1).message.payload.ipcam_url;
    assert.equal(stored, `onvif://${USER}:s3cr:t%40pw@127.0.0.1:${stage.onvifPort}`);
    // At zoom 1 a 72-pixel key is filled by the sub stream: the automatic choice.
    await eventually(async () => (await frame.locator('#detail').textContent()).startsWith('160 \u00D7 120'),
      'the sub stream on the stream line');
    assert.ok(!(await frame.locator('body').innerText()).includes(PASSWORD));
    assert.deepEqual(page.errors || [], []);
  });

  test('in German, what goes wrong is said in German', async () => {
    const deck = await startDeck(['--language', 'de']);
    try {
      const page = await openDeck(stage.browser, deck.url);
      await key(page, 0).click();
      await page.click('#place');
      const frame = await inspector(page);
      await eventually(async () => (await frame.locator('#connect').textContent()) === 'Verbinden', 'the German texts');
      await frame.locator('#add_by_address').click();
      const cases = [
        { typed: 'keine Adresse', message: 'Geben Sie die Adresse der Kamera an, etwa 192.168.1.20 oder 192.168.1.20:8080.' },
        { typed: `127.0.0.1:${stage.onvifPort}`, state: new RegExp(`^127\\.0\\.0\\.1:${stage.onvifPort} hat ihre Streams ` +
          'nicht genannt: die Kamera hat Benutzer oder Passwort abgelehnt Geben Sie oben Benutzer und Passwort') },
        // Nobody at the address.
        { typed: '127.0.0.1:1', state: /^127\.0\.0\.1:1 hat ihre Streams nicht genannt: keine ONVIF-Antwort von 127\.0\.0\.1:1; ONVIF ist/ },
      ];
      for (const { typed, message, state } of cases) {
        await frame.locator('#camera_address').fill(typed);
        await frame.locator('#camera_address').press('Enter');
        if (message) {
          assert.equal(await frame.locator('#camera_address_message').innerText(), message);
          continue;
        }
        await eventually(async () => state.test(await frame.locator('#streams_state').innerText()), `${typed}: ${state}`);
        assert.deepEqual(await choices(frame), ['Automatisch: der kleinste, der die Taste füllt']);
      }
    } finally {
      await stopCleanly(deck);
    }
  });
});

// Find cameras for real: the search's probe goes out only inside network
// namespaces that the test makes (the project's test_network: a deck
// namespace joined to one namespace per camera, its default route leading to
// the first camera only). The deck, the plugin and Chromium run in the deck's
// namespace: this file runs itself again there, told the cameras' places.
const IP = '/usr/sbin/ip';
const inNetwork = process.env.KEYCAM_FIND_CAMERAS_STAGE;
const canMakeNetworks = typeof process.getuid === 'function' && process.getuid() === 0 && existsSync(IP);
const CAMERA_NAMES = ['Garden', 'Door'];

function inNamespace(namespace, program, args) {
  return new Program(IP, ['netns', 'exec', namespace, program, ...args]);
}

if (!inNetwork) {
  describe('settings page: Find cameras inside network namespaces', { skip: !canMakeNetworks && 'needs root and ip' }, () => {
    const programs = [];
    let network;
    after(async () => {
      for (const program of programs.reverse()) await stopCleanly(program);
      // Its end removes the namespaces, with their veth pairs.
      await stopCleanly(network);
    });

    test('a new user finds both cameras and has a live key in at most 4 actions after Find cameras', async () => {
      network = new Program(paths.testNetwork, ['--cameras', String(CAMERA_NAMES.length)]);
      const places = JSON.parse(await network.ready());
      const cameras = [];
      for (const [i, place] of places.cameras.entries()) {
        const streams = [];
        for (const [width, height] of [[640, 480], [160, 120]]) {
          const stream = inNamespace(place.namespace, paths.rtspCamera,
            ['--address', place.ip, '--width', String(width), '--height', String(height)]);
          programs.push(stream);
          streams.push(await stream.ready());
        }
        const onvif = inNamespace(place.namespace, paths.onvifCamera, ['--bind', place.ip,
          '--user', USER, '--password', PASSWORD, '--discovery', 'camera', '--name', CAMERA_NAMES[i],
          '--hardware', `KC-${i}`, '--endpoint', `urn:uuid:6b1a1e10-0000-4000-8000-00000000000${i}`,
          // The camera names its streams with a host of no use outside it, as cameras do.
          '--profile', `main_0,mainStream,640,480,H264,rtsp://0.0.0.0:${streams[0]}/cam`,
          '--profile', `sub_1,subStream,160,120,H264,rtsp://0.0.0.0:${streams[1]}/cam`]);
        programs.push(onvif);
        cameras.push({ name: CAMERA_NAMES[i], hardware: `KC-${i}`, address: `onvif://${place.ip}:${await onvif.ready()}` });
      }
      // A run of its own, not a part of this one: node's runner would skip it.
      const { NODE_TEST_CONTEXT, ...environment } = process.env;
      const run = new Program(IP, ['netns', 'exec', places.deck, process.execPath, '--test', '--test-reporter=spec',
        fileURLToPath(import.meta.url)], { env: { ...environment, KEYCAM_FIND_CAMERAS_STAGE: JSON.stringify(cameras) } });
      programs.push(run);
      const { code } = await run.exited;
      assert.equal(code, 0, run.output);
      assert.match(run.output, /ℹ pass 1\n/, run.output);
      console.log(run.output.split('\n').filter((line) => line.startsWith('actions after Find cameras')).join('\n'));
    });
  });
} else {
  describe('settings page: Find cameras, in the deck\'s namespace', () => {
    const cameras = JSON.parse(inNetwork);
    const stage = {};
    before(async () => {
      stage.deck = await startDeck();
      stage.browser = await launchBrowser();
      stage.page = await openDeck(stage.browser, stage.deck.url);
    });
    after(async () => {
      await stage.browser?.close();
      await stopCleanly(stage.deck);
    });

    test('both cameras listed as they answer; the chosen one streams after user, password and Connect', async () => {
      const { page } = stage;
      await key(page, 0).click();
      await page.click('#place');
      const frame = await inspector(page);
      await frame.locator('#finder_state').evaluate((element) => {
        window.states = [];
        new MutationObserver(() => window.states.push(element.textContent))
          .observe(element, { childList: true, characterData: true, subtree: true });
      });
      // What the user does after Find cameras, one action each.
      const actions = [];
      const act = async (what, action) => {
        actions.push(what);
        await action();
      };

      await frame.locator('#find_cameras').click();
      await eventually(async () => (await frame.locator('#finder_state').textContent()) === '2 found. Choose one.',
        'the search ended with both cameras');
      const states = await frame.locator('#finder_state').evaluate(() => window.states);
      assert.match(states[0], /^Searching… [01] found$/, JSON.stringify(states));
      const listed = await frame.locator('#found button.camera').evaluateAll((buttons) => buttons.map((button) => ({
        name: button.querySelector('.camera-name').textContent, more: button.querySelector('.camera-more').textContent,
      })));
      assert.deepEqual(listed.sort((a, b) => a.name.localeCompare(b.name)), cameras.map((camera) => ({
        name: camera.name, more: `${camera.hardware} · ${camera.address.slice('onvif://'.length)}`,
      })).sort((a, b) => a.name.localeCompare(b.name)));

      // The camera behind the interface that the default route does not take.
      const door = cameras.find((camera) => camera.name === 'Door');
      await act('choose the camera', () => frame.locator('#found button.camera', { hasText: 'Door' }).click());
      assert.equal(await frame.locator('#ipcam_url').inputValue(), door.address);
      await act('type the user', () => frame.locator('#user').fill(USER));
      await act('type the password', () => frame.locator('#password').fill(PASSWORD));
      await act('press Connect', () => frame.locator('#connect').click());
      await eventually(async () => isCameraPicture(await keyImage(page, 0)), 'a live key');
      assert.ok(actions.length <= 4, actions.join(', '));
      // Automatic: the sub stream fills a 72-pixel key.
      await eventually(async () => (await frame.locator('#detail').textContent()).startsWith('160 \u00D7 120'),
        'the sub stream on the stream line');
      // The streams arrive for the page to offer, too.
      await eventually(async () => (await frame.locator('#streams label').count()) === 3, 'the streams listed');
      assert.deepEqual(page.errors || [], []);
      console.log(`actions after Find cameras: ${actions.length} (${actions.join(', ')})`);
    });
  });
}
