// What the browser tests share: the built programs (deck, plugin folder, demo
// camera) started for real on 127.0.0.1, and Debian's Chromium driven by
// playwright-core. Every wait has a generous bound so that a fault fails the
// test instead of hanging it.
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { after, before } from 'node:test';
import { chromium } from 'playwright-core';

export const HANG_GUARD_MS = 60_000;

export function required(name) {
  const value = process.env[name];
  if (!value) throw new Error(`${name} is not set: run the test through ctest in the plain build`);
  return value;
}

export const paths = {
  get bundle() { return required('KEYCAM_BUNDLE_DIR'); },
  get deck() { return required('KEYCAM_DECK'); },
  get camera() { return required('KEYCAM_DEMO_CAMERA'); },
  get onvifCamera() { return required('KEYCAM_ONVIF_CAMERA'); },
  get rtspCamera() { return required('KEYCAM_RTSP_CAMERA'); },
  get testNetwork() { return required('KEYCAM_TEST_NETWORK'); },
  get screenshot() { return process.env.KEYCAM_SCREENSHOT || ''; },
  chromium: process.env.KEYCAM_CHROMIUM || '/usr/bin/chromium',
};

// The host vendor's tool (validate, pack), offline: it keeps to the schema it
// ships with, and its cache lives in a throw-away home.
const streamdeck = join(dirname(fileURLToPath(import.meta.url)), 'node_modules', '.bin', 'streamdeck');
export function streamdeckCommand(args) {
  const home = mkdtempSync(join(tmpdir(), 'keycam-streamdeck-home-'));
  try {
    const run = spawnSync(streamdeck, args, {
      encoding: 'utf8',
      timeout: 120_000,
      env: { ...process.env, HOME: home, NO_COLOR: '1', FORCE_COLOR: '0' },
    });
    return { status: run.status, output: `${run.stdout}${run.stderr}` };
  } finally {
    rmSync(home, { recursive: true, force: true });
  }
}

// A program that announces itself with a "READY <address>" line on standard
// output. Its output is kept for failure messages.
export class Program {
  constructor(command, args, options = {}) {
    this.output = '';
    this.child = spawn(command, args, { stdio: ['ignore', 'pipe', 'pipe'], ...options });
    this.exited = new Promise((resolve) => this.child.on('exit', (code, signal) => resolve({ code, signal })));
    this.child.stdout.on('data', (data) => { this.output += data; });
    this.child.stderr.on('data', (data) => { this.output += data; });
  }

  async ready() {
    const deadline = Date.now() + HANG_GUARD_MS;
    while (Date.now() < deadline) {
      const match = /^READY (\S+)$/m.exec(this.output);
      if (match) return match[1];
      if (this.child.exitCode !== null) break;
      await sleep(50);
    }
    throw new Error(`no READY line from ${this.child.spawnfile}:\n${this.output}`);
  }

  // SIGTERM, then SIGKILL if it has not ended after a while.
  async stop() {
    if (this.child.exitCode !== null || this.child.signalCode !== null) return this.exited;
    this.child.kill('SIGTERM');
    const timer = setTimeout(() => this.child.kill('SIGKILL'), 10_000);
    const result = await this.exited;
    clearTimeout(timer);
    return result;
  }
}

// A program stopped with stop() ends by itself with status 0, and nothing it
// started reported a sanitizer finding on the way.
export async function stopCleanly(program) {
  if (!program) return;
  const { code, signal } = await program.stop();
  assert.doesNotMatch(program.output, /ERROR: \w+Sanitizer|runtime error:|WARNING: ThreadSanitizer/, program.output);
  assert.deepEqual({ code, signal }, { code: 0, signal: null }, program.output);
}

export function sleep(ms) {
  return new Promise((resolve) => setTimeout(resolve, ms));
}

export async function startCamera() {
  const camera = new Program(paths.camera, ['0']);
  camera.url = await camera.ready();
  return camera;
}

// The deck with the real plugin behind it. extraArgs go to keycam_deck.
export async function startDeck(extraArgs = []) {
  const deck = new Program(paths.deck, ['--plugin', paths.bundle, ...extraArgs]);
  deck.url = await deck.ready();
  return deck;
}

// For the tests of a describe block: a deck whose host speaks German, with
// nobody at its camera's address, and a browser; both there once before() has run.
export function germanDeck() {
  const german = {};
  before(async () => {
    german.deck = await startDeck(['--language', 'de', '--camera', 'http://127.0.0.1:1/unused']);
    german.browser = await launchBrowser();
  });
  after(async () => {
    await german.browser?.close();
    await stopCleanly(german.deck);
  });
  return german;
}

