// Settings page of the camera action. The host loads it and calls
// connectElgatoStreamDeckSocket. Zoom, position, the picture rates and the file
// to open are stored in the key's settings and sent to the plugin as they
// change (a typed number once the typing is done); the URL with its user and
// password only on Connect, since the plugin opens a stored URL whenever the
// key appears again. preview.js and status_language.js come first, finder.js
// (Find cameras) after.
'use strict';

// The plugin reads every setting as a JSON string, the numbers included.
const SETTINGS_KEYS = ['ipcam_url', 'zoom', 'x', 'y', 'exec_file_text', 'exec_para_text', 'pictures_per_second',
  'refresh_seconds', 'span'];
const LIVE_KEYS = ['zoom', 'x', 'y', 'exec_file_text', 'exec_para_text', 'pictures_per_second', 'refresh_seconds',
  'span'];
// A ticked box is stored as "1", as the plugin reads it; anything else is off.
const SPAN_ON = '1';
const CONNECTION_FIELDS = ['ipcam_url', 'user', 'password'];
const DEFAULT_SETTINGS = {
  ipcam_url: '', zoom: '1', x: '0', y: '0', exec_file_text: '', exec_para_text: '', pictures_per_second: '',
  refresh_seconds: '2', span: '',
};
// Beyond this the crop window of a 720-line camera is smaller than the key.
const MAX_ZOOM = 10;
// More than a camera sends; the key could not show them anyway.
const MAX_PICTURES_PER_SECOND = 60;
// A still camera is fetched again at least once an hour.
const MAX_REFRESH_SECONDS = 3600;
// After a change of the crop on this page, the previews that were made before
// it reached the plugin still show the old window for a while.
const PREVIEW_LAG_MS = 1500;
// After Connect to another address, the previews of the camera before are
// dropped until the new address's first line, or at most this long.
const OLD_PREVIEWS_MS = 5000;
// A number typed into a field applies once the user is done with it: on
// Enter, on leaving the field, or after this pause in the typing, so that
// "100" never goes live as "1" and "10" on the way.
const TYPING_PAUSE_MS = 800;
// What FFmpeg opens for a camera; anything else is most likely a typing error.
const KNOWN_SCHEMES = ['onvif', 'rtsp', 'rtsps', 'rtmp', 'rtmps', 'http', 'https', 'udp', 'rtp', 'srt', 'tcp', 'file'];

const inspector = {
  socket: null,
  context: '',
  action: '',
  settings: Object.assign({}, DEFAULT_SETTINGS),
  statusKind: '',
  streamSize: null,  // { width, height } from the stream line, once known
  windowShape: null,  // the window's [width, height] proportions from the preview; none: a square
  translateStatus: (text) => text,
  lastStatus: null,
  lastDetail: null,
  preview: null,  // created with the first preview the plugin sends
  cropChangedAt: -Infinity,
  unsentCrop: new Set(),  // keys moved by dragging, sent with the next frame
  countdown: null,  // the interval counting down to the camera's next try
  joining: false,  // Connect gave the key a camera; its first preview places its window
  cameraKind: '',  // 'still' or 'stream' once a status line has told; '' until then
  typing: new Map(),  // field id -> the timer that applies what was typed into it
  // Until then, after Connect to another address, a preview or a status line
  // still comes from the camera before: the preview is not shown, and the
  // line does not tell what kind of camera the new one is.
  fromOldCamera: false,
  connectedAt: -Infinity,
};

function parseJsonArgument(value) {
  if (typeof value !== 'string') return value || {};
  try {
    return JSON.parse(value);
  } catch (error) {
    return {};
  }
}

function settingsFrom(source) {
  const settings = Object.assign({}, DEFAULT_SETTINGS);
  if (source && typeof source === 'object') {
    for (const key of SETTINGS_KEYS) {
      if (typeof source[key] === 'string') settings[key] = source[key];
    }
  }
  return settings;
}

function field(key) {
  return document.getElementById(key);
}

