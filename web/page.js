// The page around the program: the chooser (file input, folder choice,
// sample button, dropped files, ?pcx= addresses, files other apps share),
// the screen with its keys and its on-screen buttons, and the waits the
// program (vistelo.js) suspends itself in. Its parts: its texts
// (page_texts.js), where pictures come from (page_files.js), the pointer
// (page_pointer.js), the layout (page_layout.js), the screen
// (page_screen.js) and the on-screen buttons (page_controls.js).
'use strict';

var VisteloPage = (function () {
  const say = VisteloTexts.say;
  const element = id => document.getElementById(id);

  // The program's run: the pictures chosen and waiting for it, and what it
  // said. The latest choice wins while files are read.
  const run = {
    chosen: null, choice: 0, waiter: null, paths: [], running: false,
    output: [], reasons: [], notFetched: [], allNotFetched: false, launched: null,
  };
  const screen = { shown: false, wake: null };
  // Files dropped while a picture is shown, each in a folder of its own.
  const dropped = [];

  // ---- The program's wait for pictures, and what it gets ----
  function waitForPictures() {
    return new Promise(resolve => {
      run.waiter = resolve;
      deliver();
      VisteloMemory.warmWhileWaiting(() => run.waiter !== null);
    });
  }

  function picturePath(index) {
    return run.paths[index] || '';
  }

  function deliver() {
    if (!run.waiter || !run.chosen) {
      return;
    }
    run.paths = VisteloFiles.store(run.chosen);
    dropped.length = 0;
    run.chosen = null;
    run.running = true;
    run.output = [];
    run.reasons = [];
    element('message').textContent = '';
    const resolve = run.waiter;
    run.waiter = null;
    resolve(run.paths.length);
  }

  async function choose(sources) {
    if (run.running || sources.length === 0) {
      return;
    }
    const mine = ++run.choice;
    const files = await VisteloFiles.readAll(sources);
    // A picture named by its address that could not be fetched is said so
    // when the program has ended, not taken for a file it could not read.
    run.notFetched = files.filter(f => f.notFetched).map(f => say('notFetched', f.name));
    run.allNotFetched = files.every(f => f.notFetched);
    if (mine !== run.choice || run.running) {
      return;
    }
    run.chosen = files;
    deliver();
  }

  // Files dropped while a picture is shown join the viewer's list, and the
  // first of them is shown, as on the desktop.
  async function addWhileShown(sources) {
    const files = await VisteloFiles.readAll(sources);
    if (!run.running || !Module.ccall) {
      return;
    }
    for (const file of files) {
      const path = VisteloFiles.storeIn('/pictures/dropped-' + dropped.length, file);
      dropped.push(path);
      Module.ccall('vistelo_drop_file', null, ['string'], [path]);
    }
    wakeProgram();
  }

  // What the program writes: its lines on standard output, and on
  // standard error the reasons a picture could not be read
  // ("vistelo: /pictures/0/a.pcx: reason"), told by the file's name.
  function programWrote(line) {
    run.output.push(line);
  }

  function programWarned(line) {
    console.warn(line);
    const reason = /^vistelo: (.*)$/.exec(line);
    if (reason) {
      run.reasons.push(reason[1].replace(/\/pictures\/[^/]+\//g, ''));
      sayPassedOver(run.reasons[run.reasons.length - 1]);
    }
  }

  // A file the viewer passed over (its list read, or a step to it) is
  // named with why over the screen for a while, the latest three at most;
  // the run's end names them all again beside the chooser.
  const kPassedOverFor = 8000;
  const passedOver = { lines: [], timer: 0 };

  function sayPassedOver(text) {
    passedOver.lines = passedOver.lines.concat([text]).slice(-3);
    const box = element('skipped');
    box.textContent = passedOver.lines.join('\n');
    box.hidden = false;
    keepPassedOver();
  }

  function keepPassedOver() {
    clearTimeout(passedOver.timer);
    passedOver.timer = setTimeout(() => {
      passedOver.lines = [];
      element('skipped').hidden = true;
    }, kPassedOverFor);
  }

  function programEnded(exitCode) {
    run.running = false;
    const said = run.allNotFetched ? [] : run.output.concat(run.reasons);
    element('message').textContent = run.notFetched.concat(said).join('\n');
    if (exitCode !== 0 && run.output.length === 0) {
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
    run.running = true; // nothing more can be run
    hideScreen();
    element('message').textContent = text;
  }

  // ---- The screen ----
  function showScreen() {
    if (document.activeElement && document.activeElement.blur) {
      document.activeElement.blur();
    }
    element('chooser').hidden = true;
    element('screen-box').hidden = false;
    screen.shown = true;
    if (passedOver.lines.length > 0) {
      keepPassedOver(); // said from the moment it can be seen
    }
    VisteloPointer.reset();
    VisteloControls.hide();
    VisteloLayout.layOut();
  }

  function hideScreen() {
    screen.shown = false;
    clearTimeout(passedOver.timer);
    passedOver.lines = [];
    element('skipped').hidden = true;
    VisteloPointer.reset();
    VisteloControls.hide();
    VisteloScreen.clear();
    document.title = 'vistelo';
    element('screen-box').hidden = true;
    element('chooser').hidden = false;
  }

  // The picture's name and place, as the window's title shows them:
  // "name", "name (2/5)", "name #3 (4/9)"; the canvas is named after the
  // picture and its size.
  function setTitle(title) {
    document.title = title || 'vistelo';
    const parts = /^(.*?)(?: #(\d+))?(?: \(\d+\/\d+\))?$/.exec(title || '');
    const name = parts ? parts[1] : '';
    const path = run.paths.concat(dropped).find(p => p.endsWith('/' + name)) ||
      findPicture(name);
    const size = path ? VisteloFiles.sizeOf(path, parts[2] ? Number(parts[2]) : 0) : null;
    VisteloScreen.name(name || null, size ? size[0] : 0, size ? size[1] : 0);
  }

  // A picture of a folder the program was given, by its name.
  function findPicture(name) {
    for (const path of run.paths.concat(dropped)) {
      try {
        if (Module.FS.isDir(Module.FS.stat(path).mode) &&
            Module.FS.readdir(path).includes(name)) {
          return path + '/' + name;
        }
      } catch (e) {
        // not there
      }
    }
    return null;
  }

  // The program's waits: a delay, the retrace, a key.
  function wait(milliseconds, wakeOnKey) {
    return new Promise(resolve => {
      const done = () => {
        clearTimeout(timer);
        if (screen.wake === done) {
          screen.wake = null;
        }
        resolve();
      };
      const timer = setTimeout(done, milliseconds);
      if (wakeOnKey) {
        screen.wake = done;
      }
    });
  }

  function wakeProgram() {
    VisteloScreen.watchFrames();
    if (screen.wake) {
      screen.wake();
    }
  }

  // ---- Keys ----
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
    if (!Module._vistelo_key_down) {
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
    if (!screen.shown) {
      return;
    }
    // Tab goes from one on-screen button to the next, and a focused
    // button takes Enter and Space itself.
    const onButton = document.activeElement && document.activeElement.closest &&
      document.activeElement.closest('#controls button');
    if (event.key === 'Tab') {
      VisteloControls.show();
      return;
    }
    if (onButton && (event.key === 'Enter' || event.key === ' ')) {
      return;
    }
    const modifiers = (event.shiftKey ? 1 : 0) | (event.ctrlKey ? 2 : 0) |
                      (event.altKey ? 4 : 0) | (event.metaKey ? 8 : 0);
    if (giveKey(event.code || '', event.key || '', modifiers)) {
      event.preventDefault();
    }
  }

  // ---- Setting up ----
  function setUpDrops() {
    // Files dropped anywhere on the page; never let the browser open them itself.
    const body = document.body;
    window.addEventListener('dragover', event => {
      event.preventDefault();
      event.dataTransfer.dropEffect = 'copy';
      body.classList.toggle('dragging', !run.running);
    });
    window.addEventListener('dragleave', event => {
      if (!event.relatedTarget) {
        body.classList.remove('dragging');
      }
    });
    window.addEventListener('drop', async event => {
      event.preventDefault();
      body.classList.remove('dragging');
      const sources = await VisteloFiles.fromDrop(event.dataTransfer);
      if (run.running && screen.shown) {
        addWhileShown(sources);
      } else {
        choose(sources);
      }
    });
  }

  function setUp() {
    VisteloTexts.translatePage();
    const input = element('file');
    input.addEventListener('change', () => {
      choose(Array.from(input.files).map(VisteloFiles.fromFile));
      input.value = '';
    });
    const folder = element('folder');
    folder.addEventListener('change', () => {
      choose(VisteloFiles.fromFolderChoice(folder.files));
      folder.value = '';
    });
    element('sample').addEventListener('click',
      () => choose([VisteloFiles.fromAddress('sample.pcx')]));
    // A resized window or a turned phone: the mode shown is laid out again,
    // and the program hears of it (its own mode takes the new shape).
    window.addEventListener('resize', () => {
      VisteloLayout.layOut();
      wakeProgram();
    });
    window.addEventListener('keydown', keyDown, true);
    VisteloControls.setUp(giveKey, () => screen.shown);
    VisteloPointer.attach(element('screen-box'), element('screen-box'), {
      shown: () => screen.shown,
      screenPoint: VisteloLayout.screenPoint,
      input: VisteloControls.show,
      wake: wakeProgram,
    });
    // The right button is the program's.
    element('screen').addEventListener('contextmenu', event => event.preventDefault());
    setUpDrops();

    // Browsers fetch no .wasm for a page opened as a file.
    if (location.protocol === 'file:') {
      failed(say('needsServer'));
      return;
    }
    const query = new URLSearchParams(location.search);
    const wanted = query.get('pcx');
    if (wanted) {
      choose([VisteloFiles.fromAddress(wanted)]);
    }
    // Files shared from another app, which the service worker holds.
    if (query.has('shared')) {
      history.replaceState(null, '', location.pathname);
      VisteloFiles.fromShare(Number(query.get('shared')) || 0).then(choose);
    }
  }

  // ---- Files opened with the installed app or shared to it (app.js) ----
  // They open as if chosen. While a picture is shown the viewer is asked to
  // leave, as Esc asks it, and they open as soon as the chooser is back.
  function openLaunched(sources) {
    if (sources.length === 0) {
      return;
    }
    if (!run.running) {
      choose(sources);
      return;
    }
    run.launched = sources;
    if (Module.calledRun && screen.shown) {
      giveKey('Escape', 'Escape', 0);
    }
  }

  function openLaunchedLater() {
    if (run.launched) {
      const sources = run.launched;
      run.launched = null;
      choose(sources);
    }
  }

  if (document.readyState === 'loading') {
    document.addEventListener('DOMContentLoaded', setUp);
  } else {
    setUp();
  }

  return {
    waitForPictures, picturePath, programEnded, showScreen, hideScreen, setTitle, wait,
    drawScreen: VisteloScreen.draw,
    frameTiming: VisteloScreen.frameTiming,
    capacity: VisteloLayout.capacity,
    takePointer: VisteloPointer.take,
    pointerWaiting: VisteloPointer.waiting,
    reducedMotion: () => window.matchMedia('(prefers-reduced-motion: reduce)').matches,
    locale: VisteloTexts.locale,
    output: programWrote,
    warn: programWarned,
    failed,
    say,
    openLaunched,
  };
})();

var Module = {
  print: VisteloPage.output,
  printErr: VisteloPage.warn,
  // The program speaks the page's language.
  preRun: [() => {
    Module.ENV.LANG = VisteloPage.locale;
  }],
  // The program could not be loaded.
  onAbort: () => VisteloPage.failed(VisteloPage.say('notLoaded')),
};
