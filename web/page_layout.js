// Where the screen and its buttons go on the page. The program places the
// screen in the viewport's device pixels as every display of it does
// (vistelo_place_screen): mode 13h as a VGA monitor shows it, 4:3, as large
// as the window allows; the SVGA modes at the largest whole number of
// device pixels a screen pixel that fits (640 x 400 at 4:3, the others
// square), or shrunk to fit when even one does not; the display's own mode
// is the viewport, one to one. It also says which screen pixel lies under
// the pointer (vistelo_screen_pixel_at). Every box starts and ends on a
// device pixel, so that a screen pixel is the same number of device pixels
// wherever it lies.
//
// The bottom text row (the viewer's status row) is drawn again over the
// screen's bottom edge, at a whole multiple of its size, wherever the row
// itself would be less than 10 CSS pixels tall: on a phone an SVGA mode's
// 16-pixel row is 5 CSS pixels. The buttons go beside the screen where the
// viewport has room, else over it, clear of the status row.
'use strict';

var VisteloLayout = (function () {
  const kSmallestRow = 10; // CSS pixels: the status row is at least this tall
  const kButton = 48;      // CSS pixels a button, gap included: 56
  const kBeside = kButton + 16;

  const element = id => document.getElementById(id);

  // The screen's geometry as laid out last: its box in device pixels and
  // device pixels per screen pixel across and down.
  const shown = { left: 0, top: 0, width: 0, height: 0, across: 1, down: 1 };
  // The status row as the last frame had it: its top, its height, the
  // cells that hold text.
  const row = { top: 0, height: 0, cells: 0 };

  function ratio() {
    return window.devicePixelRatio || 1;
  }

  // What the page can show at one screen pixel to one of its own: the
  // viewport in device pixels.
  function capacity() {
    return [Math.floor(window.innerWidth * ratio()), Math.floor(window.innerHeight * ratio())];
  }

  // A call into the program that answers `count` numbers in its memory.
  function ask(name, count, ...args) {
    const at = Module[name](...args) >> 2;
    return Array.from(Module.HEAP32.subarray(at, at + count));
  }

  // The program is there to ask (the screen is shown only by it). Its
  // exported calls exist as soon as the script runs, but they reach into
  // the program only once its code is loaded and it has started, which a
  // resize or a turned phone can come before.
  function programReady() {
    return typeof Module === 'object' && Module.calledRun === true;
  }

  // Lays `e` out over device pixels left to left + width - 1 and top to
  // top + height - 1. The browser keeps CSS pixels in 64ths and rounds a
  // box's edges to device pixels, so each edge is given a hair past its
  // device pixel's own edge, which then rounds to it whether the browser
  // rounds down or to the nearest.
  function place(e, left, top, width, height) {
    const r = ratio();
    const edge = device => Math.ceil(device / r * 64) / 64;
    e.style.left = edge(left) + 'px';
    e.style.top = edge(top) + 'px';
    e.style.width = edge(left + width) - edge(left) + 'px';
    e.style.height = edge(top + height) - edge(top) + 'px';
  }

  function layOut() {
    if (!programReady()) {
      return;
    }
    const canvas = element('screen');
    const [room, roomDown] = capacity();
    const [left, top, width, height] =
      ask('_vistelo_place_screen', 4, canvas.width, canvas.height, room, roomDown);
    Object.assign(shown, {
      left, top, width, height, across: width / canvas.width, down: height / canvas.height,
    });
    place(element('picture'), shown.left, shown.top, width, height);
    layOutStatus();
    placeControls();
  }

  // The status row drawn again, larger, from the screen's own pixels of
  // the cells that hold text.
  function layOutStatus() {
    const status = element('status');
    const rowHeight = row.height * shown.down / ratio();
    if (row.cells === 0 || rowHeight >= kSmallestRow) {
      status.hidden = true;
      return;
    }
    let times = Math.ceil(kSmallestRow / rowHeight);
    // Down scaled screens too get a whole number of device pixels a pixel.
    const down = Math.max(1, Math.round(shown.down)) * times;
    const across = Math.max(1, Math.round(shown.across)) * times;
    const width = Math.min(row.cells * 8 * across, shown.width);
    const bottom = Math.round((row.top + row.height) * shown.down);
    place(status, 0, Math.max(0, bottom - row.height * down), width, row.height * down);
    status.hidden = false;
  }

  function statusHeight() {
    const status = element('status');
    const own = row.height * shown.down / ratio();
    return status.hidden ? own : Math.max(own, parseFloat(status.style.height));
  }

  // Beside the screen (above and below it, or left and right of it) where
  // there is room for a button, else over it.
  function placeControls() {
    const r = ratio();
    const left = shown.left / r;
    const top = shown.top / r;
    const width = shown.width / r;
    const height = shown.height / r;
    const right = window.innerWidth - left - width;
    const below = window.innerHeight - top - height;
    const controls = element('controls');
    const first = controls.querySelector('.top');
    const second = controls.querySelector('.bottom');
    for (const bar of [first, second]) {
      bar.style.cssText = '';
    }
    if (top >= kBeside && below >= kBeside) {
      controls.dataset.place = 'above-below';
      first.style.top = (top - kButton) / 2 + 'px';
      second.style.top = top + height + (below - kButton) / 2 + 'px';
    } else if (left >= kBeside && right >= kBeside) {
      controls.dataset.place = 'beside';
      first.style.left = (left - kButton) / 2 + 'px';
      second.style.left = left + width + (right - kButton) / 2 + 'px';
    } else {
      controls.dataset.place = 'over';
      first.style.left = second.style.left = left + 'px';
      first.style.width = second.style.width = width + 'px';
      first.style.top = top + 8 + 'px';
      second.style.top = top + height - statusHeight() - 8 - kButton + 'px';
    }
  }

  // The status row of the frame just drawn: the bottom text row, whose
  // cells are `cellHeight` pixels tall, and how many of its cells from the
  // left hold text.
  function setStatusRow(rowTop, cellHeight, cells) {
    const changed = row.top !== rowTop || row.height !== cellHeight || row.cells !== cells;
    Object.assign(row, { top: rowTop, height: cellHeight, cells });
    if (changed) {
      layOutStatus();
      placeControls();
    }
    return row;
  }

  // The screen pixel under a point of the page, held within the screen.
  function screenPoint(clientX, clientY) {
    const canvas = element('screen');
    if (!programReady() || shown.width === 0 || shown.height === 0) {
      return [0, 0];
    }
    const r = ratio();
    const [x, y] = ask('_vistelo_screen_pixel_at', 2, shown.left, shown.top, shown.width,
                       shown.height, canvas.width, canvas.height,
                       Math.floor(clientX * r * 64), Math.floor(clientY * r * 64));
    const clamp = (value, size) => Math.min(size - 1, Math.max(0, value));
    return [clamp(x, canvas.width), clamp(y, canvas.height)];
  }

  return { capacity, layOut, setStatusRow, screenPoint };
})();
