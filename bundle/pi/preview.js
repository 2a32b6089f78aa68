// The preview on the settings page: the whole camera picture, which the plugin
// sends about twice a second while the page is open, with this key's crop
// window outlined and the other keys' windows on the same camera drawn
// faintly, so that a block of keys can be lined up. Dragging the window moves
// the crop; the wheel, towards the pointer, or a pinch, steps the zoom.
'use strict';

const PREVIEW_MAX_ZOOM = 10;
const PREVIEW_MAX_SIDE = 4096;
// A mouse wheel's notch is 100 pixels in Chromium; a touchpad's many small
// deltas add up to one step per notch's worth.
const WHEEL_STEP = 100;
// How far two fingers move apart (or together) for one zoom step.
const PINCH_STEP = 1.25;

function clampNumber(value, low, high) {
  return Math.min(Math.max(value, low), high);
}

// Width over height of a window: a key's is square, a dial's part of the
// touch strip twice as wide as high (the plugin sends its "shape").
function aspectOf(crop) {
  const shape = crop.shape;
  const valid = Array.isArray(shape) && shape.length === 2 && shape.every((n) => Number.isInteger(n) && n > 0);
  return valid ? shape[0] / shape[1] : 1;
}

// The crop window on a picture of width × height, in its pixels, as the
// plugin places it: as high as the picture divided by the zoom (or as wide as
// the picture, where its shape is wider), moved by x and y from one edge
// (-100) to the other (100).
function cropWindow(width, height, crop) {
  const aspect = aspectOf(crop);
  if (isBlockCell(crop.block)) return blockCellWindow(width, height, crop.block, aspect);
  // The plugin counts zoom in hundredths.
  const zoom = clampNumber(Math.round(crop.zoom * 100) / 100 || 1, 1, PREVIEW_MAX_ZOOM);
  let high = height / zoom;
  let wide = high * aspect;
  if (wide > width) [wide, high] = [width, width / aspect];
  high = Math.min(high, height);
  const x = clampNumber(crop.x, -100, 100);
  const y = clampNumber(crop.y, -100, 100);
  return { width: wide, height: high, left: ((x + 100) * (width - wide)) / 200, top: ((y + 100) * (height - high)) / 200 };
}

function isBlockCell(block) {
  return Boolean(block) && typeof block === 'object' &&
    ['columns', 'rows', 'column', 'row'].every((key) => Number.isInteger(block[key]) && block[key] >= 0) &&
    block.column < block.columns && block.row < block.rows;
}

// A key's cell of its block, as the plugin lays the block over the largest
// centred part of the picture with the block's proportions.
function blockCellWindow(width, height, block, aspect) {
  const wider = width * block.rows >= height * block.columns * aspect;
  const high = wider ? height / block.rows : width / block.columns / aspect;
  const wide = high * aspect;
  const left = (width - wide * block.columns) / 2 + wide * block.column;
  const top = (height - high * block.rows) / 2 + high * block.row;
  return { width: wide, height: high, left, top };
}

// "2,1": a key's column and row counted from 1, as a user counts keys.
function placeLabel(crop) {
  if (!Number.isInteger(crop.column) || !Number.isInteger(crop.row)) return '';
  return `${crop.column + 1},${crop.row + 1}`;
}

// The x (or y) that puts the window's edge at start; null where the window
// fills the picture that way and cannot move.
function positionFor(start, length, side) {
  const room = length - side;
  if (room < 0.5) return null;
  return clampNumber(Math.round((start / room) * 200 - 100), -100, 100);
}

// The x and y that keep the picture's point under the pointer where it is in
// the window as the zoom changes to zoom; the old ones where the window
// cannot move.
function zoomTowards(width, height, crop, zoom, point) {
  const before = cropWindow(width, height, crop);
  const after = cropWindow(width, height, { zoom, x: 0, y: 0, shape: crop.shape });
  const share = (at, start, length) => clampNumber((at - start) / (length || 1), 0, 1);
  const x = positionFor(point.x - share(point.x, before.left, before.width) * after.width, width, after.width);
  const y = positionFor(point.y - share(point.y, before.top, before.height) * after.height, height, after.height);
  return { x: x === null ? crop.x : x, y: y === null ? crop.y : y };
}

