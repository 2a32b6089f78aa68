// The deck page: draws the keys the deck program reports, forwards presses,
// placements and removals, and opens a key's settings page the way the host
// does (loads it, then calls its connectElgatoStreamDeckSocket).
'use strict';

const deck = {
  socket: null,
  state: null,      // the last deckState, kept current by the updates
  selected: -1,
  inspectorContext: '',
  pressed: -1,
};

function send(message) {
  if (deck.socket && deck.socket.readyState === WebSocket.OPEN) deck.socket.send(JSON.stringify(message));
}

function actionFor(uuid) {
  return deck.state.actions.find((action) => action.uuid === uuid);
}

function pluginFile(path) {
  return '/plugin/' + path.split('/').map(encodeURIComponent).join('/');
}

function keyElement(index) {
  return document.querySelector(`.key[data-index="${index}"]`);
}

function buildKeys() {
  // A key takes as many CSS pixels as its device's key has picture pixels.
  const device = document.querySelector('.device');
  device.style.setProperty('--key', `${deck.state.keySide}px`);
  device.style.setProperty('--columns', deck.state.columns);
  device.setAttribute('aria-label', deck.state.deviceInfo.name);
  const keys = document.getElementById('keys');
  keys.style.gridTemplateColumns = `repeat(${deck.state.columns}, var(--key))`;
  keys.replaceChildren();
  for (const key of deck.state.keys) {
    const element = document.createElement('div');
    element.className = 'key';
    element.dataset.index = key.index;
    element.setAttribute('role', 'button');
    element.setAttribute('aria-label', `Key ${key.index + 1}`);
    element.tabIndex = 0;
    const picture = document.createElement('img');
    picture.className = 'picture';
    picture.alt = '';
    const title = document.createElement('span');
    title.className = 'title';
    element.append(picture, title);
    element.addEventListener('pointerdown', (event) => onKeyDown(event, key.index));
    element.addEventListener('keydown', (event) => onKeyboardDown(event, key.index));
    element.addEventListener('keyup', (event) => onKeyboardUp(event));
    element.addEventListener('dragover', (event) => {
      event.preventDefault();
      element.classList.add('drop-target');
    });
    element.addEventListener('dragleave', () => element.classList.remove('drop-target'));
    element.addEventListener('drop', (event) => {
      event.preventDefault();
      element.classList.remove('drop-target');
      const action = event.dataTransfer.getData('application/x-keycam-action');
      if (action) send({ event: 'placeAction', key: key.index, action });
      select(key.index);
    });
    keys.append(element);
    drawKey(key);
  }
}

function drawKey(key) {
  const element = keyElement(key.index);
  if (!element) return;
  const picture = element.querySelector('img.picture');
  const action = key.context ? actionFor(key.action) : null;
  // Until the plugin sets a picture the key shows its action's state image.
  const source = key.image || (action && action.image ? pluginFile(action.image + '@2x.png') : '');
  if (source) {
    if (picture.getAttribute('src') !== source) picture.src = source;
  } else {
    picture.removeAttribute('src');
  }
  element.querySelector('.title').textContent = key.title;
  element.dataset.context = key.context;
  element.classList.toggle('placed', Boolean(key.context));
  element.title = action ? action.name : 'Empty key';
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
  document.getElementById('place').textContent = `Place ${deck.state.actions[0].name.toLowerCase()} on key`;
}

function showPluginState() {
  const element = document.getElementById('plugin-state');
  const plugin = deck.state.plugin;
  if (plugin.connected) {
    element.dataset.state = 'connected';
    element.textContent = `${plugin.name} plugin connected`;
  } else if (plugin.exitStatus !== null) {
    element.dataset.state = 'exited';
    element.textContent = `${plugin.name} plugin exited with status ${plugin.exitStatus}`;
  } else {
    element.dataset.state = 'waiting';
    element.textContent = 'waiting for the plugin…';
  }
}

function select(index) {
  deck.selected = index;
  for (const element of document.querySelectorAll('.key')) {
    element.classList.toggle('selected', Number(element.dataset.index) === index);
  }
  updateToolbar();
  showInspector();
}

function updateToolbar() {
  const key = deck.state && deck.selected >= 0 ? deck.state.keys[deck.selected] : null;
  document.getElementById('place').disabled = !key || Boolean(key.context);
  document.getElementById('remove').disabled = !key || !key.context;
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
    heading.textContent = 'Settings';
    return;
  }
  heading.textContent = `${action.name} settings, key ${key.index + 1}`;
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
    payload: { settings: key.settings, coordinates: { column: key.column, row: key.row } },
  };
  fitToContent(frame);
  const connect = frame.contentWindow && frame.contentWindow.connectElgatoStreamDeckSocket;
  if (typeof connect !== 'function') return;
  connect.call(frame.contentWindow, deck.state.port, key.context, deck.state.registerEvent,
    JSON.stringify(deck.state.info), JSON.stringify(actionInfo));
}

function onKeyDown(event, index) {
  if (event.button !== 0) return;
  press(index);
}

// Enter and Space work a focused key as a click does: down on press, up on release.
function isPressKey(event) {
  return event.key === 'Enter' || event.key === ' ';
}

function onKeyboardDown(event, index) {
  if (!isPressKey(event)) return;
  event.preventDefault();
  if (event.repeat || deck.pressed >= 0) return;
  press(index);
}

function onKeyboardUp(event) {
  if (!isPressKey(event)) return;
  event.preventDefault();
  onPointerUp();
}

function press(index) {
  select(index);
  const key = deck.state.keys[index];
  if (!key.context) return;
  deck.pressed = index;
  keyElement(index).classList.add('pressed');
  send({ event: 'keyDown', key: index });
}

function onPointerUp() {
  if (deck.pressed < 0) return;
  const index = deck.pressed;
  deck.pressed = -1;
  const element = keyElement(index);
  if (element) element.classList.remove('pressed');
  send({ event: 'keyUp', key: index });
}

function onMessage(event) {
  const message = JSON.parse(event.data);
  if (message.event === 'deckState') {
    deck.state = message;
    deck.inspectorContext = '';
    buildKeys();
    buildActions();
    showPluginState();
    select(deck.selected < deck.state.keys.length ? deck.selected : -1);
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
    setTimeout(() => element.classList.remove(name), 1000);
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
    element.textContent = 'the deck program has stopped; reconnecting…';
    setTimeout(connect, 2000);
  };
}

document.getElementById('place').addEventListener('click', () => {
  if (deck.selected >= 0) send({ event: 'placeAction', key: deck.selected, action: deck.state.actions[0].uuid });
});
document.getElementById('remove').addEventListener('click', () => {
  if (deck.selected >= 0) send({ event: 'removeAction', key: deck.selected });
});
window.addEventListener('pointerup', onPointerUp);
// A key left while held (Tab, or the focus moving away) is released.
window.addEventListener('blur', onPointerUp);
document.addEventListener('focusout', (event) => {
  if (deck.pressed >= 0 && event.target === keyElement(deck.pressed)) onPointerUp();
});
window.addEventListener('pointercancel', onPointerUp);
connect();
