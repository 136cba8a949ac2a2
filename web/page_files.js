// Where pictures come from (a file of the user's, a folder, an address, a
// file another app shared) and how they are handed to the program: each in
// a folder of its own in the program's in-memory file system. Files are
// read here, in the browser; nothing is sent anywhere.
'use strict';

var VisteloFiles = (function () {
  // The names the viewer takes from a folder: PCX and DCX files.
  const kPictureName = /\.(pcx|dcx)$/i;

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

  // A folder is handed to the program as a folder of its PCX and DCX
  // files, which the viewer lists as the desktop viewer lists any folder
  // (by name, without the folders inside it).
  function asFolder(name, files) {
    return { name, folder: files.filter(f => kPictureName.test(f.name)) };
  }

  // A folder chosen with the chooser's folder choice: the files right in it.
  function fromFolderChoice(fileList) {
    const files = Array.from(fileList);
    const top = files.length > 0 ? (files[0].webkitRelativePath || '').split('/')[0] : '';
    const inside = files.filter(file => file.webkitRelativePath.split('/').length === 2);
    return files.length > 0 ? [asFolder(top, inside.map(fromFile))] : [];
  }

  function entryFile(entry) {
    return new Promise((resolve, reject) => entry.file(resolve, reject));
  }

  async function folderEntries(folder) {
    const reader = folder.createReader();
    const found = [];
    for (;;) {
      const batch = await new Promise((resolve, reject) => reader.readEntries(resolve, reject));
      if (batch.length === 0) {
        return found;
      }
      found.push(...batch);
    }
  }

  // What was dropped: files as they are, folders as folders.
  async function fromDrop(dataTransfer) {
    const entries = Array.from(dataTransfer.items || [])
      .filter(item => item.kind === 'file')
      .map(item => item.webkitGetAsEntry && item.webkitGetAsEntry());
    if (entries.length === 0 || entries.some(entry => !entry)) {
      return Array.from(dataTransfer.files).map(fromFile);
    }
    const sources = [];
    for (const entry of entries) {
      if (entry.isDirectory) {
        const inside = (await folderEntries(entry)).filter(e => e.isFile);
        sources.push(asFolder(entry.name, await Promise.all(inside.map(async e =>
          fromFile(await entryFile(e))))));
      } else {
        sources.push(fromFile(await entryFile(entry)));
      }
    }
    return sources;
  }

  async function readOne(source) {
    try {
      return { name: source.name, data: new Uint8Array(await source.read()) };
    } catch (e) {
      console.warn('vistelo: ' + source.name + ': ' + e);
      return { name: source.name, data: null, notFetched: !!source.fetched };
    }
  }

  // Reads the sources; one that cannot be read is kept by name, without
  // its bytes (the program then cannot open it).
  function readAll(sources) {
    return Promise.all(sources.map(async source => source.folder
      ? { name: source.name, folder: await Promise.all(source.folder.map(readOne)) }
      : readOne(source)));
  }

  function safeName(name, otherwise) {
    const safe = name.replace(/[\/\0]/g, '_');
    return safe === '' || safe === '.' || safe === '..' ? otherwise : safe;
  }

  // Each picture in a folder of its own, under its own name, so that two
  // files of the same name stay apart. Returns their paths.
  function store(files) {
    const fs = Module.FS;
    removeTree(fs, '/pictures');
    fs.mkdir('/pictures');
    return files.map((file, i) => storeIn('/pictures/' + i, file));
  }

  // One picture (or folder of them) in `folder`, made for it; its path.
  function storeIn(folder, file) {
    const fs = Module.FS;
    fs.mkdir(folder);
    if (file.folder) {
      const path = folder + '/' + safeName(file.name, 'pictures');
      fs.mkdir(path);
      for (const inner of file.folder) {
        if (inner.data) {
          fs.writeFile(path + '/' + safeName(inner.name, 'picture.pcx'), inner.data);
        }
      }
      return path;
    }
    const path = folder + '/' + safeName(file.name, 'picture.pcx');
    if (file.data) {
      fs.writeFile(path, file.data);
    }
    return path;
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

  // Files another app shared, left by the service worker in its store,
  // in the order they were shared; taken from there as they are read.
  async function fromShare(count) {
    if (!('caches' in window)) {
      return [];
    }
    const name = 'vistelo ' + new URL('./', location.href).href + ' shared';
    const store = await caches.open(name);
    const sources = [];
    for (let i = 0; i < count; ++i) {
      const answer = await store.match(new URL('shared/' + i, location.href).href);
      if (answer) {
        const data = await answer.arrayBuffer();
        sources.push({ name: decodeURIComponent(answer.headers.get('X-Name') || 'picture.pcx'),
          read: () => Promise.resolve(data) });
      }
    }
    await caches.delete(name);
    return sources;
  }

  // The picture's size as its header gives it (a DCX page's at the
  // page's offset), or null.
  function pictureSize(data, page) {
    const view = new DataView(data.buffer, data.byteOffset, data.byteLength);
    let at = 0;
    if (page > 0) {
      const entry = 4 + 4 * (page - 1);
      if (entry + 4 > data.byteLength) {
        return null;
      }
      at = view.getUint32(entry, true);
    }
    if (at + 12 > data.byteLength) {
      return null;
    }
    const width = view.getUint16(at + 8, true) - view.getUint16(at + 4, true) + 1;
    const height = view.getUint16(at + 10, true) - view.getUint16(at + 6, true) + 1;
    return width > 0 && height > 0 ? [width, height] : null;
  }

  // The file a path of store() names, for its size.
  function sizeOf(path, page) {
    try {
      return pictureSize(Module.FS.readFile(path), page);
    } catch (e) {
      return null;
    }
  }

  return {
    fromFile, fromAddress, fromFolderChoice, fromDrop, fromShare, readAll, store, storeIn, sizeOf,
  };
})();
