#!/usr/bin/python3
"""The web page as an installable app, in headless Chromium driven by
Selenium and the DevTools protocol: the manifest as the browser parses it,
installability, the Instalar button, the service worker's store (the whole
site, nothing the user opens), the page and the sample without the network,
a new build's worker replacing the old store, and files handed to the page
through the browser's launch queue.

The site is served from a folder below the server's root
(/apps/vistelo/), as a host might put it, by a server that can go down (it
then drops every connection unanswered) and that notes what it is asked.

Usage: web_app_test.py SITE PICTURE.pcx
Exits 0 when all is well, 1 on a failure (a screenshot of the page is left
in the working directory), 77 when Chromium, its driver or Selenium are
missing.
"""

import base64
import hashlib
import http.server
import json
import os
import re
import shutil
import sys
import tempfile
import threading
import time
import urllib.request
from io import BytesIO

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from web_test import (READ_ERROR, SKIPPED, Page, open_browser,  # noqa: E402
                      tools_at_hand)
from PIL import Image  # noqa: E402
from window_test import Failure, Picture  # noqa: E402

PREFIX = "/apps/vistelo/"
WEIGHT_LIMIT = 1_500_000  # bytes: the whole site, all a first visit can fetch
TYPES = {".pcx": "image/x-pcx", ".wasm": "application/wasm", ".js": "text/javascript",
         ".webmanifest": "application/manifest+json", ".png": "image/png",
         ".html": "text/html", ".css": "text/css"}


class Server:
    """Serves one folder under PREFIX; the folder can be swapped for another
    build, and the server can go down and come back on the same address."""

    def __init__(self, folder):
        self.folder = folder
        self.down = False
        self.asked = []  # (path, down) for every request
        self.lock = threading.Lock()

    def __enter__(self):
        server = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def log_message(self, *args):
                pass

            def do_GET(self):
                path = self.path.split("?", 1)[0]
                with server.lock:
                    server.asked.append((path, server.down))
                    down, folder = server.down, server.folder
                if down:
                    self.close_connection = True
                    return  # no answer at all: the browser sees the network fail
                name = path[len(PREFIX):] if path.startswith(PREFIX) else None
                if name == "":
                    name = "index.html"
                file = os.path.join(folder, name) if name and "/" not in name else None
                if not file or not os.path.isfile(file):
                    self.send_error(404)
                    return
                with open(file, "rb") as f:
                    body = f.read()
                self.send_response(200)
                self.send_header("Content-Type", TYPES.get(os.path.splitext(name)[1],
                                                           "application/octet-stream"))
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

        self.http = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        threading.Thread(target=self.http.serve_forever, daemon=True).start()
        self.url = f"http://127.0.0.1:{self.http.server_address[1]}{PREFIX}"
        return self

    def __exit__(self, *exc):
        self.http.shutdown()
        self.http.server_close()

    def asked_for(self, name):
        with self.lock:
            return [down for path, down in self.asked if path == PREFIX + name]

    def asked_while_down(self):
        with self.lock:
            return [path for path, down in self.asked if down]


def copy_site(site, pictures):
    folder = tempfile.mkdtemp(prefix="vistelo-app-")
    for name in os.listdir(site):
        shutil.copy(os.path.join(site, name), folder)
    for name, data in pictures.items():
        with open(os.path.join(folder, name), "wb") as out:
            out.write(data)
    return folder


def worker_script(folder):
    """The build id and the stored files written into sw.js."""
    with open(os.path.join(folder, "sw.js"), encoding="utf-8") as f:
        text = f.read()
    build = re.search(r"const kBuild = '([0-9a-z]+)';", text)
    files = re.search(r"const kFiles = \[([^\]]*)\];", text)
    if not build or not files:
        raise Failure("sw.js: no build id or no list of files")
    return text, build.group(1), re.findall(r"'([^']+)'", files.group(1))


