// The emulated screen on the page: each frame the program presents drawn
// on the canvas, its status row drawn again larger where the page needs it
// (page_layout.js), told in a live region for screen readers, and the
// canvas named as the image it shows.
'use strict';

var VisteloScreen = (function () {
  const element = id => document.getElementById(id);
  const frame = { image: null, row: null, said: '' };

  // The frame: width x height pixels of 4 bytes (red, green, blue, 255);
  // the bottom text row starts at row `rowTop`, its cells `cellHeight`
  // pixels tall, and its first `cells` cells hold `status`.
  function draw(rgba, width, height, rowTop, cellHeight, cells, status) {
    const canvas = element('screen');
    if (canvas.width !== width || canvas.height !== height) {
      canvas.width = width;
      canvas.height = height;
      frame.image = null;
      VisteloLayout.layOut();
    }
    const context = canvas.getContext('2d');
    if (!frame.image) {
      frame.image = context.createImageData(width, height);
    }
    frame.image.data.set(rgba);
    context.putImageData(frame.image, 0, 0);
    drawStatus(rgba, width, rowTop, cellHeight, cells);
    tell(status);
  }

  function drawStatus(rgba, width, rowTop, cellHeight, cells) {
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
    for (let y = 0; y < cellHeight; ++y) {
      const from = ((rowTop + y) * width) * 4;
      frame.row.data.set(rgba.subarray(from, from + across * 4), y * across * 4);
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
    frame.said = '';
    element('status-text').textContent = '';
    element('status').hidden = true;
    name(null);
  }

  return { draw, name, clear };
})();