// --- Credentials in URLs ------------------------------------------------------
// Read as FFmpeg reads them: the authority ends at the first '/', '?' or '#',
// and its last '@' ends the user information, whose first ':' ends the user.

function decodePart(text) {
  try {
    return decodeURIComponent(text);
  } catch (error) {
    return text;
  }
}

// { url without credentials, user, password }; user and password decoded.
function splitCredentials(url) {
  const match = /^([A-Za-z][A-Za-z0-9+.-]*:\/\/)([^/?#]*)(.*)$/s.exec(url);
  if (!match) return { url, user: '', password: '' };
  const [, scheme, authority, rest] = match;
  const at = authority.lastIndexOf('@');
  if (at < 0) return { url, user: '', password: '' };
  const userinfo = authority.slice(0, at);
  const colon = userinfo.indexOf(':');
  const user = colon < 0 ? userinfo : userinfo.slice(0, colon);
  const password = colon < 0 ? '' : userinfo.slice(colon + 1);
  return { url: scheme + authority.slice(at + 1) + rest, user: decodePart(user), password: decodePart(password) };
}

// Percent-encodes only what would change how the URL is read, so that
// everything else reaches the camera exactly as typed.
function encodePart(text, alsoColon) {
  const special = alsoColon ? /[%@:/?#[\]\s]|[^\x20-\x7e]/gu : /[%@/?#[\]\s]|[^\x20-\x7e]/gu;
  return text.replace(special, (character) => encodeURIComponent(character));
}

function composeUrl(url, user, password) {
  if (!user && !password) return url;
  const match = /^([A-Za-z][A-Za-z0-9+.-]*:\/\/)(.*)$/s.exec(url);
  if (!match) return url;
  const userinfo = encodePart(user, true) + (password ? ':' + encodePart(password, false) : '');
  return match[1] + userinfo + '@' + match[2];
}

// --- Checks -------------------------------------------------------------------

// An error text key, or '' when the URL may be sent. An empty one stops the
// key's camera on Connect.
function urlProblem(url) {
  if (url === '') return '';
  const scheme = /^([A-Za-z][A-Za-z0-9+.-]*):\/\//.exec(url);
  if (scheme) return KNOWN_SCHEMES.includes(scheme[1].toLowerCase()) ? '' : 'url_scheme';
  // A local file: an absolute path on either system.
  return /^(\/|[A-Za-z]:[\\/]|\\\\)/.test(url) ? '' : 'url_scheme';
}

function wholeNumberIn(text, low, high) {
  return /^[0-9]+$/.test(text) && Number(text) >= low && Number(text) <= high;
}

// Zoom divides the picture height: from 1 up to MAX_ZOOM, with at most two
// decimals, which the plugin counts in.
function validZoom(text) {
  return /^[0-9]+(\.[0-9]{1,2})?$/.test(text) && Number(text) >= 1 && Number(text) <= MAX_ZOOM;
}

// A zoom is typed with a decimal point or, as in German, a comma, and shown
// in the page's language; it is stored with a point, which the plugin reads.
function zoomFromTyped(text) {
  return text.trim().replace(',', '.');
}

function zoomForShowing(stored) {
  return stored.replace('.', localisedText('decimal_separator'));
}

// Fields whose value is refused, with a message, unless the check passes. An
// empty picture rate means every picture the camera sends.
const CHECKED_FIELDS = {
  zoom: { valid: validZoom, refused: 'zoom_refused', read: zoomFromTyped, show: zoomForShowing },
  pictures_per_second: {
    valid: (text) => text === '' || wholeNumberIn(text, 1, MAX_PICTURES_PER_SECOND),
    refused: 'pictures_per_second_refused',
  },
  refresh_seconds: { valid: (text) => wholeNumberIn(text, 1, MAX_REFRESH_SECONDS), refused: 'refresh_seconds_refused' },
};

// A setting's value in its field, as the page's language writes it.
function showFieldValue(key, value) {
  const check = CHECKED_FIELDS[key];
  field(key).value = check && check.show ? check.show(value) : value;
}

function showMessage(id, text) {
  const element = field(id);
  element.textContent = text;
  element.hidden = text === '';
}

// --- Showing the settings -----------------------------------------------------

function showSettings(settings) {
  const parts = splitCredentials(settings.ipcam_url);
  field('ipcam_url').value = parts.url;
  field('user').value = parts.user;
  field('password').value = parts.password;
  for (const timer of inspector.typing.values()) clearTimeout(timer);
  inspector.typing.clear();
  for (const key of LIVE_KEYS) {
    if (field(key).type === 'checkbox') field(key).checked = settings[key] === SPAN_ON;
    else showFieldValue(key, settings[key]);
  }
  for (const key of ['ipcam_url', ...Object.keys(CHECKED_FIELDS)]) field(key).removeAttribute('aria-invalid');
  showMessage('url_message', '');
  for (const key of Object.keys(CHECKED_FIELDS)) showMessage(`${key}_message`, '');
  showPending();
  showSliderValues();
  showMovableDirections();
  showCapNote();
  if (inspector.preview) inspector.preview.draw();
}

function showSliderValues() {
  field('x_value').textContent = field('x').value;
  field('y_value').textContent = field('y').value;
}

function typedUrl() {
  return composeUrl(field('ipcam_url').value.trim(), field('user').value, field('password').value);
}

// The URL, user and password apply on Connect; until then the page says so.
// Compared part by part, so that a stored URL encoded differently from how
// this page would encode it does not count as a change.
function showPending() {
  const stored = splitCredentials(inspector.settings.ipcam_url);
  field('pending').hidden = stored.url === field('ipcam_url').value.trim() &&
    stored.user === field('user').value && stored.password === field('password').value;
}

// The crop window is as high as the picture divided by the zoom, in the shape
// of what it is shown on (square on a key, 2 : 1 on a dial); it can move only
// where the picture is larger than the window.
function showMovableDirections() {
  // A block of keys sets every key's window.
  const spanning = inspector.settings.span === SPAN_ON;
  field('span_hint').hidden = !spanning;
  field('zoom').disabled = spanning;
  const size = inspector.streamSize;
  const zoom = validZoom(inspector.settings.zoom) ? Number(inspector.settings.zoom) : 1;
  const shown = size ? cropWindow(size.width, size.height, { zoom, x: 0, y: 0, shape: inspector.windowShape }) : null;
  const fixed = { x: Boolean(shown) && shown.width >= size.width, y: Boolean(shown) && shown.height >= size.height };
  for (const key of ['x', 'y']) {
    field(key).disabled = spanning || fixed[key];
    field(`${key}_hint`).hidden = spanning || !fixed[key];
  }
}

// --- Talking to the host --------------------------------------------------------

function send(message) {
  if (inspector.socket && inspector.socket.readyState === WebSocket.OPEN) {
    inspector.socket.send(JSON.stringify(message));
  }
}

function storeSettings() {
  send({ event: 'setSettings', context: inspector.context, payload: Object.assign({}, inspector.settings) });
}

function sendToPlugin(payload) {
  send({ action: inspector.action, event: 'sendToPlugin', context: inspector.context, payload });
}

function onFieldInput(event) {
  const key = event.target.id;
  if (CONNECTION_FIELDS.includes(key)) {
    onConnectionInput(key);
    return;
  }
  if (!LIVE_KEYS.includes(key)) return;
  if (event.target.type === 'checkbox') {
    applyLive({ [key]: event.target.checked ? SPAN_ON : '' });
    return;
  }
  if (CHECKED_FIELDS[key]) {
    // A message about the value before no longer applies to what is being typed.
    event.target.removeAttribute('aria-invalid');
    showMessage(`${key}_message`, '');
    clearTimeout(inspector.typing.get(key));
    inspector.typing.set(key, setTimeout(() => applyTyped(key), TYPING_PAUSE_MS));
    return;
  }
  applyLive({ [key]: event.target.value });
}

// Applies what was typed into a checked field, or says why not; a refused
// value leaves the one in force. True when applied.
function applyTyped(key) {
  clearTimeout(inspector.typing.get(key));
  inspector.typing.delete(key);
  const input = field(key);
  const check = CHECKED_FIELDS[key];
  const value = check.read ? check.read(input.value) : input.value;
  // A number field hands out '' for text it cannot read ("1e"), which must
  // not pass for an empty field.
  const ok = !input.validity.badInput && check.valid(value);
  input.setAttribute('aria-invalid', String(!ok));
  const shown = input.validity.badInput ? '?' : input.value.trim() || '""';
  showMessage(`${key}_message`, ok ? '' : localisedText(check.refused).replace('{value}', shown));
  if (ok) applyLive({ [key]: value });
  return ok;
}

// What is still being typed applies before anything else changes the crop
// or the settings, so that it is not lost nor applied over the newer change.
function applyPendingTyping() {
  for (const key of [...inspector.typing.keys()]) applyTyped(key);
}

// Enter applies a typed number here; it does not press Connect.
function onCheckedFieldKey(event) {
  if (event.key !== 'Enter') return;
  event.preventDefault();
  applyTyped(event.target.id);
}

// Stores changed settings and tells the plugin, as one message each.
function applyLive(changes) {
  const changed = {};
  for (const [key, value] of Object.entries(changes)) {
    if (inspector.settings[key] !== value) changed[key] = value;
  }
  showSliderValues();
  if (Object.keys(changed).length === 0) return;
  Object.assign(inspector.settings, changed);
  storeSettings();
  sendToPlugin(changed);
  if ('zoom' in changed || 'x' in changed || 'y' in changed) cropChanged();
  if ('zoom' in changed || 'span' in changed) showMovableDirections();
  if ('pictures_per_second' in changed) showCapNote();
}

function cropChanged() {
  inspector.cropChangedAt = performance.now();
  if (inspector.preview) inspector.preview.draw();
}

function onConnectionInput(key) {
  if (key === 'ipcam_url') {
    // A pasted URL with its credentials: they move into their own fields, so
    // that the password is hidden at once.
    const parts = splitCredentials(field('ipcam_url').value);
    if (parts.user || parts.password) {
      field('ipcam_url').value = parts.url;
      field('user').value = parts.user;
      field('password').value = parts.password;
    }
    field('ipcam_url').removeAttribute('aria-invalid');
    showMessage('url_message', '');
  }
  showPending();
}

function onCheckedFieldLeft(event) {
  const key = event.target.id;
  if (inspector.typing.has(key)) applyTyped(key);
  // An unusable value was not applied; the field shows the one in force again,
  // and the message stays until the next change says why.
  if (event.target.getAttribute('aria-invalid') !== 'true') return;
  showFieldValue(key, inspector.settings[key]);
  event.target.removeAttribute('aria-invalid');
}

function onConnect(event) {
  event.preventDefault();
  applyPendingTyping();
  const url = field('ipcam_url').value.trim();
  field('ipcam_url').value = url;
  const problem = urlProblem(url);
  field('ipcam_url').setAttribute('aria-invalid', String(problem !== ''));
  showMessage('url_message', problem ? localisedText(problem) : '');
  if (problem) {
    field('ipcam_url').focus();
    return;
  }
  // Another address may be another kind of camera.
  if (typedUrl() !== inspector.settings.ipcam_url) {
    inspector.cameraKind = '';
    showRateFields();
    inspector.joining = url !== '';
    forgetPicture();
  }
  inspector.settings.ipcam_url = typedUrl();
  showPending();
  storeSettings();
  sendToPlugin(Object.assign({}, inspector.settings, { trigger: true }));
}

// "Open file": a host that hands out real paths fills the field; a browser
// that hides the folder ("C:\fakepath\...") leaves typing as the way.
function onFileChosen() {
  const picker = field('file_picker');
  const path = picker.value;
  picker.value = '';
  if (!path) return;
  if (/^[A-Za-z]:\\fakepath\\/.test(path)) {
    showMessage('file_message', localisedText('path_hidden'));
    return;
  }
  showMessage('file_message', '');
  field('exec_file_text').value = path;
  field('exec_file_text').dispatchEvent(new Event('input', { bubbles: true }));
}

// A release whose file did not open says why beside the field; the next
// release says again, so the reason stays until then.
function showLaunch(launch) {
  const reason = launch.ok === false && typeof launch.reason === 'string' ? launch.reason : '';
  showMessage('file_message', launch.ok === false ? localisedText('launch_failed').replace('{reason}', reason) : '');
}

// --- Status and detail --------------------------------------------------------

// Status lines carry HTML character references ("&#x25B6; Streaming . ").
// They are turned into characters here and shown as text, never as markup.
const NAMED_REFERENCES = { amp: '&', lt: '<', gt: '>', quot: '"', apos: "'" };

function decodeCharacterReferences(text) {
  return text.replace(/&#[xX]([0-9a-fA-F]{1,6});|&#([0-9]{1,7});|&(amp|lt|gt|quot|apos);/g,
    (whole, hex, decimal, name) => {
      if (name) return NAMED_REFERENCES[name];
      const code = hex !== undefined ? parseInt(hex, 16) : parseInt(decimal, 10);
      const usable = code > 0 && code <= 0x10ffff && !(code >= 0xd800 && code <= 0xdfff);
      return usable ? String.fromCodePoint(code) : '\uFFFD';
    });
}

// The leading symbol says the kind; it is drawn by the page, since these
// symbols need an emoji font that a host may not have.
const SYMBOL_KINDS = { '\u26A0': 'error', '\u2753': 'wait', '\u25B6': 'progress' };

function statusParts(text) {
  const kind = SYMBOL_KINDS[text.charAt(0)];
  if (!kind) return { kind: 'progress', text };
  return { kind, text: text.slice(1).replace(/^\uFE0F/, '').trim() };
}

// Screen readers hear a change of kind (connecting, streaming, an error, a
// wait), not every step of the streaming animation.
function announcedKind(kind, text) {
  if (kind !== 'progress') return kind;
  return text.startsWith('Streaming') ? 'streaming' : 'connecting';
}

// Only the status lines tell a still camera from a stream; a lost camera stays
// the kind it was.
function cameraKindOf(text) {
  if (/^Snapshot every \d+ s$/.test(text)) return 'still';
  if (text.startsWith('Streaming')) return 'stream';
  return '';
}

// Each kind of camera has its own picture rate; until the kind is known,
// both are offered.
function showRateFields() {
  field('stream_fields').hidden = inspector.cameraKind === 'still';
  field('still_fields').hidden = inspector.cameraKind === 'stream';
}

// "Wait for a while then reconnect (7) ...": the number is the attempts that
// the countdown has left, which the line itself does not say.
const RECONNECT_WAIT = /^Wait for a while then reconnect \((\d+)\) \.\.\.$/;

function shownStatus(text) {
  const wait = RECONNECT_WAIT.exec(text);
  if (wait) return localisedText('reconnect_wait').replace('{n}', wait[1]);
  return inspector.translateStatus(text);
}

function showStatus(rawText) {
  inspector.lastStatus = rawText;
  const parts = statusParts(decodeCharacterReferences(rawText).trim());
  const cameraKind = cameraKindOf(parts.text);
  // Every attempt at an address starts with its "Open" line.
  if (parts.text.startsWith('Open ')) inspector.fromOldCamera = false;
  if (cameraKind && !inspector.fromOldCamera && cameraKind !== inspector.cameraKind) {
    inspector.cameraKind = cameraKind;
    showRateFields();
  }
  const status = field('status');
  const shown = shownStatus(parts.text);
  field('status_text').textContent = shown;
  status.dataset.kind = parts.kind;
  // The preview keeps the last picture of a lost camera; it says it is old.
  if (parts.kind === 'error' || parts.kind === 'wait') markPreviewOld(true);
  const kind = announcedKind(parts.kind, parts.text);
  if (kind !== inspector.statusKind) {
    inspector.statusKind = kind;
    field('announcer').textContent = shown;
  }
}

// "Connection refused · next try in 20 s": the plugin says it once; the page
// counts the seconds down to the try itself.
const NEXT_TRY = /^(.* next try in )(\d+)( s)$/s;
const COUNTDOWN_TICK_MS = 250;

function countDown(parts) {
  const [, before, seconds, after] = parts;
  const started = performance.now();
  inspector.countdown = setInterval(() => {
    const left = Number(seconds) - Math.floor((performance.now() - started) / 1000);
    if (left < 1) {
      clearInterval(inspector.countdown);
      inspector.countdown = null;
      return;
    }
    field('detail').textContent = inspector.translateStatus(`${before}${left}${after}`);
  }, COUNTDOWN_TICK_MS);
}

// A stream line ("640 × 480 · MJPEG · 25 fps") tells what the camera sends;
// while a cap is on, the key shows fewer, and the line says so.
function capNote(text) {
  const cap = inspector.settings.pictures_per_second;
  if (!cap || !/^\d+ \u00D7 \d+/.test(text)) return '';
  return ' \u00B7 ' + localisedText('capped').replace('{n}', cap);
}

// Shows the stream line again with the cap in force; a countdown goes on as it is.
function showCapNote() {
  if (inspector.lastDetail !== null && !NEXT_TRY.test(inspector.lastDetail)) showDetail(inspector.lastDetail);
}

function showDetail(text) {
  inspector.lastDetail = text;
  if (inspector.countdown) clearInterval(inspector.countdown);
  inspector.countdown = null;
  field('detail').textContent = inspector.translateStatus(text) + capNote(text);
  const wait = NEXT_TRY.exec(text);
  if (wait) countDown(wait);
  // "1280 × 720 · H.264 · 25 fps" gives the picture's size, which decides
  // where the crop window can move.
  const size = /^(\d+) \u00D7 (\d+)/.exec(text);
  if (size) {
    inspector.streamSize = { width: Number(size[1]), height: Number(size[2]) };
    showMovableDirections();
  }
}

function onMessage(event) {
  let message;
  try {
    message = JSON.parse(event.data);
  } catch (error) {
    return;
  }
  if (!message || typeof message !== 'object') return;
  const payload = message.payload;
  if (message.event === 'sendToPropertyInspector') {
    if (payload && typeof payload.state === 'string') showStatus(payload.state);
    if (payload && typeof payload.detail === 'string') showDetail(payload.detail);
    if (payload && payload.preview) showPreview(payload.preview);
    if (payload && payload.launch && typeof payload.launch === 'object') showLaunch(payload.launch);
    if (payload && typeof payload === 'object') onFinderMessage(payload);
  } else if (message.event === 'didReceiveSettings') {
    if (payload && payload.settings) {
      inspector.settings = settingsFrom(payload.settings);
      showSettings(inspector.settings);
    }
  }
}

// --- Preview ------------------------------------------------------------------

// The page's own crop wins over the one in the preview while the user moves
// it, and until the previews made after the change arrive.
function ownCrop() {
  // A block sets the window: the plugin's cell is the one to draw.
  if (inspector.settings.span === SPAN_ON) return null;
  const dragging = inspector.preview && inspector.preview.dragging();
  if (!dragging && performance.now() - inspector.cropChangedAt > PREVIEW_LAG_MS) return null;
  const number = (key) => Number(inspector.settings[key]) || 0;
  return { zoom: validZoom(inspector.settings.zoom) ? number('zoom') : 1, x: number('x'), y: number('y') };
}

function showPreview(payload) {
  if (inspector.fromOldCamera && performance.now() - inspector.connectedAt < OLD_PREVIEWS_MS) return;
  inspector.fromOldCamera = false;
  if (!inspector.preview) {
    inspector.preview = createPreview(field('preview'), {
      crop: ownCrop,
      move: onPreviewMove,
      zoom: onPreviewZoom,
      open: openKeySettings,
      dragging: (on) => {
        if (!on) sendUnsentCrop();
        cropChanged();
      },
      shown: () => {
        markPreviewOld(false);
        field('preview_row').hidden = false;
        field('preview_hint').hidden = false;
      },
    });
  }
  inspector.preview.show(payload);
  if (inspector.joining) placeBesideNeighbour(payload);
  // A dial's window is wider than high, which changes where it can move.
  const shape = Array.isArray(payload.shape) ? payload.shape : null;
  if (JSON.stringify(shape) !== JSON.stringify(inspector.windowShape)) {
    inspector.windowShape = shape;
    showMovableDirections();
  }
  // A still camera sends no stream line; the preview has the picture's aspect.
  if (!inspector.streamSize && Number.isInteger(payload.width) && Number.isInteger(payload.height) &&
      payload.width > 0 && payload.height > 0) {
    inspector.streamSize = { width: payload.width, height: payload.height };
    showMovableDirections();
  }
}

// A key that joins a camera other keys show starts with its window beside its
// neighbour's rather than on top of it; a block places its keys itself.
function placeBesideNeighbour(payload) {
  const preview = previewFrom(payload);
  if (!preview) return;
  inspector.joining = false;
  if (inspector.settings.span === SPAN_ON) return;
  const own = { ...preview.crop, column: payload.column, row: payload.row };
  const spot = windowBeside(preview.width, preview.height, own, preview.others);
  if (!spot) return;
  const changes = { zoom: String(spot.zoom), x: String(spot.x), y: String(spot.y) };
  for (const [key, value] of Object.entries(changes)) showFieldValue(key, value);
  applyLive(changes);
}

// A host that shows this page in a frame of its own page (the deck
// simulator) opens another key's settings when asked; only the key's place
// goes out. A host window of its own has no one to ask.
function openKeySettings(place) {
  if (window.parent === window) return;
  window.parent.postMessage({ event: 'openKeySettings', column: place.column, row: place.row }, '*');
}

// After Connect to another address the last camera's picture goes: kept, it
// would pass for a picture of the new camera. The previews that the old
// camera sent before the plugin heard of the change are dropped too, until
// the plugin's first line about the new address.
function forgetPicture() {
  if (inspector.preview) inspector.preview.forget();
  markPreviewOld(false);
  field('preview_row').hidden = true;
  field('preview_hint').hidden = true;
  inspector.streamSize = null;
  inspector.fromOldCamera = true;
  inspector.connectedAt = performance.now();
  showMovableDirections();
}

function markPreviewOld(old) {
  field('preview_frame').classList.toggle('stale', old);
  field('preview_old').hidden = !old;
}

// A drag moves the sliders at once; the settings go out once a frame, so a
// fast drag does not flood the host and the plugin.
function onPreviewMove(x, y) {
  if (inspector.settings.span === SPAN_ON) return;
  applyPendingTyping();
  for (const [key, value] of [['x', String(x)], ['y', String(y)]]) {
    if (inspector.settings[key] === value) continue;
    inspector.settings[key] = value;
    field(key).value = value;
    inspector.unsentCrop.add(key);
  }
  showSliderValues();
  cropChanged();
  if (inspector.unsentCrop.size > 0) requestAnimationFrame(sendUnsentCrop);
}

function sendUnsentCrop() {
  if (inspector.unsentCrop.size === 0) return;
  const changes = {};
  for (const key of inspector.unsentCrop) changes[key] = inspector.settings[key];
  inspector.unsentCrop.clear();
  storeSettings();
  sendToPlugin(changes);
}

function onPreviewZoom(step, towards) {
  applyPendingTyping();
  const current = validZoom(inspector.settings.zoom) ? Number(inspector.settings.zoom) : 1;
  if (inspector.settings.span === SPAN_ON) return;
  const next = Math.round(Math.min(Math.max(current + step, 1), MAX_ZOOM) * 100) / 100;
  const zoom = String(next);
  showFieldValue('zoom', zoom);
  field('zoom').removeAttribute('aria-invalid');
  showMessage('zoom_message', '');
  const changes = { zoom };
  if (towards && next !== current) {
    const { x, y } = towards(next);
    Object.assign(changes, { x: String(x), y: String(y) });
    field('x').value = changes.x;
    field('y').value = changes.y;
  }
  applyLive(changes);
}

// --- Texts ----------------------------------------------------------------------

function localisedText(key) {
  const element = document.getElementById('texts').content.querySelector(`[data-l10n="${key}"]`);
  return element ? element.textContent : key;
}

// Reads a file of the plugin folder. XMLHttpRequest rather than fetch: the
// host may load this page from a file: address, which fetch refuses.
function readPluginFile(path) {
  return new Promise((resolve) => {
    const request = new XMLHttpRequest();
    request.open('GET', path);
    request.onload = () => resolve(request.status === 200 || request.status === 0 ? request.responseText : '');
    request.onerror = () => resolve('');
    request.send();
  });
}

// The texts of the page come from <language>.json in the plugin folder, the
// same files the plugin reads; the English in the page stays when that file
// cannot be read.
async function localise(language) {
  if (typeof language !== 'string' || !/^[a-z]{2}(_[A-Z]{2})?$/.test(language) || language === 'en') return;
  let file;
  try {
    file = JSON.parse(await readPluginFile(`../${language}.json`));
  } catch (error) {
    return;
  }
  const table = file && file.Localization;
  if (!table || typeof table !== 'object') return;
  const apply = (root) => {
    for (const element of root.querySelectorAll('[data-l10n]')) {
      const text = table[element.dataset.l10n];
      if (typeof text === 'string') element.textContent = text;
    }
    for (const element of root.querySelectorAll('[data-l10n-placeholder]')) {
      const text = table[element.dataset.l10nPlaceholder];
      if (typeof text === 'string') element.placeholder = text;
    }
  };
  apply(document);
  apply(document.getElementById('texts').content);
  document.documentElement.lang = language.slice(0, 2);
  inspector.translateStatus = makeStatusTranslator(file.Status);
  // Lines that came while the file was being read, shown again in the language.
  if (inspector.lastStatus !== null) showStatus(inspector.lastStatus);
  if (inspector.lastDetail !== null) showDetail(inspector.lastDetail);
  if (!inspector.typing.has('zoom') && document.activeElement !== field('zoom')) {
    showFieldValue('zoom', inspector.settings.zoom);
  }
}

// The desktop application's file dialog hands out the real path; a browser's
// hides the folder, so the button is offered only in the application.
function handsOutRealPaths(hostInfo) {
  const platform = hostInfo.application && hostInfo.application.platform;
  return platform === 'windows' || platform === 'mac';
}

// Called by the host once the page has loaded. info and actionInfo arrive as
// JSON text.
function connectElgatoStreamDeckSocket(port, uuid, registerEvent, info, actionInfo) {
  const hostInfo = parseJsonArgument(info);
  const action = parseJsonArgument(actionInfo);
  inspector.context = uuid;
  inspector.action = typeof action.action === 'string' ? action.action : '';
  inspector.settings = settingsFrom(action.payload && action.payload.settings);
  showSettings(inspector.settings);
  field('choose_file').hidden = !handsOutRealPaths(hostInfo);
  localise(hostInfo.application && hostInfo.application.language);

  if (inspector.socket) inspector.socket.close();
  const socket = new WebSocket(`ws://127.0.0.1:${port}`);
  inspector.socket = socket;
  socket.onopen = () => socket.send(JSON.stringify({ event: registerEvent, uuid }));
  socket.onmessage = onMessage;
  socket.onclose = () => {
    if (inspector.socket === socket) showStatus('\u26A0 ' + localisedText('disconnected'));
  };
}
window.connectElgatoStreamDeckSocket = connectElgatoStreamDeckSocket;

// The script is the page's last element, so the form is already there.
document.getElementById('settings').addEventListener('input', onFieldInput);
document.getElementById('settings').addEventListener('submit', onConnect);
for (const key of Object.keys(CHECKED_FIELDS)) {
  field(key).addEventListener('blur', onCheckedFieldLeft);
  field(key).addEventListener('keydown', onCheckedFieldKey);
}
field('choose_file').addEventListener('click', () => field('file_picker').click());
field('file_picker').addEventListener('change', onFileChosen);