def check_worker_script(site):
    """The worker stores every file of the site, and its build id is the
    hash of those files as they are now: a change to any of them (a new
    program, a new page) gives a new worker and a new store."""
    _, build, files = worker_script(site)
    on_disk = sorted(name for name in os.listdir(site) if name != "sw.js")
    if sorted(files) != on_disk:
        raise Failure(f"sw.js stores {sorted(files)}, the site holds {on_disk}")
    summary = ""
    for name in files:
        with open(os.path.join(site, name), "rb") as f:
            summary += f"{name} {hashlib.sha256(f.read()).hexdigest()}\n"
    expected = hashlib.sha256(summary.encode()).hexdigest()[:16]
    if build != expected:
        raise Failure(f"sw.js: build id {build}, but the site's files hash to {expected}")
    weight = sum(os.path.getsize(os.path.join(site, name)) for name in os.listdir(site))
    if weight >= WEIGHT_LIMIT:
        raise Failure(f"the site weighs {weight} bytes, over {WEIGHT_LIMIT}")
    print(f"ok: sw.js stores all {len(files)} files of the site, build {build}; "
          f"the site weighs {weight / 1000:.0f} kB")
    return build, files


def started(page, what):
    page.wait_until(f"{what}: the program started", lambda: page.js("return !!Module.calledRun;"))
    ready = page.js("return performance.now();")
    if not page.visible("file") or page.visible("screen-box"):
        raise Failure(f"{what}: the chooser is not what the page shows")
    return ready


def check_manifest(page, server):
    errors = page.driver.execute_cdp_cmd("Page.getInstallabilityErrors", {})
    if errors.get("installabilityErrors"):
        raise Failure(f"installability: {errors['installabilityErrors']}")
    got = page.driver.execute_cdp_cmd("Page.getAppManifest", {})
    if got.get("errors"):
        raise Failure(f"the browser's parser complained about the manifest: {got['errors']}")
    if got["url"] != server.url + "vistelo.webmanifest":
        raise Failure(f"manifest at {got['url']}")
    parsed = got["manifest"]
    black = "rgba(0,0,0,1)"
    wanted = {"name": "vistelo", "display": "kStandalone", "backgroundColor": black,
              "themeColor": black, "scope": server.url, "startUrl": server.url + "index.html",
              "launchHandler": {"clientMode": "kFocusExisting"}}
    wrong = {key: parsed.get(key) for key, value in wanted.items() if parsed.get(key) != value}
    if wrong or not parsed.get("description", "").startswith("Mostra figuras PCX"):
        raise Failure(f"manifest as parsed: {wrong}, description {parsed.get('description')!r}")
    icons = {(icon["url"], icon["sizes"]) for icon in parsed["icons"]}
    for name, size in [("vistelo-192.png", "192x192"), ("vistelo-512.png", "512x512"),
                       ("vistelo-maskable-512.png", "512x512")]:
        if (server.url + name, size) not in icons:
            raise Failure(f"manifest: no icon {name} of {size} in {icons}")
    # What the browser's summary leaves out, read from the file it parsed
    # (without a complaint, above).
    raw = json.loads(got["data"])
    if raw.get("short_name") != "vistelo" or raw.get("lang") != "pt":
        raise Failure(f"manifest: short_name {raw.get('short_name')!r}, lang {raw.get('lang')!r}")
    if not any(icon.get("purpose") == "maskable" for icon in raw["icons"]):
        raise Failure("manifest: no maskable icon")
    handlers = raw.get("file_handlers", [])
    accepted = {(kind, extension) for handler in handlers
                for kind, extensions in handler["accept"].items() for extension in extensions}
    for pair in [("image/vnd.zbrush.pcx", ".pcx"), ("image/x-pcx", ".pcx"),
                 ("image/x-dcx", ".dcx")]:
        if pair not in accepted:
            raise Failure(f"manifest: no file handler for {pair} in {accepted}")
    for handler in handlers:
        action = server.url + handler["action"].removeprefix("./")
        if not action.startswith(server.url):
            raise Failure(f"manifest: file handler action {action} outside the scope")
    # The id is resolved against the start page's origin: one app an origin.
    origin = "/".join(server.url.split("/")[:3])
    if parsed.get("id") != origin + "/index.html":
        raise Failure(f"manifest: id {parsed.get('id')!r}")
    shots = {shot.get("form_factor"): shot for shot in raw.get("screenshots", [])}
    for form_factor in ("narrow", "wide"):
        shot = shots.get(form_factor)
        if not shot:
            raise Failure(f"manifest: no {form_factor} screenshot")
        with urllib.request.urlopen(server.url + shot["src"]) as answer:
            size = "{}x{}".format(*Image.open(BytesIO(answer.read())).size)
        if size != shot["sizes"]:
            raise Failure(f"manifest: the {form_factor} screenshot is {size}, not {shot['sizes']}")
    print("ok: installable, no complaint about the manifest; its fields as parsed")


