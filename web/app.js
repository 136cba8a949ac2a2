// The page as an app: the service worker that keeps the site for use
// without the network (sw.js), the files the system opens with the
// installed app (the browser's launch queue), and the Instalar button,
// shown while the browser offers to install the page. Pictures opened here
// go to the page (page.js) like those chosen with its file chooser.
'use strict';

var VisteloApp = (function () {
  // Files opened with the installed app: the browser hands them over as
  // file handles, in one launch for all the files opened at once; a second
  // launch comes to this same window (launch_handler in the manifest).
  function takeLaunch(launch) {
    const handles = Array.from((launch && launch.files) || [])
      .filter(handle => handle.kind !== 'directory');
    if (handles.length === 0) {
      return; // the app opened without files
    }
    VisteloPage.openLaunched(handles.map(handle => ({
      name: handle.name,
      read: () => handle.getFile().then(file => file.arrayBuffer()),
    })));
  }

  if ('launchQueue' in window) {
    window.launchQueue.setConsumer(takeLaunch);
  }

  // The worker is looked for once the page has loaded, so that a new
  // build's worker fetches its files after the page has its own.
  function registerWorker() {
    navigator.serviceWorker.register('sw.js').catch(e => console.warn('vistelo: sw.js: ' + e));
  }

  // navigator.serviceWorker is there on https: and on this machine's own
  // addresses; a page opened as a file gets none.
  if ('serviceWorker' in navigator && location.protocol !== 'file:') {
    if (document.readyState === 'complete') {
      registerWorker();
    } else {
      window.addEventListener('load', registerWorker);
    }
  }

  // The Instalar button: the browser's offer to install, kept until the
  // user presses it. Once installed, or running as the installed app, it
  // stays hidden.
  let offer = null;

  const runningAsApp = () => window.matchMedia('(display-mode: standalone)').matches;

  function showButton() {
    const button = document.getElementById('install');
    if (button) {
      button.hidden = !offer || runningAsApp();
    }
  }

  window.addEventListener('beforeinstallprompt', event => {
    event.preventDefault();
    offer = event;
    showButton();
  });
  window.addEventListener('appinstalled', () => {
    offer = null;
    showButton();
  });

  function setUp() {
    const button = document.getElementById('install');
    button.addEventListener('click', () => {
      if (!offer) {
        return;
      }
      // An offer is good for one prompt; if the user says no, the browser
      // makes a new one later.
      offer.prompt().catch(() => {});
      offer = null;
      showButton();
      button.blur();
    });
    window.matchMedia('(display-mode: standalone)').addEventListener('change', showButton);
    showButton();
  }

  if (document.readyState === 'loading') {
    document.addEventListener('DOMContentLoaded', setUp);
  } else {
    setUp();
  }

  return { takeLaunch };
})();