// Where a key new on a camera starts when its window lies on another key's:
// a window as large as its nearest neighbour's (by their keys' places), next
// to it on the side the key is on. null when no neighbour has a place, or the
// window lies on none of theirs.
function windowBeside(width, height, own, others) {
  if (!placeLabel(own)) return null;
  const placed = others.filter((other) => placeLabel(other) && placeLabel(other) !== placeLabel(own));
  if (placed.length === 0) return null;
  const distance = (other) => Math.abs(other.column - own.column) + Math.abs(other.row - own.row);
  const neighbour = placed.reduce((best, other) => (distance(other) < distance(best) ? other : best));
  const near = cropWindow(width, height, neighbour);
  const mine = cropWindow(width, height, own);
  const overlap = (start, otherStart, length, otherLength) =>
    Math.min(start + length, otherStart + otherLength) - Math.max(start, otherStart);
  if (overlap(mine.left, near.left, mine.width, near.width) <= 0 ||
    overlap(mine.top, near.top, mine.height, near.height) <= 0) return null;
  const x = positionFor(near.left + Math.sign(own.column - neighbour.column) * near.width, width, near.width);
  const y = positionFor(near.top + Math.sign(own.row - neighbour.row) * near.height, height, near.height);
  const zoom = clampNumber(Math.round((height / near.height) * 100) / 100, 1, PREVIEW_MAX_ZOOM);
  return { zoom, x: x === null ? 0 : x, y: y === null ? 0 : y };
}

function isCrop(value) {
  return Boolean(value) && typeof value === 'object' &&
    ['zoom', 'x', 'y'].every((key) => Number.isFinite(value[key]));
}

// The preview payload, or null when it is not one this page can draw.
function previewFrom(payload) {
  if (!payload || typeof payload !== 'object') return null;
  const { image, width, height } = payload;
  if (typeof image !== 'string' || !image.startsWith('data:image/jpeg;base64,')) return null;
  const sizeOk = (n) => Number.isInteger(n) && n > 0 && n <= PREVIEW_MAX_SIDE;
  if (!sizeOk(width) || !sizeOk(height) || !isCrop(payload)) return null;
  const others = Array.isArray(payload.others) ? payload.others.filter(isCrop) : [];
  const crop = { zoom: payload.zoom, x: payload.x, y: payload.y, block: payload.block, shape: payload.shape };
  return { image, width, height, crop, others };
}

// How far, in CSS pixels, a press on another key's window may move and still
// be a click on it rather than a drag of this key's window.
const CLICK_SLOP = 4;

