# The two commands: `make run` starts the demo, `make test` runs every test.
# Both install what is missing, configure and build first.
PRESET ?= default
JOBS ?= $(shell nproc 2>/dev/null || echo 2)

.PHONY: run test build deps configure package asan-test tsan-test fuzz format-check bench clean

# Ctrl-C ends the demo with its exit code 255: a normal way to leave it here,
# not a failure for make to report. Any other code is passed on.
DEMO ?= ./build/tonekit-demo
run: build
	@status=0; $(DEMO) || status=$$?; [ $$status -eq 255 ] && status=0; exit $$status

test: build
	cd build && ctest --output-on-failure -j $(JOBS) --timeout 600

build: configure
	cmake --build --preset $(PRESET) -j $(JOBS)

configure: deps
	cmake --preset $(PRESET) > /dev/null

deps:
	@scripts/install-deps

# The Debian package, build/tonekit_<version>_<arch>.deb.
package: build
	cd build && cpack -G DEB

# The whole suite under AddressSanitizer and UndefinedBehaviorSanitizer.
asan-test: deps
	cmake --preset asan > /dev/null
	cmake --build --preset asan -j $(JOBS)
	cd build-asan && ctest --output-on-failure -j $(JOBS) --timeout 900

# The library tests (the emulated PC, the note player, its calls from
# threads) under ThreadSanitizer.
tsan-test: deps
	cmake --preset tsan > /dev/null
	cmake --build --preset tsan -j $(JOBS)
	cd build-tsan && ctest --output-on-failure -j $(JOBS) --timeout 600

# Every C and C++ file as .clang-format has it.
format-check: deps
	git ls-files '*.c' '*.cpp' '*.h' | xargs clang-format --dry-run -Werror

# The libFuzzer targets (clang), FUZZ_SECONDS (45) each.
fuzz: deps
	scripts/fuzz

# Measures, asserts nothing (not part of `make test`): the hot paths, then
# the real demo on ptys beside naive baselines of it (about two minutes).
bench: build
	cmake --build --preset $(PRESET) -j $(JOBS) --target tonekit_naive_demos
	./build/bench/tonekit_bench --benchmark_min_time=0.1
	./build/bench/tonekit-measure
	TONEKIT_MEASURE_STEADY_DISK=1 ./build/bench/tonekit-measure --song 2 --no-naive --startups 0 --play-notes 50

clean:
	rm -rf build build-debug build-asan build-tsan build-fuzz
