// The test ONVIF camera (tools/camera/onvif_camera) as a widely used ONVIF
// client of someone else's sees it, the npm package "onvif": it connects with
// a WS-UsernameToken or HTTP Digest, lists the profiles and gets their stream
// addresses, and, inside the test's own network namespaces, discovers it.
// That shows the camera speaks ONVIF as cameras do, not only as keycam expects.
//
// KEYCAM_BUILD: the plain build folder (default: the repository's build/).
import { spawn } from 'node:child_process';
import { once } from 'node:events';
import { createRequire } from 'node:module';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import test from 'node:test';
import assert from 'node:assert/strict';

const require = createRequire(import.meta.url);
const onvif = require('onvif');
const here = dirname(fileURLToPath(import.meta.url));
const build = process.env.KEYCAM_BUILD || join(here, '..', '..', 'build');

// Starts a program and resolves with it and the rest of its "READY " line.
async function startReady(program, args) {
  const child = spawn(program, args, { stdio: ['pipe', 'pipe', 'inherit'] });
  let out = '';
  const ready = new Promise((resolve, reject) => {
    child.stdout.on('data', (chunk) => {
      out += chunk;
      const match = /READY (.*)\n/.exec(out);
      if (match) resolve(match[1]);
    });
    child.on('exit', (code) => reject(new Error(`${program} ended (${code}) before it was ready: ${out}`)));
  });
  return { child, ready: await ready, output: () => out };
}

async function stop(child) {
  if (child.exitCode !== null) return;
  child.kill('SIGTERM');
  await once(child, 'exit');
}

function connect(options) {
  return new Promise((resolve, reject) => {
    const cam = new onvif.Cam({ ...options, timeout: 10000, autoconnect: false });
    cam.connect((error) => (error ? reject(error) : resolve(cam)));
  });
}

function streamUri(cam, profileToken) {
  return new Promise((resolve, reject) => {
    cam.getStreamUri({ protocol: 'RTSP', profileToken }, (error, stream) => (error ? reject(error) : resolve(stream.uri)));
  });
}

const profiles = [
  ['main_0', 'mainStream', 1280, 720, 'H264', 'rtsp://192.168.7.20:554/Streaming/Channels/101'],
  ['sub_1', 'subStream', 640, 360, 'H264', 'rtsp://192.168.7.20:554/Streaming/Channels/102?a=1&b=2'],
];

for (const [what, auth, extra] of [
  ['a WS-UsernameToken, a clock two hours ahead', 'token', { useWSSecurity: true }],
  ['HTTP Digest', 'digest', { useWSSecurity: false }],
]) {
  test(`the onvif client connects with ${what} and gets the stream addresses`, async () => {
    const args = ['--user', 'admin', '--password', 'pa55', '--auth', auth, '--clock-offset', '7200',
      '--inner-host', '10.250.0.9'];
    for (const profile of profiles) args.push('--profile', profile.join(','));
    const camera = await startReady(join(build, 'onvif_camera'), args);
    try {
      // The service addresses name an inner host: the client is told to keep ours, as keycam does.
      const cam = await connect({ hostname: '127.0.0.1', port: Number(camera.ready), username: 'admin',
        password: 'pa55', preserveAddress: true, ...extra });
      const video = cam.profiles.filter((profile) => profile.videoEncoderConfiguration);
      assert.deepEqual(video.map((profile) => [profile.$.token, profile.name,
        profile.videoEncoderConfiguration.resolution.width, profile.videoEncoderConfiguration.resolution.height]),
      profiles.map(([token, name, width, height]) => [token, name, width, height]));
      // The camera puts line breaks around its URIs, as some cameras do.
      for (const [token, , , , , uri] of profiles) assert.equal((await streamUri(cam, token)).trim(), uri);
    } finally {
      await stop(camera.child);
    }
  });
}

test('the onvif client discovers the cameras inside the test network', { skip: process.getuid() !== 0 && 'needs root' }, async () => {
  const network = await startReady(join(build, 'test_network'), ['--cameras', '2', '--onvif-camera',
    join(build, 'onvif_camera')]);
  try {
    const { deck, cameras } = JSON.parse(network.ready);
    // The probe goes out only inside the deck's namespace.
    const probe = spawn('/usr/sbin/ip', ['netns', 'exec', deck, process.execPath, join(here, 'discover.mjs')],
      { stdio: ['ignore', 'pipe', 'inherit'] });
    let out = '';
    probe.stdout.on('data', (chunk) => { out += chunk; });
    const [code] = await once(probe, 'exit');
    assert.equal(code, 0, out);
    const found = JSON.parse(out);
    // The client probes on the default route's interface only: the first camera's.
    assert.ok(found.some((xaddr) => xaddr.startsWith(cameras[0].address.replace('onvif://', 'http://'))),
      `${JSON.stringify(found)} lacks ${cameras[0].address}`);
  } finally {
    network.child.stdin.end();
    await once(network.child, 'exit');
  }
});