// A fresh headless Chromium with a profile of its own, removed on close().
// Returns a browser context (playwright's persistent context).
export async function launchBrowser() {
  if (!existsSync(paths.chromium)) throw new Error(`no Chromium at ${paths.chromium} (apt-get install chromium)`);
  const profile = mkdtempSync(join(tmpdir(), 'keycam-chromium-'));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: paths.chromium,
    headless: true,
    timeout: HANG_GUARD_MS,
    viewport: { width: 1120, height: 600 },
    args: [
      '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
      '--disable-component-update', '--disable-sync',
    ],
  });
  context.setDefaultTimeout(HANG_GUARD_MS);
  const close = context.close.bind(context);
  context.close = async () => {
    await close();
    rmSync(profile, { recursive: true, force: true });
  };
  return context;
}

// Polls fn until it returns a truthy value; returns that value.
export async function eventually(fn, what, timeout = HANG_GUARD_MS) {
  const deadline = Date.now() + timeout;
  let last;
  while (Date.now() < deadline) {
    try {
      last = await fn();
      if (last) return last;
    } catch (error) {
      last = error;
    }
    await sleep(100);
  }
  throw new Error(`timed out waiting for ${what} (last: ${last instanceof Error ? last.message : JSON.stringify(last)})`);
}

// Fills stage with the demo camera, the deck (real plugin behind it, its
// protocol trace in a scratch folder) and a browser on the deck page. Filled
// step by step, so that stopStage releases whatever had started when a step fails.
export async function startStage(stage, prefix, deckArgs = () => []) {
  stage.folder = tempFolder(prefix);
  stage.traceFile = join(stage.folder, 'trace.jsonl');
  stage.camera = await startCamera();
  stage.deck = await startDeck([...deckArgs(stage.camera), '--trace', stage.traceFile]);
  stage.browser = await launchBrowser();
  stage.page = await openDeck(stage.browser, stage.deck.url);
  return stage;
}

export async function stopStage(stage) {
  await stage.browser?.close();
  await stopCleanly(stage.deck);
  await stopCleanly(stage.camera);
  if (stage.folder) rmSync(stage.folder, { recursive: true, force: true });
}

// The deck page, open and registered (its keys drawn).
export async function openDeck(browser, url) {
  const page = browser.pages()[0] || (await browser.newPage());
  page.on('pageerror', (error) => { page.errors = [...(page.errors || []), error.message]; });
  await page.goto(url);
  await page.locator('.key[data-index="0"]').waitFor();
  return page;
}

export function key(page, index) {
  return page.locator(`.key[data-index="${index}"]`);
}

// The settings page of the selected key, once the deck has connected it.
export async function inspector(page) {
  const frame = page.frameLocator('#inspector');
  await frame.locator('#ipcam_url').waitFor();
  return frame;
}

export async function keyImage(page, index) {
  return (await key(page, index).locator('img.picture').getAttribute('src')) || '';
}

// A camera picture arrives as JPEG bytes under the PNG label ("/9j/" is the
// base64 start of every JPEG); the built-in pictures are real PNGs.
export function isCameraPicture(source) {
  return source.startsWith('data:image/png;base64,/9j/');
}

// Mean red, green and blue of the picture on the key, drawn as the browser
// decodes it.
export async function keyColour(page, index) {
  return key(page, index).locator('img.picture').evaluate(async (image) => {
    await image.decode();
    const canvas = document.createElement('canvas');
    canvas.width = image.naturalWidth;
    canvas.height = image.naturalHeight;
    const context = canvas.getContext('2d');
    context.drawImage(image, 0, 0);
    const { data } = context.getImageData(0, 0, canvas.width, canvas.height);
    const sum = [0, 0, 0];
    for (let i = 0; i < data.length; i += 4) for (let c = 0; c < 3; ++c) sum[c] += data[i + c];
    const count = data.length / 4;
    return { r: sum[0] / count, g: sum[1] / count, b: sum[2] / count };
  });
}

// The deck's --trace file: one {"direction", "peer", "message"} per line.
// The deck may be writing a line as it is read: a last line without its line
// break is not there yet.
export function readTrace(file) {
  if (!existsSync(file)) return [];
  const text = readFileSync(file, 'utf8');
  const complete = text.slice(0, text.lastIndexOf('\n') + 1);
  return complete.split('\n').filter(Boolean).map((line) => JSON.parse(line));
}

export function tempFolder(prefix) {
  return mkdtempSync(join(tmpdir(), prefix));
}

// The demo camera with options of its own, such as ['--snapshot'] for a still camera.
export async function startCameraWith(options) {
  const camera = new Program(paths.camera, [...options, '0']);
  camera.url = await camera.ready();
  return camera;
}
