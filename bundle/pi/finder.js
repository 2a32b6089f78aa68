// Find cameras and Add by address on the settings page. The plugin searches
// the network (ONVIF) and answers this key's page with what it found, then
// lists a chosen camera's streams. The page holds the user and password: they
// go out only inside the address of a streams request, never come back, and
// are composed into Camera URL on Connect as for any other address. Loaded
// after pi.js, whose helpers it uses.
'use strict';

// The plugin searches for 4 s; a page with no final answer well after that
// says so rather than searching for ever.
const FIND_ANSWER_MS = 10000;
// A streams request waits for the camera's calls, each bounded at 8 s.
const STREAMS_ANSWER_MS = 30000;
const CREDENTIALS_REFUSED = 'the camera refused the user or password';
const CODEC_NAMES = { H264: 'H.264', H265: 'H.265', HEVC: 'H.265', JPEG: 'JPEG', MJPEG: 'JPEG' };

const finder = {
  searching: false,
  cameras: [],  // { address, name, hardware } as the plugin found them, in order
  chosen: null,  // { address, label }: the camera whose streams are asked for or shown
  searchTimer: null,
  streamsTimer: null,
  credentialsTimer: null,
};

// "onvif://host:port" of an address, lower case, without user, path or query:
// what a streams answer is matched by.
function cameraKey(address) {
  const match = /^onvif:\/\/(?:[^@/?#]*@)?([^/?#]+)/i.exec(address);
  if (!match) return '';
  const hostPort = match[1].toLowerCase();
  return /:\d+$/.test(hostPort) ? hostPort : `${hostPort}:80`;
}

function finderText(key, values = {}) {
  return localisedText(key).replace(/\{(\w+)\}/g, (whole, name) => (name in values ? String(values[name]) : whole));
}

function showFinderState(text) {
  field('finder_state').textContent = text;
  field('finder_state').hidden = text === '';
}

function openFinder() {
  field('finder').hidden = false;
}

// --- The search -----------------------------------------------------------------

function onFindCameras() {
  openFinder();
  // A new search lists what answers it, not what answered before.
  finder.cameras = [];
  showFoundCameras();
  finder.searching = true;
  showFinderState(finderText('searching', { n: finder.cameras.length }));
  clearTimeout(finder.searchTimer);
  finder.searchTimer = setTimeout(() => {
    if (!finder.searching) return;
    finder.searching = false;
    showFinderState(localisedText('search_unanswered'));
  }, FIND_ANSWER_MS);
  sendToPlugin({ find_cameras: true });
}

function usableCamera(camera) {
  return camera && typeof camera === 'object' && typeof camera.address === 'string' && cameraKey(camera.address) !== '';
}

function onFoundCameras(found) {
  if (!found || typeof found !== 'object') return;
  // Each answer lists the cameras found so far; one seen before stays where it was.
  for (const camera of Array.isArray(found.cameras) ? found.cameras.filter(usableCamera) : []) {
    const known = finder.cameras.findIndex((seen) => seen.address === camera.address);
    const entry = {
      address: camera.address,
      name: typeof camera.name === 'string' ? camera.name : '',
      hardware: typeof camera.hardware === 'string' ? camera.hardware : '',
    };
    if (known < 0) finder.cameras.push(entry);
    else finder.cameras[known] = entry;
  }
  finder.searching = found.searching === true;
  if (!finder.searching) clearTimeout(finder.searchTimer);
  openFinder();
  showFoundCameras();
  const n = finder.cameras.length;
  if (finder.searching) showFinderState(finderText('searching', { n }));
  else showFinderState(n === 0 ? localisedText('found_none') : finderText('found', { n }));
}

function showFoundCameras() {
  const list = field('found');
  list.replaceChildren(...finder.cameras.map((camera) => {
    const item = document.createElement('li');
    const button = document.createElement('button');
    button.type = 'button';
    button.className = 'camera';
    button.dataset.address = camera.address;
    button.setAttribute('aria-pressed', String(finder.chosen !== null && finder.chosen.address === camera.address));
    const name = document.createElement('span');
    name.className = 'camera-name';
    name.textContent = camera.name || cameraKey(camera.address);
    const more = document.createElement('span');
    more.className = 'camera-more';
    more.textContent = [camera.hardware, cameraKey(camera.address)].filter(Boolean).join(' \u00B7 ');
    button.append(name, more);
    button.addEventListener('click', () => chooseCamera(camera.address, camera.name || cameraKey(camera.address)));
    item.append(button);
    return item;
  }));
}

// --- Add by address ---------------------------------------------------------------

// onvif://host[:port][/path] from what a user types: a bare host, host:port,
// or an onvif:// or http:// address; credentials in it go to their fields.
function addressFromTyped(text) {
  const typed = text.trim();
  const withScheme = /^[A-Za-z][A-Za-z0-9+.-]*:\/\//.test(typed) ? typed : `onvif://${typed}`;
  const match = /^(onvif|https?):\/\/(.*)$/is.exec(withScheme);
  if (!match) return null;
  const parts = splitCredentials(`onvif://${match[2]}`);
  const address = /^onvif:\/\/((?:[A-Za-z0-9.-]+|\[[0-9A-Fa-f:.]+\])(?::\d{1,5})?)(\/[^?#\s]*)?$/.exec(parts.url);
  if (!address) return null;
  const path = address[2] && address[2] !== '/' ? address[2] : '';
  return { address: `onvif://${address[1]}${path}`, user: parts.user, password: parts.password };
}

function onAddByAddress() {
  openFinder();
  field('camera_address').focus();
}

function onAddCamera() {
  const added = addressFromTyped(field('camera_address').value);
  field('camera_address').setAttribute('aria-invalid', String(!added));
  showMessage('camera_address_message', added ? '' : localisedText('address_refused'));
  if (!added) return;
  if (added.user || added.password) {
    field('user').value = added.user;
    field('password').value = added.password;
  }
  chooseCamera(added.address, cameraKey(added.address));
}

// --- A camera's streams -------------------------------------------------------------

// Camera URL gets the automatic address at once, so that Connect alone
// makes a live key; the list of streams follows when the camera answers.
function chooseCamera(address, label) {
  finder.chosen = { address, label };
  showFoundCameras();
  field('streams_box').hidden = false;
  showStreams([]);
  fillCameraUrl(address);
  askForStreams();
}

function askForStreams() {
  const { chosen } = finder;
  if (!chosen) return;
  field('streams_state').textContent = finderText('streams_asking', { camera: chosen.label });
  clearTimeout(finder.streamsTimer);
  finder.streamsTimer = setTimeout(() => {
    field('streams_state').textContent = localisedText('streams_unanswered');
  }, STREAMS_ANSWER_MS);
  sendToPlugin({ camera_streams: { address: composeUrl(chosen.address, field('user').value, field('password').value) } });
}

function fillCameraUrl(url) {
  field('ipcam_url').value = url;
  field('ipcam_url').removeAttribute('aria-invalid');
  showMessage('url_message', '');
  showPending();
}

function codecName(codec) {
  return typeof codec === 'string' ? CODEC_NAMES[codec.toUpperCase()] || codec : '';
}

function streamLabel(stream) {
  const size = Number.isInteger(stream.width) && Number.isInteger(stream.height) ?
    `${stream.width} \u00D7 ${stream.height}` : '';
  return [stream.name, size, codecName(stream.codec)].filter(Boolean).join(' \u00B7 ');
}

// The choices: Automatic first, then each stream; the one in Camera URL is checked.
function showStreams(streams) {
  const { chosen } = finder;
  const choices = [{ url: chosen.address, label: localisedText('automatic') },
    ...streams.map((stream) => ({ url: stream.url, label: streamLabel(stream) }))];
  const current = field('ipcam_url').value.trim();
  field('streams').replaceChildren(...choices.map((choice, index) => {
    const label = document.createElement('label');
    label.className = 'stream';
    const radio = document.createElement('input');
    radio.type = 'radio';
    radio.name = 'stream';
    radio.value = choice.url;
    radio.checked = choice.url === current || (index === 0 && !choices.some((other) => other.url === current));
    radio.addEventListener('change', () => { if (radio.checked) fillCameraUrl(choice.url); });
    const text = document.createElement('span');
    text.textContent = choice.label;
    label.append(radio, text);
    return label;
  }));
}

function onCameraStreams(answer) {
  const { chosen } = finder;
  if (!answer || typeof answer !== 'object' || !chosen || typeof answer.address !== 'string') return;
  if (cameraKey(answer.address) !== cameraKey(chosen.address)) return;
  clearTimeout(finder.streamsTimer);
  const streams = Array.isArray(answer.streams) ? answer.streams.filter((stream) => stream && typeof stream === 'object' &&
    typeof stream.url === 'string' && cameraKey(stream.url) === cameraKey(chosen.address)) : [];
  const error = typeof answer.error === 'string' ? answer.error : '';
  showStreams(streams);
  if (!error) {
    field('streams_state').textContent = finderText('streams_of', { camera: chosen.label });
    return;
  }
  const reason = inspector.translateStatus(error);
  // The plugin's words for a camera that wants a user and password.
  const needsCredentials = error.startsWith(CREDENTIALS_REFUSED) && !field('user').value && !field('password').value;
  field('streams_state').textContent = finderText('streams_failed', { camera: chosen.label, reason }) +
    (needsCredentials ? ` ${localisedText('streams_credentials')}` : '');
  if (needsCredentials) field('user').focus();
}

// New credentials for the chosen camera ask for its streams again once the
// typing pauses.
function onCredentialsTyped(event) {
  if (!finder.chosen || (event.target.id !== 'user' && event.target.id !== 'password')) return;
  clearTimeout(finder.credentialsTimer);
  finder.credentialsTimer = setTimeout(askForStreams, TYPING_PAUSE_MS);
}

function onFinderMessage(payload) {
  if (payload.found_cameras) onFoundCameras(payload.found_cameras);
  if (payload.camera_streams) onCameraStreams(payload.camera_streams);
}

field('find_cameras').addEventListener('click', onFindCameras);
field('add_by_address').addEventListener('click', onAddByAddress);
field('add_camera').addEventListener('click', onAddCamera);
field('camera_address').addEventListener('keydown', (event) => {
  if (event.key !== 'Enter') return;
  event.preventDefault();
  onAddCamera();
});
field('camera_address').addEventListener('input', () => {
  field('camera_address').removeAttribute('aria-invalid');
  showMessage('camera_address_message', '');
});
document.getElementById('settings').addEventListener('input', onCredentialsTyped);
field('no_onvif').addEventListener('click', () => {
  const help = field('no_onvif_help');
  help.hidden = !help.hidden;
  field('no_onvif').setAttribute('aria-expanded', String(!help.hidden));
});
