// The deck page: draws the keys and dials the deck program reports, forwards
// presses, turns, placements and removals, copies and pastes, and opens a
// key's settings page the way the host does (loads it, then calls its
// connectElgatoStreamDeckSocket). Clicking a key or Enter on a focused key only
// selects it: the release of a press launches the key's "Open file", which
// nobody wants from a look at the settings. Pressing is the Press key button,
// or a held Space on a focused key. The grid of keys is one Tab stop, with the
// arrow keys moving inside it; each dial is a Tab stop of its own, since its
// arrow keys turn it.
'use strict';

const FLASH_MS = 1500;
// A touch held this long is the host's long touch.
const LONG_TOUCH_MS = 500;
// A mouse wheel's notch scrolls this much; a trackpad's small steps add up to a detent.
const WHEEL_PER_DETENT = 100;

const deck = {
  socket: null,
  state: null,      // the last deckState, kept current by the updates
  selected: -1,
  inspectorContext: '',
  copied: false,  // whether the deck program holds a copied key
  range: [],      // the keys a paste goes to: the selected one, or a rectangle
  // The key held down, and what holds it: the pointer, or a keyboard key on
  // the element that had the focus (leaving that element lets go).
  held: null,     // { index, keyboardOn }
  gridStop: 0,    // the key of the grid that Tab lands on: the last one focused
  copiedFrom: null,  // the copied key as it was then: { context, url }
  wheel: 0,       // wheel travel not yet a whole detent
  touch: null,    // { index, at, tapPos }: a touch on the strip, until it ends
};

// A word of the page in the host's language (deck_texts.js), with its {names} filled in.
function pageLanguage() {
  const language = String((deck.state && deck.state.info.application.language) || 'en').slice(0, 2);
  return DECK_TEXTS[language] ? language : 'en';
}

function word(name, values = {}) {
  const table = DECK_TEXTS[pageLanguage()];
  const text = table[name] !== undefined ? table[name] : DECK_TEXTS.en[name];
  return text.replace(/\{(\w+)\}/g, (whole, key) => (key in values ? String(values[key]) : whole));
}

// The page's fixed words, marked in deck.html, in the host's language.
function showWords() {
  document.documentElement.lang = pageLanguage();
  for (const element of document.querySelectorAll('[data-text]')) element.textContent = word(element.dataset.text);
  for (const element of document.querySelectorAll('[data-text-title]')) element.title = word(element.dataset.textTitle);
}

function send(message) {
  if (deck.socket && deck.socket.readyState === WebSocket.OPEN) deck.socket.send(JSON.stringify(message));
}

function actionFor(uuid) {
  return deck.state.actions.find((action) => action.uuid === uuid);
}

function pluginFile(path) {
  return '/plugin/' + path.split('/').map(encodeURIComponent).join('/');
}

// A key's or a dial's element: both are places with a data-index.
function keyElement(index) {
  return document.querySelector(`.key[data-index="${index}"], .dial[data-index="${index}"]`);
}

function isDial(index) {
  const key = deck.state && deck.state.keys[index];
  return Boolean(key) && key.controller === 'Encoder';
}

// The keys of the grid: every place that is not a dial.
function keypadCount() {
  return deck.state.columns * deck.state.rows;
}

// "Key 3" or "Dial 2", in the page's language.
function placeName(index) {
  const key = deck.state.keys[index];
  return isDial(index) ? word('dial', { dial: key.column + 1 }) : word('key', { key: index + 1 });
}

// The grid's one Tab stop follows the focus around the grid.
function setGridStop(index) {
  if (isDial(index) || index < 0) return;
  deck.gridStop = index;
  for (const element of document.querySelectorAll('.key')) {
    element.tabIndex = Number(element.dataset.index) === index ? 0 : -1;
  }
}

// Puts the focus on a key or dial, shown as the keyboard's focus is even when
// a mouse click on a button led here, so that a keyboard user sees where they are.
function focusKey(index) {
  const element = keyElement(index);
  if (!element) return;
  setGridStop(index);
  element.classList.add('focus-returned');
  element.addEventListener('blur', () => element.classList.remove('focus-returned'), { once: true });
  element.focus({ focusVisible: true });
}

