// The page around the program: the chooser (file input, sample button,
// dropped files, ?pcx= addresses), the screen canvas and its keys, and the
// waits the program (vistelo.js) suspends itself in. Files are read here,
// in the browser, and handed to the program in its in-memory file system;
// nothing is sent anywhere.
'use strict';

var VisteloPage = (function () {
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

  const element = id => document.getElementById(id);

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
        return { name: source.name, data: null };
      }
    }));
    if (mine !== choice || running) {
      return;
    }
    chosen = files;
    deliver();
  }

  function programEnded(exitCode) {
    running = false;
    element('message').textContent = output.join('\n');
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
  }

  function hideScreen() {
    screenShown = false;
    document.title = 'vistelo';
    element('screen-box').hidden = true;
    element('chooser').hidden = false;
  }

  // The picture's name and place, as the window's title shows them.
  function setTitle(title) {
    document.title = title || 'vistelo';
  }

  function drawScreen(rgba) {
    const context = element('screen').getContext('2d');
    if (!image) {
      image = context.createImageData(kWidth, kHeight);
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

  function keyDown(event) {
    if (!screenShown || !Module._vistelo_key_down) {
      return;
    }
    const buffer = Module._vistelo_key_text();
    putText(buffer, event.code || '');
    putText(buffer + 32, event.key || '');
    const modifiers = (event.shiftKey ? 1 : 0) | (event.ctrlKey ? 2 : 0) |
                      (event.altKey ? 4 : 0) | (event.metaKey ? 8 : 0);
    if (Module._vistelo_key_down(modifiers)) {
      event.preventDefault();
    }
    if (wake) {
      wake();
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
    const input = element('file');
    input.addEventListener('change', () => {
      choose(Array.from(input.files).map(fromFile));
      input.value = '';
    });
    element('sample').addEventListener('click', () => choose([fromAddress('sample.pcx')]));
    const fullScreen = element('fullscreen');
    fullScreen.addEventListener('click', toggleFullScreen);
    document.addEventListener('fullscreenchange', () => {
      fullScreen.textContent = document.fullscreenElement ? 'Sair da tela cheia' : 'Tela cheia';
    });
    window.addEventListener('keydown', keyDown, true);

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
      failed('Esta página precisa de um servidor web (make web-serve).');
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
    output: line => output.push(line),
    failed,
    openLaunched,
  };
})();

var Module = {
  print: VisteloPage.output,
  printErr: line => console.warn(line),
  // The program could not be loaded.
  onAbort: () => VisteloPage.failed('O programa não pôde ser carregado.'),
};