def store_contents(page):
    """Every store of the origin, with the addresses each holds."""
    return page.driver.execute_async_script("""
        const done = arguments[arguments.length - 1];
        (async () => {
          const stores = {};
          for (const name of await caches.keys()) {
            const store = await caches.open(name);
            stores[name] = (await store.keys()).map(request => request.url).sort();
          }
          return stores;
        })().then(done, e => done({error: String(e)}));""")


def expect_store(page, server, build, files, what, timeout=20):
    name = f"vistelo {server.url} {build}"
    want = {name: sorted(server.url + file for file in files)}
    end = time.monotonic() + timeout
    while True:
        seen = store_contents(page)
        if seen == want:
            print(f"ok: {what}: one store, {name!r}, with the {len(files)} files of the site")
            return
        if time.monotonic() > end:
            if set(seen) != set(want):
                raise Failure(f"{what}: the stores are {sorted(seen)}, not {sorted(want)}")
            extra = sorted(set(seen[name]) - set(want[name]))
            missing = sorted(set(want[name]) - set(seen[name]))
            raise Failure(f"{what}: the store holds {extra} too and lacks {missing}")
        time.sleep(0.2)


def controlled(page):
    return page.js("return !!navigator.serviceWorker.controller;")


def first_visit(page, server, build, files):
    page.driver.execute_cdp_cmd("Network.enable", {})
    page.driver.execute_cdp_cmd("Network.setCacheDisabled", {"cacheDisabled": True})
    page.load()
    ready = started(page, "first visit")
    loaded = page.js("""
        return performance.getEntriesByType('resource').concat(
            performance.getEntriesByType('navigation')).reduce((sum, e) => sum + e.transferSize, 0);""")
    print(f"ok: first visit: the program ready {ready:.0f} ms after navigation, "
          f"{loaded / 1000:.0f} kB fetched by the page")
    check_manifest(page, server)
    page.wait_until("the worker controls the first visit", lambda: controlled(page))
    expect_store(page, server, build, files, "after the first visit")
    page.load()
    started(page, "second visit")
    if not controlled(page):
        raise Failure("second visit: the page is not controlled by the worker")
    print("ok: the worker controls the page from the first visit on")


def install_button(page):
    """The button waits for the browser's offer; once installed it goes."""
    page.wait_until("the Instalar button offered", lambda: page.visible("install"))
    if page.js("return document.getElementById('install').textContent;") != "Instalar":
        raise Failure("the install button is not 'Instalar'")
    page.js("window.dispatchEvent(new Event('appinstalled'));")
    if page.visible("install"):
        raise Failure("the Instalar button stays once the page is installed")
    # Run as the installed app (display-mode standalone: the page's media
    # query answered so, as DevTools cannot emulate it) it never shows,
    # even if a browser offered installing again.
    script = page.driver.execute_cdp_cmd("Page.addScriptToEvaluateOnNewDocument", {"source": """
        const matchMedia = window.matchMedia.bind(window);
        window.matchMedia = query => query.includes('display-mode: standalone')
            ? Object.assign(new EventTarget(), {matches: true, media: query})
            : matchMedia(query);"""})
    try:
        page.load()
        started(page, "as the installed app")
        page.js("""
            const offer = new Event('beforeinstallprompt', {cancelable: true});
            offer.prompt = () => Promise.resolve();
            window.dispatchEvent(offer);""")
        if page.visible("install"):
            raise Failure("the Instalar button shows in the installed app")
    finally:
        page.driver.execute_cdp_cmd("Page.removeScriptToEvaluateOnNewDocument",
                                    {"identifier": script["identifier"]})
    print("ok: Instalar: shown when the browser offers it, hidden once installed and in the app")