function focusedPlace() {
  const element = document.activeElement;
  return element && (element.classList.contains('key') || element.classList.contains('dial'))
    ? Number(element.dataset.index) : -1;
}

function buildKeys() {
  // A key takes as many CSS pixels as its device's key has picture pixels,
  // where the window has room for that (deck.css).
  const device = document.querySelector('.device');
  device.style.setProperty('--key-side', `${deck.state.keySide}px`);
  device.style.setProperty('--columns', deck.state.columns);
  device.setAttribute('aria-label', deck.state.deviceInfo.name);
  const keys = document.getElementById('keys');
  keys.style.gridTemplateColumns = `repeat(${deck.state.columns}, var(--key))`;
  keys.replaceChildren();
  if (deck.gridStop >= keypadCount()) deck.gridStop = 0;
  for (const key of deck.state.keys) {
    if (isDial(key.index)) continue;
    const element = document.createElement('div');
    element.className = 'key';
    element.dataset.index = key.index;
    element.setAttribute('role', 'button');
    element.setAttribute('aria-label', word('key', { key: key.index + 1 }));
    element.tabIndex = key.index === deck.gridStop ? 0 : -1;
    element.append(pictureElement(), titleElement());
    element.addEventListener('pointerdown', (event) => {
      if (event.button !== 0) return;
      setGridStop(key.index);
      if (event.shiftKey && deck.selected >= 0) selectRange(key.index);
      else select(key.index);
    });
    element.addEventListener('keydown', (event) => onKeyboardDown(event, key.index));
    element.addEventListener('keyup', onKeyboardUp);
    element.addEventListener('dragstart', (event) => {
      if (!deck.state.keys[key.index].context) {
        event.preventDefault();
        return;
      }
      event.dataTransfer.setData('application/x-keycam-key', String(key.index));
    });
    acceptDrops(element, key.index);
    keys.append(element);
    drawKey(key);
  }
  buildDials();
}

function pictureElement() {
  const picture = document.createElement('img');
  picture.className = 'picture';
  picture.alt = '';
  return picture;
}

function titleElement() {
  const title = document.createElement('span');
  title.className = 'title';
  return title;
}

// An action dragged from the list lands on the key or dial it is dropped on;
// a key dragged there is copied there with its settings, as Copy and Paste would.
function acceptDrops(element, index) {
  element.addEventListener('dragover', (event) => {
    event.preventDefault();
    element.classList.add('drop-target');
  });
  element.addEventListener('dragleave', () => element.classList.remove('drop-target'));
  element.addEventListener('drop', (event) => {
    event.preventDefault();
    element.classList.remove('drop-target');
    const action = event.dataTransfer.getData('application/x-keycam-action');
    const from = event.dataTransfer.getData('application/x-keycam-key');
    if (action) send({ event: 'placeAction', key: index, action });
    select(index);
    if (from !== '' && Number(from) !== index) {
      deck.selected = Number(from);
      copyKey();
      select(index);
      pasteOnto([index], index);
    }
    focusKey(index);
  });
}

