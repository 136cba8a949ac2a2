# The two ways in:
#   make run [PCX=file.pcx]   build the viewer and show a picture (the bundled sample by default)
#   make test                 build everything and run the whole test suite, twice: a
#                             normal build and one under AddressSanitizer and
#                             UndefinedBehaviorSanitizer (leaks count as failures),
#                             the threaded paths' tests under ThreadSanitizer,
#                             then a minute of fuzzing (make fuzz)
#   make bench                the decode and redraw benchmarks, then the timing
#                             against other decoders (bench/RESULTS.md explains them)
#   make fuzz                 libFuzzer on the PCX reader, the conversion, the drawing and
#                             the thumbnailer, side by side from the kept corpora in
#                             fuzz/corpus (FUZZ_SECONDS, 60 by default; FUZZ_WORKERS
#                             processes a target, 1 by default)
#   make fuzz-merge           the same, then what the run found merged into fuzz/corpus
#   make coverage             the test suite and the kept corpora under clang's coverage,
#                             llvm-cov's report by file (tools/coverage.sh)
#   make web                  the web page: a static site in build-web/site (Emscripten)
#   make web-serve            the same, served on http://127.0.0.1:8000/ (WEB_PORT)
#   make cross-arm            the reader and all its tests built for 64-bit ARM, run under
#                             qemu-user (the suite runs a few of them when the tools are there)
#   make deb                  the Debian package vistelo_VERSION_ARCH.deb, here
# Each first installs, with apt-get, whatever this Debian machine lacks.

PCX ?= examples/sample.pcx
BUILD ?= build
ASAN_BUILD ?= build-asan
TSAN_BUILD ?= build-tsan
BENCH_BUILD ?= build-bench
WEB_BENCH_BUILD ?= build-web-bench
FUZZ_BUILD ?= build-fuzz
DEB_BUILD ?= build-deb
FUZZ_SECONDS ?= 60
FUZZ_WORKERS ?= 1
COVERAGE_BUILD ?= build-coverage
WEB_BUILD ?= build-web
WEB_PORT ?= 8000
JOBS ?= $(shell nproc)

# intercept_tls_get_addr=0: GCC 12's sanitizer runtime takes some thread-local
# blocks of libraries loaded later (gdk-pixbuf's loaders) for an old glibc's
# header and reads the two words before them, so the leak check's tracer at
# exit now and then dies of a segmentation fault after a test has passed.

# The tests of the threaded paths (the shared-out reader, the thumbnail
# stripes), run a third time under ThreadSanitizer: those labelled
# "threads" (suites named ...OnThreads), which share out large pictures
# among threads (the many small windows and pieces of the others would
# take minutes there for the same code). The programs that hold them are
# found by the label's suites, so a new one is built too.

.PHONY: run test build deps bench fuzz fuzz-merge coverage deb clean web web-serve cross-arm

run:
	@tools/install-deps.sh --run-only
	@cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release -DVISTELO_TESTS=OFF >/dev/null
	@cmake --build $(BUILD) --target vistelo -j $(JOBS)
	$(BUILD)/viewer/vistelo "$(PCX)"

build:
	@tools/install-deps.sh
	@cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release -DVISTELO_TESTS=ON
	@cmake --build $(BUILD) -j $(JOBS)

