// Settings page of the camera action. The host loads it and calls
// connectElgatoStreamDeckSocket; from then on every field change is stored in
// the key's settings and sent to the plugin at once.
'use strict';

// The plugin reads every setting as a JSON string, the numbers included.
const SETTINGS_KEYS = ['ipcam_url', 'zoom', 'x', 'y', 'exec_file_text', 'exec_para_text'];
const DEFAULT_SETTINGS = { ipcam_url: '', zoom: '1', x: '0', y: '0', exec_file_text: '', exec_para_text: '' };

const inspector = {
  socket: null,
  context: '',
  action: '',
  settings: Object.assign({}, DEFAULT_SETTINGS),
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

function showSettings(settings) {
  for (const key of SETTINGS_KEYS) {
    field(key).value = settings[key];
    field(key).removeAttribute('aria-invalid');
  }
  showSliderValues();
}

function showSliderValues() {
  document.getElementById('x_value').textContent = field('x').value;
  document.getElementById('y_value').textContent = field('y').value;
}

// Zoom divides the picture height, so only whole numbers from 1 up make sense.
function validZoom(text) {
  return /^[0-9]+$/.test(text) && Number(text) >= 1;
}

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
  if (!SETTINGS_KEYS.includes(key)) return;
  const value = event.target.value;
  if (key === 'zoom') {
    const ok = validZoom(value);
    event.target.setAttribute('aria-invalid', String(!ok));
    if (!ok) return;
  }
  showSliderValues();
  if (inspector.settings[key] === value) return;
  inspector.settings[key] = value;
  storeSettings();
  sendToPlugin({ [key]: value });
}

function onZoomLeft() {
  // Leaving the field with an unusable zoom brings back the one in force.
  field('zoom').value = inspector.settings.zoom;
  field('zoom').removeAttribute('aria-invalid');
}

function onConnect(event) {
  event.preventDefault();
  storeSettings();
  sendToPlugin(Object.assign({}, inspector.settings, { trigger: true }));
}

// Status lines carry HTML character references ("&#x25B6; Streaming . ").
// They are turned into characters here and shown as text, never as markup:
// one of them holds the camera URL as the user typed it.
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

function statusKind(text) {
  if (text.startsWith('\u26A0')) return 'error';
  if (text.startsWith('\u2753')) return 'wait';
  return 'progress';
}

function showStatus(rawText) {
  const text = decodeCharacterReferences(rawText).trim();
  const status = document.getElementById('status');
  status.textContent = text;
  status.dataset.kind = statusKind(text);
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
  } else if (message.event === 'didReceiveSettings') {
    if (payload && payload.settings) {
      inspector.settings = settingsFrom(payload.settings);
      showSettings(inspector.settings);
    }
  }
}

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
  let table;
  try {
    table = JSON.parse(await readPluginFile(`../${language}.json`)).Localization;
  } catch (error) {
    return;
  }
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
  localise(hostInfo.application && hostInfo.application.language);

  if (inspector.socket) inspector.socket.close();
  const socket = new WebSocket(`ws://127.0.0.1:${port}`);
  inspector.socket = socket;
  socket.onopen = () => socket.send(JSON.stringify({ event: registerEvent, uuid }));
  socket.onmessage = onMessage;
  socket.onclose = () => {
    if (inspector.socket === socket) showStatus(localisedText('disconnected'));
  };
}
window.connectElgatoStreamDeckSocket = connectElgatoStreamDeckSocket;

// The script is the page's last element, so the form is already there.
document.getElementById('settings').addEventListener('input', onFieldInput);
document.getElementById('settings').addEventListener('submit', onConnect);
field('zoom').addEventListener('blur', onZoomLeft);