// The dials of a Stream Deck +: each one its part of the touch strip, drawn
// at the strip's own size, over its knob. A click on the knob pushes the dial
// (down while held), a touch on the strip taps it, the wheel turns it (with
// Shift: turned while pressed).
function buildDials() {
  const dials = document.getElementById('dials');
  dials.replaceChildren();
  dials.hidden = !deck.state.dials;
  const canvas = deck.state.dialCanvas || { width: 200, height: 100 };
  dials.style.setProperty('--canvas-width', `${canvas.width}px`);
  dials.style.setProperty('--canvas-height', `${canvas.height}px`);
  for (const key of deck.state.keys) {
    if (!isDial(key.index)) continue;
    const element = document.createElement('div');
    element.className = 'dial';
    element.dataset.index = key.index;
    element.setAttribute('role', 'group');
    element.setAttribute('aria-label', placeName(key.index));
    element.setAttribute('aria-describedby', 'dials-help');
    element.tabIndex = 0;
    const strip = document.createElement('div');
    strip.className = 'canvas';
    strip.append(pictureElement(), titleElement());
    const knob = document.createElement('div');
    knob.className = 'knob';
    element.append(strip, knob);
    element.addEventListener('pointerdown', (event) => {
      if (event.button !== 0) return;
      if (event.shiftKey && deck.selected >= 0) {
        selectRange(key.index);
        return;
      }
      select(key.index);
      if (event.target === knob) press(key.index);
      else if (strip.contains(event.target)) startTouch(key.index, event, strip);
    });
    strip.addEventListener('pointerup', () => endTouch(key.index));
    element.addEventListener('wheel', (event) => onWheel(event, key.index), { passive: false });
    element.addEventListener('keydown', (event) => onDialKeyDown(event, key.index));
    element.addEventListener('keyup', onKeyboardUp);
    acceptDrops(element, key.index);
    dials.append(element);
    drawKey(key);
  }
}

function startTouch(index, event, strip) {
  const box = strip.getBoundingClientRect();
  const canvas = deck.state.dialCanvas;
  const at = (offset, size, pixels) => Math.min(pixels - 1, Math.max(0, Math.floor((offset / size) * pixels)));
  deck.touch = {
    index,
    at: performance.now(),
    tapPos: [at(event.clientX - box.left, box.width, canvas.width), at(event.clientY - box.top, box.height, canvas.height)],
  };
}

function endTouch(index) {
  const touch = deck.touch;
  deck.touch = null;
  if (!touch || touch.index !== index) return;
  tap(index, touch.tapPos, performance.now() - touch.at >= LONG_TOUCH_MS);
}

function tap(index, tapPos, hold = false) {
  if (!deck.state.keys[index].context) return;
  send({ event: 'touchTap', key: index, tapPos, hold });
}

function turn(index, ticks, pressed) {
  if (!ticks || !deck.state.keys[index].context) return;
  send({ event: 'dialRotate', key: index, ticks, pressed });
}

// Up the wheel is clockwise, as on the dial under a thumb. Shift turns the
// dial pressed; browsers then report the wheel sideways.
function onWheel(event, index) {
  event.preventDefault();
  const lines = event.deltaMode === WheelEvent.DOM_DELTA_LINE ? WHEEL_PER_DETENT / 3 : 1;
  const delta = (event.deltaY || event.deltaX) * lines;
  deck.wheel -= delta;
  const ticks = Math.trunc(deck.wheel / WHEEL_PER_DETENT);
  deck.wheel -= ticks * WHEEL_PER_DETENT;
  const pressed = event.shiftKey || Boolean(deck.held && deck.held.index === index);
  turn(index, ticks, pressed);
}

// Turn steps of the arrow keys on a focused dial: right and up clockwise.
const DIAL_STEPS = { ArrowRight: 1, ArrowUp: 1, ArrowLeft: -1, ArrowDown: -1 };

// On a focused dial the arrow keys turn it (with Shift: pressed), Enter holds
// it pushed while held, and T taps its part of the strip in the middle.
function onDialKeyDown(event, index) {
  if (event.ctrlKey || event.metaKey || event.altKey) return;
  if (DIAL_STEPS[event.key]) {
    event.preventDefault();
    select(index);
    turn(index, DIAL_STEPS[event.key], event.shiftKey);
  } else if (event.key === 'Enter') {
    event.preventDefault();
    if (event.repeat || deck.held) return;
    select(index);
    press(index, event.currentTarget);
  } else if (event.key.toLowerCase() === 't') {
    event.preventDefault();
    if (event.repeat) return;
    select(index);
    const canvas = deck.state.dialCanvas;
    tap(index, [Math.floor(canvas.width / 2), Math.floor(canvas.height / 2)]);
  }
}

