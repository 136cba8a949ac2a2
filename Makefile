# The two ways in:
#   make run [PCX=file.pcx]   build the viewer and show a picture (the bundled sample by default)
#   make test                 build everything and run the whole test suite, twice: a
#                             normal build and one under AddressSanitizer and
#                             UndefinedBehaviorSanitizer (leaks count as failures)
# Each first installs, with apt-get, whatever this Debian machine lacks.

PCX ?= examples/sample.pcx
BUILD ?= build
ASAN_BUILD ?= build-asan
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

clean:
	rm -rf $(BUILD) $(ASAN_BUILD)