def user_pictures_not_stored(page, server, picture, picture_path, build, files):
    before = len(server.asked_for("window_blocks.pcx"))
    for what in ("first", "second"):
        page.load("?pcx=window_blocks.pcx")
        page.expect_view(picture, f"?pcx= of a picture beside the site, {what} time", 0, 0, 1)
        page.keys("\ue00c")
        page.wait_until(f"Esc after ?pcx=, {what} time", lambda: page.visible("file"), timeout=15)
    asked = len(server.asked_for("window_blocks.pcx")) - before
    if asked != 2:
        raise Failure(f"?pcx= twice: the server was asked {asked} times for the picture")
    page.choose_files(picture_path)
    page.expect_view(picture, "a picture through #file", 0, 0, 1)
    page.keys("\ue00c")
    page.wait_until("Esc after #file", lambda: page.visible("file"), timeout=15)
    expect_store(page, server, build, files, "after the user's pictures", timeout=1)
    print("ok: the user's pictures go to the network each time and are never stored")


def offline(page, server, sample, what):
    """Reloads with the network off and the server down: the page starts
    and opens the sample from the store. Returns the start time."""
    page.driver.execute_cdp_cmd("Network.emulateNetworkConditions", {
        "offline": True, "latency": 0, "downloadThroughput": -1, "uploadThroughput": -1})
    server.down = True
    try:
        page.load()
        ready = started(page, what)
        page.driver.find_element("id", "sample").click()
        page.expect_view(sample, f"{what}: the sample", 0, 0, 1)
        page.keys("\ue00c")
        page.wait_until(f"{what}: Esc after the sample", lambda: page.visible("sample"),
                        timeout=15)
        # A picture beside the site is not in the store: without the
        # network it cannot be fetched.
        page.load("?pcx=window_blocks.pcx")
        page.wait_until(f"{what}: ?pcx= of the user's picture",
                        lambda: page.message() ==
                        "Não foi possível obter a figura window_blocks.pcx.")
        # The browser's own look for a new sw.js may pass DevTools' switch;
        # nothing else may reach the server.
        asked = server.asked_while_down()
        through = [path for path in asked if not path.endswith("/sw.js")]
        if through:
            raise Failure(f"{what}: the server was asked for {through}")
        print(f"({what}: the server was asked {len(asked)} times for sw.js while down)")
        print(f"ok: {what}: the program ready {ready:.0f} ms after navigation, the sample "
              "opens, the user's picture gives the read error")
        return ready
    finally:
        server.down = False
        page.driver.execute_cdp_cmd("Network.emulateNetworkConditions", {
            "offline": False, "latency": 0, "downloadThroughput": -1, "uploadThroughput": -1})


def new_build(page, server, site, pictures, files):
    """A second copy of the site with another build id and another page:
    its worker takes over, its store replaces the old one, and the page it
    stored is what opens without the network."""
    folder = copy_site(site, pictures)
    text, old_build, _ = worker_script(folder)
    next_build = "0123456789abcdef"
    with open(os.path.join(folder, "sw.js"), "w", encoding="utf-8") as f:
        f.write(text.replace(f"const kBuild = '{old_build}';", f"const kBuild = '{next_build}';"))
    index = os.path.join(folder, "index.html")
    with open(index, encoding="utf-8") as f:
        html = f.read()
    with open(index, "w", encoding="utf-8") as f:
        f.write(html.replace("<h1>vistelo</h1>", '<h1 id="next-build">vistelo</h1>'))
    old_folder, server.folder = server.folder, folder
    try:
        page.load()
        started(page, "the new build served")
        expect_store(page, server, next_build, files, "the new build's worker", timeout=30)
        server.down = True
        try:
            page.load()
            started(page, "the new build without the network")
            if not page.js("return !!document.getElementById('next-build');"):
                raise Failure("without the network the old build's page opened")
        finally:
            server.down = False
        print("ok: a new build's worker replaced the old store; its page opens offline")
    finally:
        server.folder = old_folder
        shutil.rmtree(folder, ignore_errors=True)