// A layout item of setFeedback: its value, given bare or as {"value": ...}.
function feedbackItem(key, item) {
  const value = key.feedback ? key.feedback[item] : undefined;
  if (value && typeof value === 'object') return value.value;
  return value;
}

function drawKey(key) {
  const element = keyElement(key.index);
  if (!element) return;
  const picture = element.querySelector('img.picture');
  const action = key.context ? actionFor(key.action) : null;
  // Until the plugin sets a picture the key shows its action's state image; a
  // dial shows what its layout's "full-canvas" holds.
  const canvas = key.context ? feedbackItem(key, 'full-canvas') : '';
  const title = key.context ? feedbackItem(key, 'title') : undefined;
  const source = (typeof canvas === 'string' && canvas) || key.image ||
    (action && action.image ? pluginFile(action.image + '@2x.png') : '');
  if (source) {
    if (picture.getAttribute('src') !== source) picture.src = source;
  } else {
    picture.removeAttribute('src');
  }
  element.querySelector('.title').textContent = typeof title === 'string' ? title : key.title;
  element.dataset.context = key.context;
  element.classList.toggle('placed', Boolean(key.context));
  if (!isDial(key.index)) element.draggable = Boolean(key.context);
  element.title = action ? action.name : word(isDial(key.index) ? 'empty_dial' : 'empty_key');
}

function buildActions() {
  const list = document.getElementById('actions');
  list.replaceChildren();
  for (const action of deck.state.actions) {
    const item = document.createElement('li');
    item.draggable = true;
    item.dataset.action = action.uuid;
    const icon = document.createElement('img');
    icon.src = pluginFile(action.icon + '@2x.png');
    icon.alt = '';
    const text = document.createElement('div');
    const name = document.createElement('div');
    name.textContent = action.name;
    const tooltip = document.createElement('div');
    tooltip.className = 'tooltip';
    tooltip.textContent = action.tooltip;
    text.append(name, tooltip);
    item.append(icon, text);
    item.addEventListener('dragstart', (event) => {
      event.dataTransfer.setData('application/x-keycam-action', action.uuid);
    });
    list.append(item);
  }
  const name = deck.state.actions[0].name;
  document.getElementById('place').textContent = word('place', { action: name, action_lower: name.toLowerCase() });
}

function showPluginState() {
  const element = document.getElementById('plugin-state');
  const plugin = deck.state.plugin;
  if (plugin.connected) {
    element.dataset.state = 'connected';
    element.textContent = word('connected', { plugin: plugin.name });
  } else if (plugin.exitStatus !== null) {
    element.dataset.state = 'exited';
    element.textContent = word('exited', { plugin: plugin.name, status: plugin.exitStatus });
  } else {
    element.dataset.state = 'waiting';
    element.textContent = word('waiting');
  }
}

// Shift and a click, or Shift and the arrow keys, mark the rectangle of keys
// from the selected key to the clicked or focused one, for pasting onto all of
// them at once; the selected key stays the one whose settings show. Between
// two dials they mark the dials from one to the other.
function selectRange(index) {
  const columns = deck.state.columns;
  const [a, b] = [deck.selected, index];
  if (isDial(a) !== isDial(b)) {
    select(index);
    return;
  }
  if (isDial(a)) {
    const [low, high] = [Math.min(a, b), Math.max(a, b)];
    deck.range = deck.state.keys.map((key) => key.index).filter((i) => i >= low && i <= high);
    showRange();
    updateToolbar();
    return;
  }
  const left = Math.min(a % columns, b % columns);
  const right = Math.max(a % columns, b % columns);
  const top = Math.min(Math.floor(a / columns), Math.floor(b / columns));
  const bottom = Math.max(Math.floor(a / columns), Math.floor(b / columns));
  deck.range = deck.state.keys.map((key) => key.index).filter((i) => !isDial(i) &&
    i % columns >= left && i % columns <= right && Math.floor(i / columns) >= top && Math.floor(i / columns) <= bottom);
  showRange();
  updateToolbar();
}

