# The two ways in:
#   make run [PCX=file.pcx]   build the viewer and show a picture (the bundled sample by default)
#   make test                 build everything and run the whole test suite, twice: a
#                             normal build and one under AddressSanitizer and
#                             UndefinedBehaviorSanitizer (leaks count as failures),
#                             then a minute of fuzzing (make fuzz)
#   make bench                the decode and redraw benchmarks, then the timing
#                             against other decoders (bench/RESULTS.md explains them)
#   make fuzz                 libFuzzer on the PCX reader, the conversion and the drawing,
#                             the block decoder held to the unit-by-unit one
#                             (FUZZ_SECONDS, 60 by default)
# Each first installs, with apt-get, whatever this Debian machine lacks.

PCX ?= examples/sample.pcx
BUILD ?= build
ASAN_BUILD ?= build-asan
BENCH_BUILD ?= build-bench
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 60
JOBS ?= $(shell nproc)

.PHONY: run test build deps bench fuzz clean

run:
	@tools/install-deps.sh --run-only
	@cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release -DVISTELO_TESTS=OFF >/dev/null
	@cmake --build $(BUILD) --target vistelo -j $(JOBS)
	$(BUILD)/viewer/vistelo "$(PCX)"

build:
	@tools/install-deps.sh
	@cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release -DVISTELO_TESTS=ON
	@cmake --build $(BUILD) -j $(JOBS)

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)
	@cmake -S . -B $(ASAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVISTELO_TESTS=ON -DVISTELO_SANITIZE=ON
	@cmake --build $(ASAN_BUILD) -j $(JOBS)
	cd $(ASAN_BUILD) && ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=1 \
	  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 ctest --output-on-failure -j $(JOBS)
	@$(MAKE) --no-print-directory fuzz

# libFuzzer on the PCX reader, the conversion and the drawing, with clang;
# skipped when clang or its fuzzer runtime is not there.
fuzz:
	@tools/install-deps.sh
	fuzz/run.sh $(FUZZ_BUILD) $(FUZZ_SECONDS)

bench:
	@tools/install-deps.sh --bench
	@cmake -S . -B $(BENCH_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release -DVISTELO_TESTS=OFF -DVISTELO_BENCH=ON
	@cmake --build $(BENCH_BUILD) -j $(JOBS)
	$(BENCH_BUILD)/bench/decode_bench
	$(BENCH_BUILD)/bench/redraw_bench
	$(BENCH_BUILD)/bench/list_bench
	/usr/bin/python3 bench/compare_peers.py $(BENCH_BUILD)
	bench/first_frame.sh $(BENCH_BUILD)

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(BENCH_BUILD) $(FUZZ_BUILD)
