// The emulated screen on the page: each frame the program presents drawn
// on the canvas in the browser's next frame, its status row drawn again
// larger where the page needs it (page_layout.js), told in a live region
// for screen readers, and the canvas named as the image it shows.
//
// A frame comes as the VGA holds it: one byte a pixel, an index into the
// DAC's 256 colours. With a graphics card the bytes go to it as they are
// (WebGL) and the card looks each colour up, so that even the page's own
// mode on a large screen (2880 x 1800, 5 MB a frame) costs the page a
// millisecond; without one the program looks the colours up (in its
// WebAssembly, into pixels a 2D canvas's image views) and the page puts them
// on a 2D canvas. Either way only the band of rows that changed since the frame
// before is sent on (the status row alone, for a key that moved nothing),
// unless the colours changed.
'use strict';

var VisteloScreen = (function () {
  const element = id => document.getElementById(id);
  const frame = { said: '', colours: new Uint32Array(256), row: null };
  let painter = null;

  // The DAC's colours (0x00RRGGBB) as the canvas's pixels are laid out in
  // memory: red, green, blue, alpha, read as one little-endian number.
  function lookUp(palette) {
    for (let i = 0; i < 256; ++i) {
      const c = palette[i];
      frame.colours[i] = 0xFF000000 | (c & 0xFF) << 16 | (c & 0xFF00) | (c >>> 16 & 0xFF);
    }
    return frame.colours;
  }

  // ---- The graphics card's way: the screen's bytes and the colours as two
  // textures, one looked up in the other for every pixel. ----
  const kVertex = `#version 300 es
    in vec2 corner;
    void main() { gl_Position = vec4(corner, 0.0, 1.0); }`;
  const kFragment = `#version 300 es
    precision mediump float;
    uniform highp usampler2D screen;
    uniform sampler2D colours;
    uniform int height;
    out vec4 colour;
    void main() {
      ivec2 at = ivec2(gl_FragCoord.xy);
      uint index = texelFetch(screen, ivec2(at.x, height - 1 - at.y), 0).r;
      colour = texelFetch(colours, ivec2(int(index), 0), 0);
    }`;

  // Whether the browser's WebGL runs on a graphics card: a WebGL drawn by
  // the processor (SwiftShader, llvmpipe) is slower than the page's own
  // look-up. Asked of a canvas of its own, since a canvas keeps the first
  // kind of context it gives.
  function cardAtHand() {
    const gl = document.createElement('canvas').getContext('webgl2');
    if (!gl) {
      return false;
    }
    const info = gl.getExtension('WEBGL_debug_renderer_info');
    const renderer = info ? String(gl.getParameter(info.UNMASKED_RENDERER_WEBGL)) : '';
    const lose = gl.getExtension('WEBGL_lose_context');
    if (lose) {
      lose.loseContext();
    }
    return !/swiftshader|llvmpipe|softpipe|software/i.test(renderer);
  }

  function cardPainter(canvas) {
    if (!cardAtHand()) {
      return null;
    }
    const gl = canvas.getContext('webgl2', {
      alpha: false, antialias: false, depth: false, preserveDrawingBuffer: true,
    });
    if (!gl) {
      return null;
    }
    const program = gl.createProgram();
    for (const [kind, source] of [[gl.VERTEX_SHADER, kVertex], [gl.FRAGMENT_SHADER, kFragment]]) {
      const shader = gl.createShader(kind);
      gl.shaderSource(shader, source);
      gl.compileShader(shader);
      gl.attachShader(program, shader);
    }
    gl.linkProgram(program);
    if (!gl.getProgramParameter(program, gl.LINK_STATUS)) {
      return null;
    }
    gl.useProgram(program);
    gl.bindBuffer(gl.ARRAY_BUFFER, gl.createBuffer());
    gl.bufferData(gl.ARRAY_BUFFER, new Float32Array([-1, -1, 3, -1, -1, 3]), gl.STATIC_DRAW);
    const corner = gl.getAttribLocation(program, 'corner');
    gl.enableVertexAttribArray(corner);
    gl.vertexAttribPointer(corner, 2, gl.FLOAT, false, 0, 0);
    const texture = unit => {
      const t = gl.createTexture();
      gl.activeTexture(gl.TEXTURE0 + unit);
      gl.bindTexture(gl.TEXTURE_2D, t);
      for (const parameter of [gl.TEXTURE_MIN_FILTER, gl.TEXTURE_MAG_FILTER]) {
        gl.texParameteri(gl.TEXTURE_2D, parameter, gl.NEAREST);
      }
      return t;
    };
    const screen = texture(0);
    const colours = texture(1);
    gl.uniform1i(gl.getUniformLocation(program, 'screen'), 0);
    gl.uniform1i(gl.getUniformLocation(program, 'colours'), 1);
    const height = gl.getUniformLocation(program, 'height');
    gl.pixelStorei(gl.UNPACK_ALIGNMENT, 1);
    const size = { width: 0, height: 0 };

    // Rows first to end - 1 of the screen's bytes, and all of the canvas
    // redrawn when `allRows` (new colours).
    return function paint(pixels, width, rows, palette, first, end, allRows) {
      gl.activeTexture(gl.TEXTURE0);
      gl.bindTexture(gl.TEXTURE_2D, screen);
      if (size.width !== width || size.height !== rows) {
        size.width = width;
        size.height = rows;
        gl.texImage2D(gl.TEXTURE_2D, 0, gl.R8UI, width, rows, 0, gl.RED_INTEGER,
          gl.UNSIGNED_BYTE, pixels);
        gl.viewport(0, 0, width, rows);
        gl.uniform1i(height, rows);
        allRows = true;
      } else if (end > first) {
        gl.texSubImage2D(gl.TEXTURE_2D, 0, 0, first, width, end - first, gl.RED_INTEGER,
          gl.UNSIGNED_BYTE, pixels.subarray(first * width, end * width));
      }
      if (allRows) {
        gl.activeTexture(gl.TEXTURE1);
        gl.bindTexture(gl.TEXTURE_2D, colours);
        gl.texImage2D(gl.TEXTURE_2D, 0, gl.RGBA8, 256, 1, 0, gl.RGBA, gl.UNSIGNED_BYTE,
          new Uint8Array(lookUp(palette).buffer));
        gl.disable(gl.SCISSOR_TEST);
      } else if (end > first) {
        // The drawing buffer is kept: only the band is drawn again (its
        // rows counted from the bottom).
        gl.enable(gl.SCISSOR_TEST);
        gl.scissor(0, rows - end, width, end - first);
      } else {
        return;
      }
      gl.drawArrays(gl.TRIANGLES, 0, 3);
    };
  }

  // ---- The page's own way: each pixel's colour looked up by the program
  // (canvas_colours.cpp) into 4-byte pixels in its own memory, which the
  // canvas's ImageData looks at: one pass over the changed rows, then only
  // they are put on the canvas. Where the program has no memory to spare
  // the script looks the colours up itself. ----
  function pagePainter(canvas) {
    const context = canvas.getContext('2d');
    let image = null;
    let inProgram = 0; // where the program keeps the pixels, 0 when here
    let colours = frame.colours;
    let sized = false; // the pixels made for the canvas's size since the last paint
    function paint(pixels, width, rows, palette, first, end, allRows) {
      if (sized) {
        sized = false;
        allRows = true;
      }
      // The program's memory grows as pictures need it, and a view of the
      // memory before is then empty.
      if (inProgram && (!image || image.data.buffer !== Module.HEAPU8.buffer)) {
        image = new ImageData(
          new Uint8ClampedArray(Module.HEAPU8.buffer, inProgram, width * rows * 4), width, rows);
      }
      if (allRows) {
        colours = lookUp(palette);
        first = 0;
        end = rows;
      }
      if (end <= first) {
        return;
      }
      if (inProgram) {
        Module._vistelo_colour_rows(pixels.byteOffset, palette.byteOffset, width, first, end);
      } else {
        const out = new Uint32Array(image.data.buffer);
        for (let i = first * width, last = end * width; i < last; ++i) {
          out[i] = colours[pixels[i]];
        }
      }
      context.putImageData(image, 0, 0, 0, first, width, end - first);
    }
    // Before the views of the program's memory are taken for a paint: the
    // pixels for a canvas of a new size may grow that memory.
    paint.makeRoom = function (width, rows) {
      if (!image || image.width !== width || image.height !== rows) {
        inProgram = Module._vistelo_canvas_pixels(width, rows);
        image = inProgram ? null : context.createImageData(width, rows);
        sized = true;
      }
    };
    return paint;
  }

  // The frame: width x height bytes, each an index into `palette`'s 256
  // colours (0x00RRGGBB); the bottom text row starts at row `rowTop`, its
  // cells `cellHeight` pixels tall, and its first `cells` cells hold
  // `status`. Of the rows, only changed.first to changed.end - 1 differ from
  // the frame before, unless changed.colours (then all are drawn).
  //
  // The canvas is drawn at the browser's next frame, once however many
  // frames the program handed over since (their bands put together): the
  // bytes stay in the program's memory, where the latest frame is whole.
  const pending = { frame: null, requested: false };

  function draw(pixels, palette, width, height, rowTop, cellHeight, cells, status,
    changed = { first: 0, end: height, colours: true }) {
    const before = pending.frame;
    let { first, end, colours } = changed;
    if (before && (before.width !== width || before.height !== height)) {
      colours = true;
    } else if (before) {
      colours = colours || before.colours;
      if (before.end > before.first) {
        first = end > first ? Math.min(first, before.first) : before.first;
        end = Math.max(end, before.end);
      }
    }
    pending.frame = {
      pixels: pixels.byteOffset, palette: palette.byteOffset, width, height,
      rowTop, cellHeight, cells, first, end, colours,
    };
    if (!pending.requested) {
      pending.requested = true;
      requestAnimationFrame(paintPending);
    }
    watchFrames();
    tell(status);
  }

  function paintPending() {
    pending.requested = false;
    const f = pending.frame;
    pending.frame = null;
    if (!f) {
      return;
    }
    const canvas = element('screen');
    let allRows = f.colours;
    if (canvas.width !== f.width || canvas.height !== f.height) {
      canvas.width = f.width;
      canvas.height = f.height;
      allRows = true;
      VisteloLayout.layOut();
    }
    if (!painter) {
      painter = cardPainter(canvas) || pagePainter(canvas);
      allRows = true;
    }
    if (painter.makeRoom) {
      painter.makeRoom(f.width, f.height);
    }
    const pixels = Module.HEAPU8.subarray(f.pixels, f.pixels + f.width * f.height);
    const palette = Module.HEAPU32.subarray(f.palette >> 2, (f.palette >> 2) + 256);
    painter(pixels, f.width, f.height, palette, f.first, f.end, allRows);
    drawStatus(pixels, f.width, f.rowTop, f.cellHeight, f.cells);
  }

  function drawStatus(pixels, width, rowTop, cellHeight, cells) {
    VisteloLayout.setStatusRow(rowTop, cellHeight, cells);
    const status = element('status');
    const across = cells * 8;
    if (status.width !== across || status.height !== cellHeight) {
      status.width = across;
      status.height = cellHeight;
      frame.row = null;
    }
    if (status.hidden || across === 0) {
      return;
    }
    if (!frame.row) {
      frame.row = status.getContext('2d').createImageData(across, cellHeight);
    }
    const out = new Uint32Array(frame.row.data.buffer);
    for (let y = 0; y < cellHeight; ++y) {
      const from = (rowTop + y) * width;
      for (let x = 0; x < across; ++x) {
        out[y * across + x] = frame.colours[pixels[from + x]];
      }
    }
    status.getContext('2d').putImageData(frame.row, 0, 0);
  }

  // The status row for screen readers, when it says something new.
  function tell(status) {
    const text = status.trim();
    if (text !== frame.said) {
      frame.said = text;
      element('status-text').textContent = text;
    }
  }

  // ---- The browser's frames, for the emulated PC's vertical retrace ----
  // While the program is in use (an input or a frame drawn in the last two
  // seconds) the page notes when each of the browser's frames begins and
  // how far apart they come, so that the emulated monitor's retrace can be
  // put just before one (web_display.cpp): a frame copied at the retrace
  // is then on the page in the browser's next frame, not the one after.
  const kWatchFor = 2000;
  const browserFrames = { last: -1, period: 1000 / 60, watching: false, until: 0 };

  function watchFrames() {
    browserFrames.until = performance.now() + kWatchFor;
    if (!browserFrames.watching) {
      browserFrames.watching = true;
      requestAnimationFrame(frameBegan);
    }
  }

  function frameBegan(time) {
    const gap = time - browserFrames.last;
    // A frame the browser skipped is no measure of how often they come.
    if (browserFrames.last >= 0 && gap > 2 && gap < browserFrames.period * 1.5) {
      browserFrames.period += (gap - browserFrames.period) / 8;
    }
    browserFrames.last = time;
    if (time < browserFrames.until) {
      requestAnimationFrame(frameBegan);
    } else {
      browserFrames.watching = false;
      browserFrames.last = -1;
    }
  }

  // [how long ago the latest frame began, the time between frames] in
  // milliseconds, or null while they are not watched.
  function frameTiming() {
    if (browserFrames.last < 0) {
      return null;
    }
    return [performance.now() - browserFrames.last, browserFrames.period];
  }

  // The canvas as an image named after what it shows: "sample.pcx, 640 x 480".
  function name(picture, width, height) {
    const canvas = element('screen');
    if (!picture) {
      canvas.removeAttribute('aria-label');
      return;
    }
    canvas.setAttribute('aria-label', VisteloTexts.say('picture', picture, width, height));
  }

  function clear() {
    pending.frame = null;
    frame.said = '';
    element('status-text').textContent = '';
    element('status').hidden = true;
    name(null);
  }

  return { draw, name, clear, watchFrames, frameTiming };
})();