function showRange() {
  for (const element of document.querySelectorAll('.key, .dial')) {
    element.classList.toggle('in-range', deck.range.includes(Number(element.dataset.index)));
  }
}

function select(index) {
  deck.selected = index;
  deck.range = index >= 0 ? [index] : [];
  showRange();
  for (const element of document.querySelectorAll('.key, .dial')) {
    const selected = Number(element.dataset.index) === index;
    element.classList.toggle('selected', selected);
    if (selected) element.setAttribute('aria-current', 'true');
    else element.removeAttribute('aria-current');
  }
  updateToolbar();
  showInspector();
}

function updateToolbar() {
  const key = deck.state && deck.selected >= 0 ? deck.state.keys[deck.selected] : null;
  document.getElementById('place').disabled = !key || Boolean(key.context);
  document.getElementById('remove').disabled = !key || !key.context;
  document.getElementById('press').disabled = !key || !key.context || isDial(key.index);
  document.getElementById('copy').disabled = !key || !key.context;
  document.getElementById('paste').disabled = !key || !deck.copied;
}

// Copy and paste as the host has them: a pasted key is a new instance of the
// copied key's action with the settings it had when it was copied.
function copyKey() {
  const key = deck.state && deck.selected >= 0 ? deck.state.keys[deck.selected] : null;
  if (!key || !key.context) return;
  send({ event: 'copyAction', key: deck.selected });
  deck.copied = true;
  deck.copiedFrom = { context: key.context, url: key.settings.ipcam_url || '' };
  updateToolbar();
}

// The button pastes onto the selected key or the marked block.
function pasteKey() {
  if (deck.selected < 0) return;
  pasteOnto(deck.range, deck.selected);
}

// Ctrl+V pastes where the focus is: onto the marked block when the focus is
// in it, else onto the focused key alone, which it selects.
function pasteAtFocus() {
  const focused = focusedPlace();
  if (focused < 0 || deck.range.includes(focused)) {
    pasteKey();
    return;
  }
  select(focused);
  pasteOnto([focused], focused);
}

// A key that shows a camera of its own is replaced only once the user says so.
function pasteOnto(places, focusAfter) {
  if (!deck.copied || !places.length) return;
  const own = places.filter((index) => {
    const key = deck.state.keys[index];
    return key.context && key.context !== deck.copiedFrom.context &&
      (key.settings.ipcam_url || '') !== '' && key.settings.ipcam_url !== deck.copiedFrom.url;
  });
  if (own.length && !window.confirm(word('paste_over', { places: own.map(placeName).join(', ') }))) {
    focusKey(focusAfter);
    return;
  }
  for (const index of places) send({ event: 'pasteAction', key: index });
  focusKey(focusAfter);
}

function onShortcut(event) {
  if (!(event.ctrlKey || event.metaKey) || event.altKey) return;
  const letter = event.key.toLowerCase();
  if (letter !== 'c' && letter !== 'v') return;
  // Text fields keep their own copy and paste.
  const target = event.target;
  if (target && (target.isContentEditable || ['INPUT', 'TEXTAREA', 'SELECT'].includes(target.tagName))) return;
  event.preventDefault();
  if (letter === 'c') copyKey();
  else pasteAtFocus();
}

// The settings page of the selected key. A page stays loaded while its key
// stays selected; a new key, or a key's new action, loads it afresh, as the
// host does.
function showInspector() {
  const frame = document.getElementById('inspector');
  const empty = document.getElementById('inspector-empty');
  const heading = document.getElementById('inspector-title');
  const key = deck.state && deck.selected >= 0 ? deck.state.keys[deck.selected] : null;
  const action = key && key.context ? actionFor(key.action) : null;
  if (!action || !action.propertyInspectorPath) {
    deck.inspectorContext = '';
    frame.hidden = true;
    frame.onload = null;
    frame.src = 'about:blank';
    empty.hidden = false;
    heading.textContent = word('settings');
    return;
  }
  heading.textContent = isDial(key.index) ? word('settings_of_dial', { action: action.name, dial: key.column + 1 })
    : word('settings_of', { action: action.name, key: key.index + 1 });
  if (deck.inspectorContext === key.context) return;
  deck.inspectorContext = key.context;
  empty.hidden = true;
  frame.hidden = false;
  const context = key.context;
  frame.onload = () => connectInspector(frame, context);
  frame.src = `${pluginFile(action.propertyInspectorPath)}?context=${encodeURIComponent(context)}`;
}