# Stands in for the browser's launches: the consumer the page gives the
# browser's launch queue is kept, so that the test can call it as the
# browser does when files are opened with the installed app.
KEEP_CONSUMER = """
    window.launchConsumers = [];
    if (window.LaunchQueue) {
      const setConsumer = LaunchQueue.prototype.setConsumer;
      LaunchQueue.prototype.setConsumer = function (consumer) {
        window.launchConsumers.push(consumer);
        return setConsumer.call(this, consumer);
      };
    }"""

LAUNCH = """
    const handles = arguments[0].map(([name, data]) => ({
      kind: 'file', name,
      getFile: async () => {
        if (data === null) throw new DOMException('gone', 'NotFoundError');
        return new File([Uint8Array.from(atob(data), c => c.charCodeAt(0))], name);
      },
    }));
    window.launchConsumers[0]({targetURL: location.href, files: handles});"""


def launched_files(page, picture, sample, blocks, sample_bytes):
    script = page.driver.execute_cdp_cmd("Page.addScriptToEvaluateOnNewDocument",
                                         {"source": KEEP_CONSUMER})
    try:
        page.load()
        started(page, "before the launches")
        if page.js("return window.launchConsumers.length;") != 1:
            raise Failure("the page gave the launch queue no consumer (or several)")

        def launch(*files):
            page.js(LAUNCH, [[name, base64.b64encode(data).decode() if data else None]
                             for name, data in files])

        launch(("window_blocks.pcx", blocks), ("sample.pcx", sample_bytes))
        page.expect_view(picture, "two files launched", 0, 0, 1)
        page.expect_title("two files launched", "window_blocks.pcx (1/2)")
        page.keys(" ")
        page.expect_view(sample, "two files launched, Space", 0, 0, 1)
        page.expect_title("two files launched, Space", "sample.pcx (2/2)")
        # A file opened while a picture is shown takes its place in this
        # window (the viewer leaves as on Esc, the chooser is back only for
        # a moment).
        launch(("window_blocks.pcx", blocks))
        page.expect_view(picture, "a second launch", 0, 0, 1)
        page.expect_title("a second launch", "window_blocks.pcx")
        page.keys("\ue00c")
        page.wait_until("Esc after the launches", lambda: page.visible("file"), timeout=15)
        launch(("gone.pcx", None))
        gone = READ_ERROR + "\ngone.pcx: arquivo não encontrado"
        page.wait_until("a launched file that cannot be read", lambda: page.message() == gone)
        launch()
        time.sleep(0.5)
        if page.visible("screen-box") or page.message() != gone:
            raise Failure("a launch without files changed the page")
        print("ok: launched files open as if chosen, flip with Space, a second launch "
              "replaces the picture shown, an unreadable one gives the read error")
    finally:
        page.driver.execute_cdp_cmd("Page.removeScriptToEvaluateOnNewDocument",
                                    {"identifier": script["identifier"]})


SHARE = """
    // A share from another app, as the system makes it: a form posted to
    // the manifest's share_target action, its files under the name it gives.
    const [target, files] = arguments;
    const form = document.createElement('form');
    form.method = target.method;
    form.enctype = target.enctype;
    form.action = target.action;
    const input = document.createElement('input');
    input.type = 'file';
    input.name = target.params.files[0].name;
    input.multiple = true;
    const chosen = new DataTransfer();
    for (const [name, data] of files) {
      chosen.items.add(new File([Uint8Array.from(atob(data), c => c.charCodeAt(0))], name));
    }
    input.files = chosen.files;
    form.appendChild(input);
    document.body.appendChild(form);
    form.submit();"""


