// The page around the program: the chooser (file input, sample button,
// dropped files, ?pcx= addresses), the screen canvas with its keys, its
// pointer and its on-screen buttons, and the waits the program
// (vistelo.js) suspends itself in. Files are read here,
// in the browser, and handed to the program in its in-memory file system;
// nothing is sent anywhere.
'use strict';

var VisteloPage = (function () {
  // Mode 13h's screen; the SVGA modes come at their own sizes.
  const kWidth = 320;
  const kHeight = 200;

  let chosen = null;        // pictures read and waiting for the program
  let choice = 0;           // the latest choice wins while files are read
  let pictureWaiter = null; // resolves the program's wait for pictures
  let paths = [];
  let running = false;
  let screenShown = false;
  let output = [];          // what the program wrote in the text mode
  let wake = null;          // ends the program's wait for a key early
  let image = null;
  let notFetched = [];      // what could not be fetched of the pictures chosen last
  let allNotFetched = false;

  const element = id => document.getElementById(id);

  // ---- The page's language: Portuguese, the program's own, or English ----
  // The first of the browser's languages that is one of the two; Portuguese
  // when none is. The page is written in Portuguese: in English the texts
  // marked data-text, the labels marked data-label and the page's own
  // messages are put in their place.
  const kTexts = {
    about: ['Mostra figuras PCX de 256 cores como um PC com placa VGA as mostra.',
      'Shows 256-colour PCX pictures as a PC with a VGA card shows them.'],
    files: ['Arquivos PCX ou DCX:', 'PCX or DCX files:'],
    sample: ['Abrir o exemplo', 'Open the sample'],
    install: ['Instalar', 'Install'],
    drop: ['', 'Or drop PCX or DCX files anywhere on this page. The files are read in this ' +
      'browser and sent nowhere.'],
    keys: ['', 'The arrows, Ctrl+Left, Ctrl+Right, Home, PageUp and PageDown move; + and - ' +
      'change the zoom; Space and Backspace go from one picture (or page of a DCX) to ' +
      'another; m changes the video mode (320 x 200, the SVGA modes, the size of this ' +
      'window); Esc comes back here.'],
    pointer: ['', 'With the mouse or a finger: drag the picture to move it; the mouse wheel or ' +
      'two fingers moving apart or together change the zoom. A tap on the picture shows ' +
      'the buttons.'],
    back: ['Voltar à escolha de arquivos', 'Back to choosing files', 'Esc'],
    fullScreen: ['Tela cheia', 'Full screen'],
    leaveFullScreen: ['Sair da tela cheia', 'Leave full screen'],
    previous: ['Figura anterior', 'Previous picture', 'Backspace'],
    zoomOut: ['Diminuir o zoom', 'Zoom out', '-'],
    zoomIn: ['Aumentar o zoom', 'Zoom in', '+'],
    mode: ['Modo de vídeo seguinte', 'Next video mode', 'm'],
    next: ['Próxima figura', 'Next picture', null],
    nextKey: ['Espaço', 'Space'],
    needsServer: ['Esta página precisa de um servidor web (make web-serve).',
      'This page needs a web server (make web-serve).'],
    notLoaded: ['O programa não pôde ser carregado.', 'The program could not be loaded.'],
    notFetched: ['Não foi possível obter a figura %s.', 'The picture %s could not be fetched.'],
    // What the program writes, in its own words.
    'Erro na leitura do arquivo.': ['Erro na leitura do arquivo.', 'Error reading the file.'],
  };

  function PageLanguage() {
    const wanted = navigator.languages && navigator.languages.length ? navigator.languages
      : [navigator.language || ''];
    for (const language of wanted) {
      const code = String(language).toLowerCase();
      if (code === 'pt' || code.startsWith('pt-')) {
        return 0;
      }
      if (code === 'en' || code.startsWith('en-')) {
        return 1;
      }
    }
    return 0;
  }
  const language = PageLanguage();

  // The text `key` in the page's language (`key` itself when it has none).
  function say(key, ...values) {
    const texts = kTexts[key];
    let text = texts && texts[language] ? texts[language] : key;
    for (const value of values) {
      text = text.replace('%s', value);
    }
    return text;
  }

  function labelOf(key) {
    const texts = kTexts[key];
    const keyName = key === 'next' ? say('nextKey') : texts[2];
    return { label: say(key), title: keyName ? say(key) + ' (' + keyName + ')' : say(key) };
  }

  function translatePage() {
    document.documentElement.lang = language === 1 ? 'en' : 'pt';
    if (language === 0) {
      return; // the page is written in Portuguese
    }
    for (const e of document.querySelectorAll('[data-text]')) {
      e.textContent = say(e.dataset.text);
    }
    for (const e of document.querySelectorAll('[data-label]')) {
      const { label, title } = labelOf(e.dataset.label);
      e.setAttribute('aria-label', label);
      e.title = title;
    }
  }
  // ---- end of the page's language ----

  // The program's wait for pictures, and what it gets.
  function waitForPictures() {
    return new Promise(resolve => {
      pictureWaiter = resolve;
      deliver();
    });
  }

  function picturePath(index) {
    return paths[index] || '';
  }

  function deliver() {
    if (!pictureWaiter || !chosen) {
      return;
    }
    paths = store(chosen);
    chosen = null;
    running = true;
    output = [];
    element('message').textContent = '';
    const resolve = pictureWaiter;
    pictureWaiter = null;
    resolve(paths.length);
  }

  // Each picture in a folder of its own, under its own name, so that two
  // files of the same name stay apart. A file the browser could not read is
  // named but left out: the program then cannot open it.
  function store(files) {
    const fs = Module.FS;
    removeTree(fs, '/pictures');
    fs.mkdir('/pictures');
    return files.map((file, i) => {
      const folder = '/pictures/' + i;
      fs.mkdir(folder);
      let name = file.name.replace(/[\/\0]/g, '_');
      if (name === '' || name === '.' || name === '..') {
        name = 'picture.pcx';
      }
      const path = folder + '/' + name;
      if (file.data) {
        fs.writeFile(path, file.data);
      }
      return path;
    });
  }

  function removeTree(fs, path) {
    let entries;
    try {
      entries = fs.readdir(path);
    } catch (e) {
      return;
    }
    for (const entry of entries) {
      if (entry === '.' || entry === '..') {
        continue;
      }
      const inner = path + '/' + entry;
      if (fs.isDir(fs.stat(inner).mode)) {
        removeTree(fs, inner);
      } else {
        fs.unlink(inner);
      }
    }
    fs.rmdir(path);
  }

  // Where pictures come from: a file of the user's, or an address.
  function fromFile(file) {
    return { name: file.name, read: () => file.arrayBuffer() };
  }

  function fromAddress(address) {
    let url;
    try {
      url = new URL(address, document.baseURI);
    } catch (e) {
      return { name: 'picture.pcx', read: () => Promise.reject(e) };
    }
    const segments = url.pathname.split('/');
    let name = segments[segments.length - 1];
    try {
      name = decodeURIComponent(name);
    } catch (e) {
      // keep it as it is written
    }
    return {
      name: name || 'picture.pcx',
      fetched: true,
      read: () => fetch(url).then(response => {
        if (!response.ok) {
          throw new Error(url + ': ' + response.status);
        }
        return response.arrayBuffer();
      }),
    };
  }

  async function choose(sources) {
    if (running || sources.length === 0) {
      return;
    }
    const mine = ++choice;
    const files = await Promise.all(sources.map(async source => {
      try {
        return { name: source.name, data: new Uint8Array(await source.read()) };
      } catch (e) {
        console.warn('vistelo: ' + source.name + ': ' + e);
        return { name: source.name, data: null, notFetched: !!source.fetched };
      }
    }));
    // A picture named by its address that could not be fetched is said so
    // when the program has ended, not taken for a file it could not read.
    notFetched = files.filter(f => f.notFetched).map(f => say('notFetched', f.name));
    allNotFetched = files.every(f => f.notFetched);
    if (mine !== choice || running) {
      return;
    }
    chosen = files;
    deliver();
  }

  function programEnded(exitCode) {
    running = false;
    const said = allNotFetched ? [] : output.map(line => say(line));
    element('message').textContent = notFetched.concat(said).join('\n');
    if (exitCode !== 0 && output.length === 0) {
      console.warn('vistelo: exit code ' + exitCode);
    }
    if (document.fullscreenElement && document.exitFullscreen) {
      document.exitFullscreen().catch(() => {});
    }
    openLaunchedLater();
  }

  function failed(text) {
    if (document.readyState === 'loading') {
      document.addEventListener('DOMContentLoaded', () => failed(text));
      return;
    }
    running = true; // nothing more can be run
    hideScreen();
    element('message').textContent = text;
  }

  // The screen.
  function showScreen() {
    if (document.activeElement && document.activeElement.blur) {
      document.activeElement.blur();
    }
    element('chooser').hidden = true;
    element('screen-box').hidden = false;
    screenShown = true;
    resetPointer();
  }

  function hideScreen() {
    screenShown = false;
    resetPointer();
    document.title = 'vistelo';
    element('screen-box').hidden = true;
    element('chooser').hidden = false;
  }

  // The picture's name and place, as the window's title shows them.
  function setTitle(title) {
    document.title = title || 'vistelo';
  }

  // What the page can show at one screen pixel to one of its own: the
  // viewport in device pixels.
  function capacity() {
    const ratio = window.devicePixelRatio || 1;
    return [Math.floor(window.innerWidth * ratio), Math.floor(window.innerHeight * ratio)];
  }

  // The canvas's size on the page. Mode 13h as a VGA monitor shows it: 4:3,
  // as large as the window allows (the style sheet's box). The SVGA modes
  // at the largest whole number of device pixels a screen pixel that fits
  // (640 x 400 at 4:3, the others square), or shrunk to fit when even one
  // does not: the display's own mode is the viewport, one to one.
  function layOutScreen() {
    const canvas = element('screen');
    const box = element('picture');
    if (canvas.width === kWidth && canvas.height === kHeight) {
      box.style.width = '';
      box.style.height = '';
      return;
    }
    const ratio = window.devicePixelRatio || 1;
    const [width, height] = capacity();
    const shownHeight = canvas.width === 640 && canvas.height === 400 ? 480 : canvas.height;
    let scale = Math.floor(Math.min(width / canvas.width, height / shownHeight));
    if (scale < 1) {
      scale = Math.min(width / canvas.width, height / shownHeight);
    }
    box.style.width = canvas.width * scale / ratio + 'px';
    box.style.height = shownHeight * scale / ratio + 'px';
  }

  function drawScreen(rgba, width, height) {
    const canvas = element('screen');
    if (canvas.width !== width || canvas.height !== height) {
      canvas.width = width;
      canvas.height = height;
      image = null;
      layOutScreen();
    }
    const context = canvas.getContext('2d');
    if (!image) {
      image = context.createImageData(width, height);
    }
    image.data.set(rgba);
    context.putImageData(image, 0, 0);
  }

  // The program's waits: a delay, the retrace, a key.
  function wait(milliseconds, wakeOnKey) {
    return new Promise(resolve => {
      const done = () => {
        clearTimeout(timer);
        if (wake === done) {
          wake = null;
        }
        resolve();
      };
      const timer = setTimeout(done, milliseconds);
      if (wakeOnKey) {
        wake = done;
      }
    });
  }

  // Keys go to the program's key table, which says whether the browser
  // must leave them alone (arrows must not scroll, Space must not press a
  // button). The code and the key name go through a buffer of the
  // program's: 32 bytes each.
  const encoder = new TextEncoder();

  function putText(at, text) {
    const bytes = encoder.encode(text).subarray(0, 31);
    Module.HEAPU8.set(bytes, at);
    Module.HEAPU8[at + bytes.length] = 0;
  }

  // A key for the program, as a keydown of `code` and `key` with the
  // modifier bits; true when the browser must leave the key alone.
  function giveKey(code, key, modifiers) {
    if (!screenShown || !Module._vistelo_key_down) {
      return false;
    }
    const buffer = Module._vistelo_key_text();
    putText(buffer, code);
    putText(buffer + 32, key);
    const taken = Module._vistelo_key_down(modifiers) !== 0;
    wakeProgram();
    return taken;
  }

  function keyDown(event) {
    const modifiers = (event.shiftKey ? 1 : 0) | (event.ctrlKey ? 2 : 0) |
                      (event.altKey ? 4 : 0) | (event.metaKey ? 8 : 0);
    if (giveKey(event.code || '', event.key || '', modifiers)) {
      event.preventDefault();
    }
  }

  function wakeProgram() {
    if (wake) {
      wake();
    }
  }

  // The pointer: the mouse, a pen and fingers on the screen, for the mouse
  // driver of the emulated PC. Positions are the screen's 320 x 200 pixels
  // under the pointer, clamped to its edges. What happens is queued here
  // and taken one step at a time by the display's poll (takePointer): a
  // move (to the latest position: moves in a row are one), a button going
  // down or up, or wheel clicks, so that the program sees every press and
  // release where it happened.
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
  const kControlsShownFor = 3000; // ms after the last pointer input
  // Wheel clicks, one event's or a queued sum, are held within a 16-bit
  // count, so that they reach the program (a 32-bit integer) with their
  // sign however far an event says the wheel turned; the mouse driver
  // reports at most 127 a read.
  const kMostWheelClicks = 32767;

  const pointerQueue = [];
  let queuedX = -1;           // the position of the latest move queued
  let queuedY = -1;
  let mouseButtons = 0;       // buttons down (DOM bits: left 1, right 2, middle 4)
  let pressOnControl = false; // the mouse's buttons went down on an on-screen button
  const fingers = new Map();  // pointerId -> {x, y} in CSS pixels
  let gesture = 'none';       // 'drag' (one finger), 'pinch', 'done' (until the fingers are lifted)
  let pinchBase = 0;          // the fingers' distance at the latest zoom step
  let wheelSum = 0;           // a touchpad's deltas not yet a notch
  let wheelTime = -Infinity;
  let controlsTimer = 0;

  function boundedClicks(clicks) {
    return Math.max(-kMostWheelClicks, Math.min(kMostWheelClicks, clicks));
  }

  function queuePointer(kind, a, b) {
    const last = pointerQueue[pointerQueue.length - 1];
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
    } else if (pointerQueue.length < kQueueLimit || kind === kButton) {
      pointerQueue.push([kind, a, b]);
    }
    wakeProgram();
  }

  // The next step for the mouse driver, [kind, a, b], or null.
  function takePointer() {
    return pointerQueue.length > 0 ? pointerQueue.shift() : null;
  }

  function pointerWaiting() {
    return pointerQueue.length > 0;
  }

  function screenPoint(clientX, clientY) {
    const canvas = element('screen');
    const box = canvas.getBoundingClientRect();
    const clamp = (value, size) => Math.min(size - 1, Math.max(0, Math.floor(value)));
    return [clamp((clientX - box.left) * canvas.width / box.width, canvas.width),
            clamp((clientY - box.top) * canvas.height / box.height, canvas.height)];
  }

  function moveTo(clientX, clientY) {
    const [x, y] = screenPoint(clientX, clientY);
    if (x !== queuedX || y !== queuedY) {
      queuedX = x;
      queuedY = y;
      queuePointer(kMove, x, y);
    }
  }

  function resetPointer() {
    pointerQueue.length = 0;
    queuedX = queuedY = -1;
    mouseButtons = 0;
    pressOnControl = false;
    fingers.clear();
    gesture = 'none';
    wheelSum = 0;
    hideControls();
  }

  // A mouse or a pen: its buttons as they are now.
  function mouseInput(event) {
    moveTo(event.clientX, event.clientY);
    if (pressOnControl) {
      pressOnControl = event.buttons !== 0;
      return;
    }
    const buttons = event.buttons & 7;
    for (let button = 0; button < 3; ++button) {
      const bit = 1 << button;
      if ((buttons ^ mouseButtons) & bit) {
        queuePointer(kButton, button, buttons & bit ? 1 : 0);
      }
    }
    mouseButtons = buttons;
  }

  // Fingers: one drags with the left button down; a second one ends the
  // drag where it is and starts a pinch.
  function fingerDown(event) {
    fingers.set(event.pointerId, { x: event.clientX, y: event.clientY });
    if (fingers.size === 1 && gesture === 'none') {
      gesture = 'drag';
      moveTo(event.clientX, event.clientY);
      queuePointer(kButton, 0, 1);
    } else if (fingers.size === 2) {
      if (gesture === 'drag') {
        queuePointer(kButton, 0, 0);
      }
      gesture = 'pinch';
      pinchBase = Math.max(kPinchShortest, pinchDistance());
    }
  }

  function fingerMove(event) {
    const finger = fingers.get(event.pointerId);
    if (!finger) {
      return;
    }
    finger.x = event.clientX;
    finger.y = event.clientY;
    if (gesture === 'drag') {
      moveTo(finger.x, finger.y);
    } else if (gesture === 'pinch') {
      pinch();
    }
  }

  function fingerUp(event) {
    if (!fingers.delete(event.pointerId)) {
      return;
    }
    if (gesture === 'drag') {
      queuePointer(kButton, 0, 0);
    }
    gesture = fingers.size === 0 ? 'none' : 'done';
  }

  function pinchFingers() {
    const [a, b] = fingers.values();
    return [a, b];
  }

  function pinchDistance() {
    const [a, b] = pinchFingers();
    return Math.hypot(a.x - b.x, a.y - b.y);
  }

  function pinch() {
    const distance = Math.max(kPinchShortest, pinchDistance());
    let clicks = 0;
    while (distance >= pinchBase * kPinchStep) {
      pinchBase *= kPinchStep;
      --clicks;
    }
    while (distance <= pinchBase / kPinchStep) {
      pinchBase /= kPinchStep;
      ++clicks;
    }
    if (clicks !== 0) {
      const [a, b] = pinchFingers();
      moveTo((a.x + b.x) / 2, (a.y + b.y) / 2);
      queuePointer(kWheel, clicks, 0);
    }
  }

  function pointerInput(event) {
    if (!screenShown) {
      return;
    }
    showControls();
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
        pressOnControl = mouseButtons === 0;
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
    if (!screenShown) {
      return;
    }
    event.preventDefault(); // neither scroll nor zoom the page
    showControls();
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
    if (event.timeStamp - wheelTime > 500 || Math.sign(delta) !== Math.sign(wheelSum)) {
      wheelSum = 0;
    }
    wheelTime = event.timeStamp;
    let clicks;
    if (Math.abs(delta) >= kWheelNotch / 2) {
      // A mouse's notch: at least one click.
      clicks = Math.sign(delta) * Math.max(1, Math.round(Math.abs(delta) / kWheelNotch));
      wheelSum = 0;
    } else {
      wheelSum += delta;
      clicks = Math.trunc(wheelSum / notch);
      wheelSum -= clicks * notch;
    }
    moveTo(event.clientX, event.clientY);
    if (clicks !== 0) {
      queuePointer(kWheel, clicks, 0);
    }
  }

  // The on-screen buttons: shown after pointer input, hidden again when
  // there has been none for a while.
  function showControls() {
    element('controls').classList.add('shown');
    element('screen-box').classList.remove('idle');
    clearTimeout(controlsTimer);
    controlsTimer = setTimeout(hideControls, kControlsShownFor);
  }

  function hideControls() {
    clearTimeout(controlsTimer);
    element('controls').classList.remove('shown');
    element('screen-box').classList.add('idle');
  }

  function setUpPointer() {
    const box = element('screen-box');
    for (const type of ['pointerdown', 'pointermove', 'pointerup', 'pointercancel']) {
      box.addEventListener(type, pointerInput);
    }
    // The wheel over the picture and its buttons is the program's.
    element('picture').addEventListener('wheel', wheelInput, { passive: false });
    // The right button is the program's.
    element('screen').addEventListener('contextmenu', event => event.preventDefault());
    // Each button presses its key, and takes no focus from the viewer.
    for (const button of element('controls').querySelectorAll('button')) {
      button.addEventListener('mousedown', event => event.preventDefault());
      if (button.dataset.code) {
        button.addEventListener('click', () => {
          button.blur();
          giveKey(button.dataset.code, button.dataset.key, 0);
        });
      }
    }
  }

  function toggleFullScreen(event) {
    event.currentTarget.blur();
    if (document.fullscreenElement) {
      document.exitFullscreen().catch(() => {});
      return;
    }
    const page = document.documentElement;
    if (!page.requestFullscreen) {
      return;
    }
    page.requestFullscreen().then(() => {
      // Esc belongs to the viewer; held down it still leaves full screen.
      if (navigator.keyboard && navigator.keyboard.lock) {
        navigator.keyboard.lock(['Escape']).catch(() => {});
      }
    }).catch(() => {});
  }

  function setUp() {
    translatePage();
    const input = element('file');
    input.addEventListener('change', () => {
      choose(Array.from(input.files).map(fromFile));
      input.value = '';
    });
    element('sample').addEventListener('click', () => choose([fromAddress('sample.pcx')]));
    // A resized window or a turned phone: the mode shown keeps its size and
    // is laid out again; the next mode change offers the new shape.
    window.addEventListener('resize', layOutScreen);
    const fullScreen = element('fullscreen');
    fullScreen.addEventListener('click', toggleFullScreen);
    document.addEventListener('fullscreenchange', () => {
      const full = !!document.fullscreenElement;
      const label = say(full ? 'leaveFullScreen' : 'fullScreen');
      fullScreen.setAttribute('aria-label', label);
      fullScreen.title = label;
      document.documentElement.classList.toggle('full-screen', full);
    });
    window.addEventListener('keydown', keyDown, true);
    setUpPointer();

    // Files dropped anywhere on the page; never let the browser open them itself.
    const body = document.body;
    window.addEventListener('dragover', event => {
      event.preventDefault();
      event.dataTransfer.dropEffect = running ? 'none' : 'copy';
      body.classList.toggle('dragging', !running);
    });
    window.addEventListener('dragleave', event => {
      if (!event.relatedTarget) {
        body.classList.remove('dragging');
      }
    });
    window.addEventListener('drop', event => {
      event.preventDefault();
      body.classList.remove('dragging');
      choose(Array.from(event.dataTransfer.files).map(fromFile));
    });

    // Browsers fetch no .wasm for a page opened as a file.
    if (location.protocol === 'file:') {
      failed(say('needsServer'));
      return;
    }
    const wanted = new URLSearchParams(location.search).get('pcx');
    if (wanted) {
      choose([fromAddress(wanted)]);
    }
  }

  // ---- Files opened with the installed app (app.js hands them over) ----
  // They open as if chosen. While a picture is shown the viewer is asked to
  // leave, as Esc asks it, and they open as soon as the chooser is back.
  let launched = null;

  function openLaunched(sources) {
    if (sources.length === 0) {
      return;
    }
    if (!running) {
      choose(sources);
      return;
    }
    launched = sources;
    if (Module.calledRun && Module._vistelo_key_down) {
      const buffer = Module._vistelo_key_text();
      putText(buffer, 'Escape');
      putText(buffer + 32, 'Escape');
      Module._vistelo_key_down(0);
      if (wake) {
        wake();
      }
    }
  }

  function openLaunchedLater() {
    if (launched) {
      const sources = launched;
      launched = null;
      choose(sources);
    }
  }
  // ---- end of the installed app's files ----

  if (document.readyState === 'loading') {
    document.addEventListener('DOMContentLoaded', setUp);
  } else {
    setUp();
  }

  return {
    waitForPictures, picturePath, programEnded, showScreen, hideScreen, setTitle, drawScreen, wait,
    capacity,
    takePointer, pointerWaiting,
    output: line => output.push(line),
    failed,
    say,
    openLaunched,
  };
})();

var Module = {
  print: VisteloPage.output,
  printErr: line => console.warn(line),
  // The program could not be loaded.
  onAbort: () => VisteloPage.failed(VisteloPage.say('notLoaded')),
};

