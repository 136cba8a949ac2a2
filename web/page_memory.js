// The program's memory made ready for the first large picture while the
// page waits for one (web/warm_memory.h): a slice at a time, in the time
// the browser says it has nothing else to do, and only once the program is
// waiting for pictures, so the page's start is not held up.
'use strict';

var VisteloMemory = (function () {
  const kSlice = 1 << 20; // about 0.4 ms of writing
  let done = false;
  let asked = false;

  const later = window.requestIdleCallback
    ? step => window.requestIdleCallback(step, { timeout: 1000 })
    : step => window.setTimeout(() => step({ timeRemaining: () => 4, didTimeout: true }), 50);

  // Goes on while `waiting()` says the program still waits for pictures.
  function warmWhileWaiting(waiting) {
    if (done || asked || !Module._vistelo_warm_memory) {
      return;
    }
    asked = true;
    const step = deadline => {
      asked = false;
      while (waiting() && !done && (deadline.timeRemaining() > 2 || deadline.didTimeout)) {
        done = Module._vistelo_warm_memory(kSlice) === 0;
        if (deadline.didTimeout) {
          break; // one slice when the browser is never idle
        }
      }
      if (waiting() && !done) {
        asked = true;
        later(step);
      }
    };
    later(step);
  }

  return { warmWhileWaiting, ready: () => done };
})();