def shared_files(page, server, picture, sample, blocks, sample_bytes):
    """Files shared from another app (the manifest's share target): the
    service worker takes the post, with the network off too, and the page
    opens them as chosen ones, in the order shared; the store they waited
    in is left empty."""
    got = page.driver.execute_cdp_cmd("Page.getAppManifest", {})
    target = json.loads(got["data"])["share_target"]
    accepted = target["params"]["files"][0]["accept"]
    if not {".pcx", ".dcx"} <= set(accepted) or target["method"] != "POST":
        raise Failure(f"share target: {target}")
    for network in ("online", "offline"):
        page.load()
        started(page, f"before a share, {network}")
        if network == "offline":
            page.driver.execute_cdp_cmd("Network.emulateNetworkConditions", {
                "offline": True, "latency": 0, "downloadThroughput": -1,
                "uploadThroughput": -1})
            server.down = True
        try:
            page.js(SHARE, target, [["shared.pcx", base64.b64encode(blocks).decode()],
                                    ["sample.pcx", base64.b64encode(sample_bytes).decode()]])
            page.expect_view(picture, f"shared, {network}", 0, 0, 1)
            page.expect_title(f"shared, {network}", "shared.pcx (1/2)")
            page.keys(" ")
            page.expect_view(sample, f"shared, {network}, Space", 0, 0, 1)
            left = page.driver.execute_async_script("""
                const done = arguments[arguments.length - 1];
                caches.keys().then(async names => {
                  let count = 0;
                  for (const name of names.filter(n => n.endsWith(' shared'))) {
                    count += (await (await caches.open(name)).keys()).length;
                  }
                  done(count);
                });""")
            if left:
                raise Failure(f"shared, {network}: {left} files left in the worker's store")
            if "shared" in page.driver.current_url:
                raise Failure(f"shared: the address keeps {page.driver.current_url}")
            page.keys("\ue00c")
            page.wait_until(f"Esc after a share, {network}", lambda: page.visible("file"),
                            timeout=15)
        finally:
            server.down = False
            page.driver.execute_cdp_cmd("Network.emulateNetworkConditions", {
                "offline": False, "latency": 0, "downloadThroughput": -1,
                "uploadThroughput": -1})
    print("ok: files shared from another app open as chosen ones, offline too")


def main():
    if len(sys.argv) != 3:
        print(__doc__, file=sys.stderr)
        return 1
    site, picture_path = sys.argv[1:]
    if not tools_at_hand():
        return SKIPPED
    if not os.path.exists(os.path.join(site, "sw.js")):
        print(f"FAILED: no site in {site}: build it with make web", file=sys.stderr)
        return 1
    picture = Picture(picture_path)
    sample = Picture(os.path.join(site, "sample.pcx"))
    with open(picture_path, "rb") as f:
        blocks = f.read()
    with open(os.path.join(site, "sample.pcx"), "rb") as f:
        sample_bytes = f.read()
    pictures = {"window_blocks.pcx": blocks}
    from selenium.common.exceptions import WebDriverException
    driver = None
    folder = None
    try:
        build, files = check_worker_script(site)
        folder = copy_site(site, pictures)
        with Server(folder) as server:
            # The browser's offer to install comes at once, without its
            # wait for the user to have used the site for a while.
            driver = open_browser("--bypass-app-banner-engagement-checks")
            page = Page(driver, server)
            first_visit(page, server, build, files)
            install_button(page)
            user_pictures_not_stored(page, server, picture, os.path.join(folder, "window_blocks.pcx"),
                                     build, files)
            launched_files(page, picture, sample, blocks, sample_bytes)
            shared_files(page, server, picture, sample, blocks, sample_bytes)
            offline(page, server, sample, "offline")
            new_build(page, server, site, pictures, files)
    except Failure as failure:
        print(f"FAILED: {failure}", file=sys.stderr)
        return 1
    except WebDriverException as problem:  # a page that did not load, above all
        print(f"FAILED: {problem.msg.splitlines()[0]}", file=sys.stderr)
        return 1
    finally:
        if driver is not None:
            driver.quit()
            shutil.rmtree(driver.profile, ignore_errors=True)
        if folder:
            shutil.rmtree(folder, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