test: build web
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)
	@cmake -S . -B $(ASAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVISTELO_TESTS=ON -DVISTELO_SANITIZE=ON
	@cmake --build $(ASAN_BUILD) -j $(JOBS)
	cd $(ASAN_BUILD) && ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=1:intercept_tls_get_addr=0 \
	  LSAN_OPTIONS=suppressions=$(CURDIR)/tests/lsan.supp \
	  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 ctest --output-on-failure -j $(JOBS)
	@cmake -S . -B $(TSAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVISTELO_TESTS=ON \
	  -DVISTELO_SANITIZE_THREAD=ON
	@cmake --build $(TSAN_BUILD) -j $(JOBS) --target vistelo_threaded_tests
	cd $(TSAN_BUILD) && TSAN_OPTIONS=halt_on_error=1 ctest --output-on-failure -j $(JOBS) \
	  -L '^threads$$'
	@$(MAKE) --no-print-directory fuzz

# libFuzzer on the PCX reader, the conversion, the drawing and the thumbnailer, with clang;
# skipped when clang or its fuzzer runtime is not there.
fuzz:
	@tools/install-deps.sh
	FUZZ_WORKERS=$(FUZZ_WORKERS) fuzz/run.sh $(FUZZ_BUILD) $(FUZZ_SECONDS)

fuzz-merge:
	@tools/install-deps.sh
	FUZZ_WORKERS=$(FUZZ_WORKERS) FUZZ_MERGE=1 fuzz/run.sh $(FUZZ_BUILD) $(FUZZ_SECONDS)

# Lines, functions and branches run by the suite and the kept corpora;
# fails when pcx/, convert/ or thumbnailer/ has less than 95% of its lines run.
coverage:
	@tools/install-deps.sh --coverage
	JOBS=$(JOBS) tools/coverage.sh $(COVERAGE_BUILD)

bench:
	@tools/install-deps.sh --bench
	@cmake -S . -B $(BENCH_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release -DVISTELO_TESTS=OFF -DVISTELO_BENCH=ON
	@cmake --build $(BENCH_BUILD) -j $(JOBS)
	$(BENCH_BUILD)/bench/decode_bench
	$(BENCH_BUILD)/bench/redraw_bench
	$(BENCH_BUILD)/bench/list_bench
	$(BENCH_BUILD)/bench/terminal_bench
	/usr/bin/python3 bench/compare_peers.py $(BENCH_BUILD)
	bench/first_frame.sh $(BENCH_BUILD)
	/usr/bin/python3 bench/thumbnail_bench.py $(BENCH_BUILD)
	/usr/bin/python3 bench/pixbuf_bench.py $(BENCH_BUILD)
	/usr/bin/python3 bench/dcx_bench.py $(BENCH_BUILD)
	/usr/bin/python3 bench/loaded_bench.py $(BENCH_BUILD)
	@$(EMSCRIPTEN_ENV) emcmake cmake -S . -B $(WEB_BENCH_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release \
	  -DVISTELO_TESTS=OFF -DVISTELO_BENCH=ON >/dev/null
	@$(EMSCRIPTEN_ENV) cmake --build $(WEB_BENCH_BUILD) -j $(JOBS) --target web_decode_simd128 web_decode_plain
	/usr/bin/python3 bench/web_decode.py $(BENCH_BUILD) $(WEB_BENCH_BUILD)
	@$(MAKE) --no-print-directory web
	/usr/bin/python3 bench/web_frames.py $(WEB_BUILD)/site

cross-arm:
	@tools/install-deps.sh --cross
	tests/cross/reader_on_arm64.sh $(CURDIR) $(CURDIR)/build-arm64 all

# From the install rules, with Debian's hardening flags (tools/make-deb.sh).
deb:
	@tools/install-deps.sh
	JOBS=$(JOBS) tools/make-deb.sh $(DEB_BUILD) .

# The web page, built by Emscripten into one folder that any static web
# server can host. Emscripten's tools want Debian's own Python first on the
# path and Node's modules where Debian keeps them.
EMSCRIPTEN_ENV = PATH=/usr/bin:$$PATH NODE_PATH=/usr/share/nodejs

web:
	@tools/install-deps.sh --web
	@$(EMSCRIPTEN_ENV) emcmake cmake -S . -B $(WEB_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release \
	  -DVISTELO_TESTS=OFF >/dev/null
	@$(EMSCRIPTEN_ENV) cmake --build $(WEB_BUILD) -j $(JOBS)
	@echo "The page is in $(WEB_BUILD)/site"

web-serve: web
	@echo "vistelo's page: http://127.0.0.1:$(WEB_PORT)/ (Ctrl+C stops the server)"
	/usr/bin/python3 -m http.server --bind 127.0.0.1 --directory $(WEB_BUILD)/site $(WEB_PORT)

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(BENCH_BUILD) $(WEB_BENCH_BUILD) build-arm64 $(FUZZ_BUILD) $(DEB_BUILD) $(WEB_BUILD) $(COVERAGE_BUILD)