// The host's settings area grows with its page; the frame does the same, so
// that nothing of the page is hidden below a fixed height.
function fitToContent(frame) {
  const body = frame.contentDocument && frame.contentDocument.body;
  if (!body) return;
  const fit = () => { frame.style.height = `${Math.ceil(body.getBoundingClientRect().height)}px`; };
  new ResizeObserver(fit).observe(body);
  fit();
}

function connectInspector(frame, context) {
  const index = deck.state.keys.findIndex((key) => key.context === context);
  if (index < 0 || deck.inspectorContext !== context) return;
  const key = deck.state.keys[index];
  const actionInfo = {
    action: key.action,
    context: key.context,
    device: deck.state.device,
    payload: { settings: key.settings, coordinates: { column: key.column, row: key.row }, controller: key.controller },
  };
  fitToContent(frame);
  const connect = frame.contentWindow && frame.contentWindow.connectElgatoStreamDeckSocket;
  if (typeof connect !== 'function') return;
  connect.call(frame.contentWindow, deck.state.port, key.context, deck.state.registerEvent,
    JSON.stringify(deck.state.info), JSON.stringify(actionInfo));
}

function isPressKey(event) {
  return event.key === 'Enter' || event.key === ' ';
}

// Arrow keys and the step they take across the grid.
const ARROW_STEPS = { ArrowLeft: [-1, 0], ArrowRight: [1, 0], ArrowUp: [0, -1], ArrowDown: [0, 1] };

// The key next to index in the arrow's direction, or index at the grid's edge.
function neighbour(index, [dx, dy]) {
  const columns = deck.state.columns;
  const column = (index % columns) + dx;
  const row = Math.floor(index / columns) + dy;
  if (column < 0 || column >= columns || row < 0) return index;
  const next = row * columns + column;
  return next < keypadCount() ? next : index;
}

// On a focused key, the arrow keys move the focus to its neighbours (Tab
// leaves the grid for the dials and the buttons); with Shift they mark the
// block from the selected key to the focused one. Enter selects it, as a
// click does; Space holds it down as a finger would (down on press, up on
// release), as Press key does. The default is prevented so that no click follows.
function onKeyboardDown(event, index) {
  if (ARROW_STEPS[event.key]) {
    event.preventDefault();
    const next = neighbour(index, ARROW_STEPS[event.key]);
    focusKey(next);
    if (event.shiftKey) {
      if (deck.selected < 0 || isDial(deck.selected)) select(index);
      selectRange(next);
    }
    return;
  }
  if (!isPressKey(event)) return;
  event.preventDefault();
  if (event.repeat || deck.held) return;
  select(index);
  if (event.key === ' ') press(index, event.currentTarget);
}

function onKeyboardUp(event) {
  if (!isPressKey(event)) return;
  event.preventDefault();
  release();
}

// keyboardOn is the focused element whose Enter or Space holds the key, or
// null for the pointer.
// A dial is pushed as a key is pressed: down, then up when let go.
function press(index, keyboardOn = null) {
  const key = deck.state && deck.state.keys[index];
  if (!key || !key.context || deck.held) return;
  deck.held = { index, keyboardOn };
  keyElement(index).classList.add('pressed');
  send({ event: isDial(index) ? 'dialDown' : 'keyDown', key: index });
}

function release() {
  if (!deck.held) return;
  const { index } = deck.held;
  deck.held = null;
  const element = keyElement(index);
  if (element) element.classList.remove('pressed');
  send({ event: isDial(index) ? 'dialUp' : 'keyUp', key: index });
}

