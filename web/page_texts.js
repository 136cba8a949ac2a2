// The page's own texts, in its language: Portuguese, the program's own, or
// English. The first of the browser's languages that is one of the two
// wins; Portuguese when none is. The page is written in Portuguese: in
// English the texts marked data-text, the labels marked data-label and the
// page's own messages are put in their place. What the program itself says
// comes in the same language from its own catalogue (the page sets its
// locale before it starts).
'use strict';

var VisteloTexts = (function () {
  // Each text as a record: its Portuguese and English, and for a button
  // the key it presses.
  const kTexts = {
    about: { pt: 'Mostra figuras PCX de 256 cores como um PC com placa VGA as mostra.',
      en: 'Shows 256-colour PCX pictures as a PC with a VGA card shows them.' },
    files: { pt: 'Arquivos PCX ou DCX:', en: 'PCX or DCX files:' },
    folder: { pt: 'Abrir uma pasta', en: 'Open a folder' },
    sample: { pt: 'Abrir o exemplo', en: 'Open the sample' },
    install: { pt: 'Instalar', en: 'Install' },
    drop: { en: 'Or drop PCX or DCX files, or a folder, anywhere on this page. The files are ' +
      'read in this browser and sent nowhere.' },
    keys: { en: 'The arrows, Ctrl+Left, Ctrl+Right, Home, PageUp and PageDown move; + and - ' +
      'change the zoom; f fits the whole picture in the screen; Space and Backspace go from ' +
      'one picture (or page of a DCX) to another; m changes the video mode (320 x 200, the ' +
      'SVGA modes, the size of this window); Esc comes back here.' },
    pointer: { en: 'With the mouse or a finger: drag the picture to move it; the mouse wheel ' +
      'or two fingers moving apart or together change the zoom. A tap on the picture shows ' +
      'the buttons.' },
    back: { pt: 'Voltar à escolha de arquivos', en: 'Back to choosing files', key: 'Esc' },
    fullScreen: { pt: 'Tela cheia', en: 'Full screen' },
    leaveFullScreen: { pt: 'Sair da tela cheia', en: 'Leave full screen' },
    previous: { pt: 'Figura anterior', en: 'Previous picture', key: 'Backspace' },
    zoomOut: { pt: 'Diminuir o zoom', en: 'Zoom out', key: '-' },
    zoomIn: { pt: 'Aumentar o zoom', en: 'Zoom in', key: '+' },
    fit: { pt: 'Figura inteira na tela', en: 'Whole picture on the screen', key: 'f' },
    mode: { pt: 'Modo de vídeo seguinte', en: 'Next video mode', key: 'm' },
    next: { pt: 'Próxima figura', en: 'Next picture', key: { pt: 'Espaço', en: 'Space' } },
    // The canvas as an image: the picture's name and size.
    picture: { pt: '%s, %s x %s', en: '%s, %s x %s' },
    needsServer: { pt: 'Esta página precisa de um servidor web (make web-serve).',
      en: 'This page needs a web server (make web-serve).' },
    notLoaded: { pt: 'O programa não pôde ser carregado.', en: 'The program could not be loaded.' },
    notFetched: { pt: 'Não foi possível obter a figura %s.',
      en: 'The picture %s could not be fetched.' },
    emptyFolder: { pt: '%s: a pasta não tem arquivos PCX nem DCX',
      en: '%s: the folder has no PCX or DCX files' },
  };

  function chooseLanguage() {
    const wanted = navigator.languages && navigator.languages.length ? navigator.languages
      : [navigator.language || ''];
    for (const language of wanted) {
      const code = String(language).toLowerCase();
      if (code === 'pt' || code.startsWith('pt-')) {
        return 'pt';
      }
      if (code === 'en' || code.startsWith('en-')) {
        return 'en';
      }
    }
    return 'pt';
  }
  const language = chooseLanguage();

  // The locale the program is started in, for its catalogue.
  const locale = language === 'en' ? 'en_US.UTF-8' : 'pt_BR.UTF-8';

  function inLanguage(text) {
    return text !== null && typeof text === 'object' ? text[language] : text;
  }

  // The text `key` in the page's language, each %s filled in turn.
  function say(key, ...values) {
    const record = kTexts[key];
    let text = record ? record[language] || record.pt || key : key;
    for (const value of values) {
      text = text.replace('%s', value);
    }
    return text;
  }

  // A button's label, and its tooltip with the key it presses.
  function labelOf(key) {
    const keyName = inLanguage(kTexts[key].key);
    return { label: say(key), title: keyName ? say(key) + ' (' + keyName + ')' : say(key) };
  }

  function translatePage() {
    document.documentElement.lang = language;
    if (language === 'pt') {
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

  return { language, locale, say, labelOf, translatePage };
})();
