// The on-screen buttons, for a screen without a keyboard: each presses the
// viewer's key through the page's key path (the full-screen button switches
// the page to full screen and back). page_layout.js places them.
'use strict';

var VisteloControls = (function () {
  const element = id => document.getElementById(id);
  const state = { timer: 0, giveKey: null, shown: () => false };

  // Shown after pointer input and while one has the keyboard's focus,
  // hidden again when there has been none for a while.
  const kControlsShownFor = 3000; // ms

  function show() {
    element('controls').classList.add('shown');
    element('screen-box').classList.remove('idle');
    clearTimeout(state.timer);
    state.timer = setTimeout(hide, kControlsShownFor);
  }

  function hide() {
    clearTimeout(state.timer);
    if (element('controls').contains(document.activeElement) && state.shown()) {
      return;
    }
    element('controls').classList.remove('shown');
    element('screen-box').classList.add('idle');
  }

  // `giveKey` presses a key for the viewer; `shown` says whether the
  // screen is.
  function setUp(giveKey, shown) {
    state.giveKey = giveKey;
    state.shown = shown;
    const controls = element('controls');
    controls.addEventListener('focusin', show);
    controls.addEventListener('focusout', () => {
      state.timer = setTimeout(hide, kControlsShownFor);
    });
    // Each button presses its key. Pressed with the pointer it takes no
    // focus, so the keyboard goes on reaching the viewer.
    for (const button of controls.querySelectorAll('button')) {
      button.addEventListener('mousedown', event => event.preventDefault());
      if (button.dataset.code) {
        button.addEventListener('click', event => {
          if (event.detail !== 0) {
            button.blur();
          }
          state.giveKey(button.dataset.code, button.dataset.key, 0);
        });
      }
    }
    element('fullscreen').addEventListener('click', toggleFullScreen);
    document.addEventListener('fullscreenchange', () => {
      const full = !!document.fullscreenElement;
      const label = VisteloTexts.say(full ? 'leaveFullScreen' : 'fullScreen');
      element('fullscreen').setAttribute('aria-label', label);
      element('fullscreen').title = label;
      document.documentElement.classList.toggle('full-screen', full);
    });
  }

  function toggleFullScreen(event) {
    if (event.detail !== 0) {
      event.currentTarget.blur();
    }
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

  return { setUp, show, hide };
})();
