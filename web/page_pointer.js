// The pointer: the mouse, a pen and fingers on the screen, for the mouse
// driver of the emulated PC. Positions are the screen pixels under the
// pointer, clamped to its edges. What happens is queued here and taken one
// step at a time by the display's poll (take): a move (to the latest
// position: moves in a row are one), a button going down or up, or wheel
// clicks (clicks in a row are one step, so the viewer keeps the point under
// the pointer over all of them at once), so that the program sees every
// press and release where it happened.
'use strict';

var VisteloPointer = (function () {
  const kMove = 0;
  const kButton = 1;
  const kWheel = 2;
  const kQueueLimit = 256;
  // Two fingers zoom one step each time their distance grows or shrinks by
  // a quarter, as wheel clicks at their midpoint: growing enlarges, as the
  // wheel turned away from the user does.
  const kPinchStep = 1.25;
  const kPinchShortest = 8; // CSS pixels: closer fingers count as this far
  // A wheel notch, in CSS pixels of a wheel event; a touchpad's small
  // deltas add up to one. A touchpad's pinch comes as wheel events with
  // Ctrl, whose deltas are about 100 times the log of the scale.
  const kWheelNotch = 120;
  const kPinchWheelStep = 100 * Math.log(kPinchStep);
  // Wheel clicks, one event's or a queued sum, are held within a 16-bit
  // count, so that they reach the program (a 32-bit integer) with their
  // sign however far an event says the wheel turned; the mouse driver
  // reports at most 127 a read.
  const kMostWheelClicks = 32767;

  // What the page tells the pointer: whether the screen is shown, the
  // screen pixel under a point of the page, and what to do on any input.
  let page = null;

  const queue = [];
  const queued = { x: -1, y: -1 }; // the position of the latest move queued
  const mouse = { buttons: 0, onControl: false }; // DOM bits: left 1, right 2, middle 4
  const fingers = new Map(); // pointerId -> {x, y} in CSS pixels
  // 'drag' (one finger), 'pinch', 'done' (until the fingers are lifted);
  // base: the fingers' distance at the latest zoom step.
  const gesture = { kind: 'none', base: 0 };
  const wheel = { sum: 0, time: -Infinity }; // a touchpad's deltas not yet a notch

  function boundedClicks(clicks) {
    return Math.max(-kMostWheelClicks, Math.min(kMostWheelClicks, clicks));
  }

  function push(kind, a, b) {
    const last = queue[queue.length - 1];
    if (kind === kWheel) {
      a = boundedClicks(a);
    }
    if (last && last[0] === kind && kind !== kButton) {
      if (kind === kMove) {
        last[1] = a;
        last[2] = b;
      } else {
        last[1] = boundedClicks(last[1] + a);
      }
    } else if (queue.length < kQueueLimit || kind === kButton) {
      queue.push([kind, a, b]);
    }
    page.wake();
  }

  // The next step for the mouse driver, [kind, a, b], or null.
  function take() {
    return queue.length > 0 ? queue.shift() : null;
  }

  function waiting() {
    return queue.length > 0;
  }

  function moveTo(clientX, clientY) {
    const [x, y] = page.screenPoint(clientX, clientY);
    if (x !== queued.x || y !== queued.y) {
      queued.x = x;
      queued.y = y;
      push(kMove, x, y);
    }
  }

  function reset() {
    queue.length = 0;
    queued.x = queued.y = -1;
    mouse.buttons = 0;
    mouse.onControl = false;
    fingers.clear();
    gesture.kind = 'none';
    wheel.sum = 0;
  }

  // A mouse or a pen: its buttons as they are now.
  function mouseInput(event) {
    moveTo(event.clientX, event.clientY);
    if (mouse.onControl) {
      mouse.onControl = event.buttons !== 0;
      return;
    }
    const buttons = event.buttons & 7;
    for (let button = 0; button < 3; ++button) {
      const bit = 1 << button;
      if ((buttons ^ mouse.buttons) & bit) {
        push(kButton, button, buttons & bit ? 1 : 0);
      }
    }
    mouse.buttons = buttons;
  }

  function pinchDistance() {
    const [a, b] = fingers.values();
    return Math.hypot(a.x - b.x, a.y - b.y);
  }

  // Fingers: one drags with the left button down; a second one ends the
  // drag where it is and starts a pinch.
  function fingerDown(event) {
    fingers.set(event.pointerId, { x: event.clientX, y: event.clientY });
    if (fingers.size === 1 && gesture.kind === 'none') {
      gesture.kind = 'drag';
      moveTo(event.clientX, event.clientY);
      push(kButton, 0, 1);
    } else if (fingers.size === 2) {
      if (gesture.kind === 'drag') {
        push(kButton, 0, 0);
      }
      gesture.kind = 'pinch';
      gesture.base = Math.max(kPinchShortest, pinchDistance());
    }
  }

  function fingerMove(event) {
    const finger = fingers.get(event.pointerId);
    if (!finger) {
      return;
    }
    finger.x = event.clientX;
    finger.y = event.clientY;
    if (gesture.kind === 'drag') {
      moveTo(finger.x, finger.y);
    } else if (gesture.kind === 'pinch') {
      pinch();
    }
  }

  function fingerUp(event) {
    if (!fingers.delete(event.pointerId)) {
      return;
    }
    if (gesture.kind === 'drag') {
      push(kButton, 0, 0);
    }
    gesture.kind = fingers.size === 0 ? 'none' : 'done';
  }

  function pinch() {
    const distance = Math.max(kPinchShortest, pinchDistance());
    let clicks = 0;
    while (distance >= gesture.base * kPinchStep) {
      gesture.base *= kPinchStep;
      --clicks;
    }
    while (distance <= gesture.base / kPinchStep) {
      gesture.base /= kPinchStep;
      ++clicks;
    }
    if (clicks !== 0) {
      const [a, b] = fingers.values();
      moveTo((a.x + b.x) / 2, (a.y + b.y) / 2);
      push(kWheel, clicks, 0);
    }
  }

  function pointerInput(event) {
    if (!page.shown()) {
      return;
    }
    page.input();
    const onButton = event.target.closest && event.target.closest('button');
    if (event.pointerType === 'touch') {
      if (event.type === 'pointerdown') {
        if (!onButton) {
          fingerDown(event);
        }
      } else if (event.type === 'pointermove') {
        fingerMove(event);
      } else {
        fingerUp(event);
      }
      return;
    }
    if (event.type === 'pointerdown') {
      if (onButton) {
        mouse.onControl = mouse.buttons === 0;
        return;
      }
      // Drags go on outside the picture, and their release is seen.
      event.currentTarget.setPointerCapture(event.pointerId);
    }
    if (event.type === 'pointercancel') {
      mouseInput({ clientX: event.clientX, clientY: event.clientY, buttons: 0 });
      return;
    }
    mouseInput(event);
  }

  function wheelInput(event) {
    if (!page.shown()) {
      return;
    }
    event.preventDefault(); // neither scroll nor zoom the page
    page.input();
    let delta = event.deltaY;
    if (event.deltaMode === WheelEvent.DOM_DELTA_LINE) {
      delta *= kWheelNotch / 3;
    } else if (event.deltaMode === WheelEvent.DOM_DELTA_PAGE) {
      delta *= kWheelNotch * 3;
    }
    if (delta === 0) {
      return;
    }
    const notch = event.ctrlKey ? kPinchWheelStep : kWheelNotch;
    if (event.timeStamp - wheel.time > 500 || Math.sign(delta) !== Math.sign(wheel.sum)) {
      wheel.sum = 0;
    }
    wheel.time = event.timeStamp;
    let clicks;
    if (Math.abs(delta) >= kWheelNotch / 2) {
      // A mouse's notch: at least one click.
      clicks = Math.sign(delta) * Math.max(1, Math.round(Math.abs(delta) / kWheelNotch));
      wheel.sum = 0;
    } else {
      wheel.sum += delta;
      clicks = Math.trunc(wheel.sum / notch);
      wheel.sum -= clicks * notch;
    }
    moveTo(event.clientX, event.clientY);
    if (clicks !== 0) {
      push(kWheel, clicks, 0);
    }
  }

  // Pointer input over `box` (the whole screen area, buttons included),
  // the wheel over `wheelArea`.
  function attach(box, wheelArea, pageSide) {
    page = pageSide;
    for (const type of ['pointerdown', 'pointermove', 'pointerup', 'pointercancel']) {
      box.addEventListener(type, pointerInput);
    }
    wheelArea.addEventListener('wheel', wheelInput, { passive: false });
  }

  return { attach, take, waiting, reset };
})();