// handlers: crop() the window to draw now ({zoom, x, y}), or null for the
// plugin's; move(x, y) while dragging; zoom(step, towards) for +1 or -1, with
// towards(zoom) giving the x and y that zoom about the pointer, if any;
// dragging(on); open({column, row}) for a click on another key's window.
function createPreview(canvas, handlers) {
  const context = canvas.getContext('2d');
  const state = {
    shown: null, image: null, loading: null, drag: null, pointers: new Map(), pinch: 0, wheel: 0,
    pressOnOther: null,  // { other, clientX, clientY } while a press on another window may be a click
  };

  // The page's own crop has the shape of the window the plugin sent.
  function currentCrop() {
    const own = handlers.crop();
    return own ? { ...own, shape: state.shown.crop.shape } : state.shown.crop;
  }

  function draw() {
    if (!state.shown || !state.image) return;
    const { width, height, others } = state.shown;
    if (canvas.width !== width || canvas.height !== height) {
      canvas.width = width;
      canvas.height = height;
    }
    context.drawImage(state.image, 0, 0, width, height);
    context.save();
    context.setLineDash([4, 3]);
    context.lineWidth = 1.5;
    context.strokeStyle = 'rgba(255, 255, 255, 0.55)';
    context.font = 'bold 11px sans-serif';
    context.textBaseline = 'top';
    for (const other of others) {
      const square = cropWindow(width, height, other);
      context.strokeRect(square.left + 0.75, square.top + 0.75, square.width - 1.5, square.height - 1.5);
      // With three or more windows, their keys' places tell them apart.
      const label = placeLabel(other);
      if (!label) continue;
      context.fillStyle = 'rgba(0, 0, 0, 0.6)';
      context.fillRect(square.left + 2, square.top + 2, context.measureText(label).width + 6, 14);
      context.fillStyle = 'rgba(255, 255, 255, 0.9)';
      context.fillText(label, square.left + 5, square.top + 4);
    }
    context.restore();
    // Outside this key's window the picture is dimmed, so the window stands
    // out on a bright or a dark picture alike.
    const own = cropWindow(width, height, currentCrop());
    context.fillStyle = 'rgba(0, 0, 0, 0.45)';
    context.beginPath();
    context.rect(0, 0, width, height);
    context.rect(own.left, own.top, own.width, own.height);
    context.fill('evenodd');
    context.lineWidth = 2.5;
    context.strokeStyle = '#4da3ff';
    context.strokeRect(own.left + 1.25, own.top + 1.25, own.width - 2.5, own.height - 2.5);
  }

  // A new picture replaces the old one once it is decoded; until then the
  // old one stays, so the preview never flickers empty.
  function show(payload) {
    const preview = previewFrom(payload);
    if (!preview) return false;
    const image = new Image();
    state.loading = image;
    image.onload = () => {
      if (state.loading !== image) return;
      state.loading = null;
      state.image = image;
      state.shown = preview;
      draw();
      if (handlers.shown) handlers.shown();
    };
    image.src = preview.image;
    return true;
  }

  // A pointer's place in the picture's pixels.
  function pointOf(event) {
    const box = canvas.getBoundingClientRect();
    return {
      x: ((event.clientX - box.left) * canvas.width) / (box.width || 1),
      y: ((event.clientY - box.top) * canvas.height) / (box.height || 1),
    };
  }

  function pinchDistance() {
    const [a, b] = [...state.pointers.values()];
    return Math.hypot(a.x - b.x, a.y - b.y);
  }

  function dragTo(point) {
    const crop = currentCrop();
    const { width, height } = state.shown;
    const square = cropWindow(width, height, crop);
    const x = positionFor(point.x - state.drag.grabX, width, square.width);
    const y = positionFor(point.y - state.drag.grabY, height, square.height);
    const next = { x: x === null ? crop.x : x, y: y === null ? crop.y : y };
    if (next.x !== crop.x || next.y !== crop.y) handlers.move(next.x, next.y);
  }

  function within(square, point) {
    return point.x >= square.left && point.x <= square.left + square.width &&
      point.y >= square.top && point.y <= square.top + square.height;
  }

  // The other key's window under the point, outside this key's own, that
  // names its key's place; the one drawn last where windows overlap.
  function otherAt(point) {
    if (!state.shown || !handlers.open) return null;
    const { width, height, others } = state.shown;
    if (within(cropWindow(width, height, currentCrop()), point)) return null;
    return others.findLast((other) => placeLabel(other) && within(cropWindow(width, height, other), point)) || null;
  }

  function startDrag(point) {
    const crop = currentCrop();
    const square = cropWindow(state.shown.width, state.shown.height, crop);
    // Grabbed inside, the window keeps its place under the pointer; a press
    // beside it brings the window's centre there.
    state.drag = within(square, point) ? { grabX: point.x - square.left, grabY: point.y - square.top }
      : { grabX: square.width / 2, grabY: square.height / 2 };
    state.drag.from = { x: crop.x, y: crop.y };
    handlers.dragging(true);
    dragTo(point);
  }

  function endDrag() {
    if (!state.drag) return;
    state.drag = null;
    handlers.dragging(false);
  }

  canvas.addEventListener('pointerdown', (event) => {
    if (!state.shown || (event.pointerType === 'mouse' && event.button !== 0)) return;
    event.preventDefault();
    // Captured, a drag goes on when the pointer leaves the preview; a pointer
    // that is already gone again cannot be captured and needs no capture.
    try {
      canvas.setPointerCapture(event.pointerId);
    } catch (error) {
      // nothing to follow
    }
    const point = pointOf(event);
    state.pointers.set(event.pointerId, point);
    if (state.pointers.size === 2) {
      state.pressOnOther = null;
      // A second finger turns the drag into a pinch, and the window goes back
      // to where the first finger found it.
      if (state.drag) {
        const { from } = state.drag;
        const crop = currentCrop();
        if (from.x !== crop.x || from.y !== crop.y) handlers.move(from.x, from.y);
      }
      endDrag();
      state.pinch = pinchDistance();
      return;
    }
    if (state.pointers.size > 2) return;
    // On another key's window a press waits: let go where it was, it opens
    // that key; moved, it drags this key's window as a press beside it does.
    const other = otherAt(point);
    if (other) {
      state.pressOnOther = { other, clientX: event.clientX, clientY: event.clientY };
      return;
    }
    startDrag(point);
  });

  canvas.addEventListener('pointermove', (event) => {
    if (!state.pointers.has(event.pointerId)) {
      if (state.pointers.size === 0) canvas.classList.toggle('over-other', Boolean(otherAt(pointOf(event))));
      return;
    }
    const point = pointOf(event);
    state.pointers.set(event.pointerId, point);
    const press = state.pressOnOther;
    if (press && Math.hypot(event.clientX - press.clientX, event.clientY - press.clientY) > CLICK_SLOP) {
      state.pressOnOther = null;
      startDrag(point);
      return;
    }
    if (state.pointers.size === 2 && state.pinch > 0) {
      const ratio = pinchDistance() / state.pinch;
      if (ratio >= PINCH_STEP || ratio <= 1 / PINCH_STEP) {
        handlers.zoom(ratio > 1 ? 1 : -1);
        state.pinch = pinchDistance();
      }
    } else if (state.drag) {
      dragTo(point);
    }
  });

  const release = (event) => {
    if (!state.pointers.delete(event.pointerId)) return;
    const press = state.pressOnOther;
    state.pressOnOther = null;
    if (press && event.type === 'pointerup') handlers.open({ column: press.other.column, row: press.other.row });
    if (state.pointers.size < 2) state.pinch = 0;
    if (state.pointers.size === 0) endDrag();
  };
  canvas.addEventListener('pointerup', release);
  canvas.addEventListener('pointercancel', release);

  canvas.addEventListener('wheel', (event) => {
    if (!state.shown) return;
    event.preventDefault();
    const unit = event.deltaMode === 1 ? 33 : event.deltaMode === 2 ? canvas.clientHeight : 1;
    const delta = event.deltaY * unit;
    // Turning back starts counting afresh.
    if (Math.sign(delta) !== Math.sign(state.wheel)) state.wheel = 0;
    state.wheel += delta;
    if (Math.abs(state.wheel) < WHEEL_STEP) return;
    // Away from the user (up) zooms in, as in maps and picture viewers,
    // towards the pointer.
    const { width, height } = state.shown;
    const point = pointOf(event);
    handlers.zoom(state.wheel < 0 ? 1 : -1, (zoom) => zoomTowards(width, height, currentCrop(), zoom, point));
    state.wheel = 0;
  }, { passive: false });

  // Another camera's picture must not pass for this one's: the canvas goes
  // blank until the new camera sends its first picture.
  function forget() {
    state.shown = null;
    state.image = null;
    state.loading = null;
    state.drag = null;
    state.pointers.clear();
    state.pinch = 0;
    state.pressOnOther = null;
    context.clearRect(0, 0, canvas.width, canvas.height);
  }

  return { show, draw, forget, dragging: () => state.drag !== null };
}
