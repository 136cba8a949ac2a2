// Loads the program: the build with WebAssembly's 128-bit vectors, whose
// picture decoding is several times faster, where the browser runs them,
// and the build without them elsewhere (a browser that lacks them refuses
// such a module whole). The test is a module of one function that makes a
// vector; the browser says whether it would accept it.
(function () {
  "use strict";
  const vectorModule = new Uint8Array([
    0x00, 0x61, 0x73, 0x6d, 0x01, 0x00, 0x00, 0x00, // "\0asm", version 1
    0x01, 0x05, 0x01, 0x60, 0x00, 0x01, 0x7b,       // a type: () -> v128
    0x03, 0x02, 0x01, 0x00,                         // one function of it
    0x0a, 0x08, 0x01, 0x06, 0x00,                   // its body, no locals:
    0x41, 0x00, 0xfd, 0x0f, 0x0b,                   // i32.const 0, i8x16.splat, end
  ]);
  let vectors = false;
  try {
    vectors = typeof WebAssembly === "object" && WebAssembly.validate(vectorModule);
  } catch (e) {
    vectors = false;
  }
  const script = document.createElement("script");
  script.src = vectors ? "vistelo.js" : "vistelo-plain.js";
  script.async = true;
  document.head.appendChild(script);
})();