function onMessage(event) {
  const message = JSON.parse(event.data);
  if (message.event === 'deckState') {
    deck.state = message;
    deck.inspectorContext = '';
    // The keys are drawn anew; a key that had the focus gets it back.
    const focused = focusedPlace();
    showWords();
    buildKeys();
    buildActions();
    showPluginState();
    select(deck.selected < deck.state.keys.length ? deck.selected : -1);
    if (focused >= 0) focusKey(focused);
  } else if (!deck.state) {
    return;
  } else if (message.event === 'keyChanged') {
    const key = message.key;
    const before = deck.state.keys[key.index];
    deck.state.keys[key.index] = key;
    drawKey(key);
    if (key.index === deck.selected && before.context !== key.context) {
      updateToolbar();
      showInspector();
    }
  } else if (message.event === 'pluginChanged') {
    deck.state.plugin = message.plugin;
    showPluginState();
  } else if (message.event === 'keyFlash') {
    const element = keyElement(message.index);
    if (!element) return;
    const name = `flash-${message.kind}`;
    element.classList.add(name);
    // The host shows its mark over the key for about a second and a half.
    setTimeout(() => element.classList.remove(name), FLASH_MS);
  }
}

function connect() {
  const socket = new WebSocket(`ws://${location.host}/`);
  deck.socket = socket;
  socket.onopen = () => socket.send(JSON.stringify({ event: 'registerDeck' }));
  socket.onmessage = onMessage;
  socket.onclose = () => {
    const element = document.getElementById('plugin-state');
    element.dataset.state = 'exited';
    element.textContent = word('stopped');
    setTimeout(connect, 2000);
  };
}

// Place and Remove give the focus back to the key they acted on: the button
// under it may just have been disabled by the change, which would drop the
// focus to the page.
document.getElementById('place').addEventListener('click', () => {
  if (deck.selected < 0) return;
  send({ event: 'placeAction', key: deck.selected, action: deck.state.actions[0].uuid });
  focusKey(deck.selected);
});
document.getElementById('remove').addEventListener('click', () => {
  if (deck.selected < 0) return;
  send({ event: 'removeAction', key: deck.selected });
  focusKey(deck.selected);
});

// Press key holds the selected key down for as long as the pointer, or Enter
// or Space, is down on it. A click that comes from neither (assistive
// technology, a script) is a whole press.
const pressButton = document.getElementById('press');
pressButton.addEventListener('pointerdown', (event) => {
  if (event.button === 0 && !pressButton.disabled) press(deck.selected);
});
pressButton.addEventListener('keydown', (event) => {
  if (!isPressKey(event)) return;
  event.preventDefault();
  if (!event.repeat && !pressButton.disabled) press(deck.selected, pressButton);
});
pressButton.addEventListener('keyup', onKeyboardUp);
pressButton.addEventListener('click', (event) => {
  if (event.detail !== 0 || deck.held) return;
  press(deck.selected);
  release();
});

// The settings page asks for another key's settings by the key's place (a
// click on its window in the preview); only the shown page may ask.
window.addEventListener('message', (event) => {
  const frame = document.getElementById('inspector');
  const asked = event.data;
  if (event.source !== frame.contentWindow || !asked || asked.event !== 'openKeySettings' || !deck.state) return;
  const controller = asked.controller || 'Keypad';
  const key = deck.state.keys.find((candidate) => candidate.context && candidate.column === asked.column &&
    candidate.row === asked.row && candidate.controller === controller);
  if (!key) return;
  select(key.index);
  focusKey(key.index);
});

document.getElementById('copy').addEventListener('click', copyKey);
document.getElementById('paste').addEventListener('click', pasteKey);
document.addEventListener('keydown', onShortcut);

window.addEventListener('pointerup', release);
window.addEventListener('pointercancel', release);
window.addEventListener('pointercancel', () => { deck.touch = null; });
// A key left while held (Tab, or the focus moving away) is released.
window.addEventListener('blur', release);
document.addEventListener('focusout', (event) => {
  if (deck.held && deck.held.keyboardOn === event.target) release();
});
connect();
