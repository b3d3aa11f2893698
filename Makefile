# Top-level commands; see README.md.
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?= -DVORNAK_WERROR=ON

.PHONY: test deps build test-release test-sanitize test-thread bench fsk-sweep fsk-design dtmf-sweep \
        bench-python clean

# Everything CI runs: dependencies, the release build with its tests, then the whole suite again
# under AddressSanitizer with UndefinedBehaviorSanitizer, and under ThreadSanitizer, then on the
# Windows DLL under Wine.
test: deps test-release test-sanitize test-thread test-windows

deps:
	scripts/install-deps

# The release leg insists on the Python package (built and tested there only).
build/release/CMakeCache.txt:
	cmake -S . -B build/release -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVORNAK_PYTHON=ON $(CMAKE_FLAGS)

build/sanitize/CMakeCache.txt:
	cmake -S . -B build/sanitize -DCMAKE_BUILD_TYPE=Debug -DVORNAK_SANITIZE=address,undefined $(CMAKE_FLAGS)

build: build/release/CMakeCache.txt
	cmake --build build/release -j $(JOBS)

test-release: build
	ctest --test-dir build/release --output-on-failure -j $(JOBS)

test-sanitize: build/sanitize/CMakeCache.txt
	cmake --build build/sanitize -j $(JOBS)
	ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
	    ctest --test-dir build/sanitize --output-on-failure -j $(JOBS)

build/thread/CMakeCache.txt:
	cmake -S . -B build/thread -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVORNAK_SANITIZE=thread $(CMAKE_FLAGS)

test-thread: build/thread/CMakeCache.txt
	cmake --build build/thread -j $(JOBS)
	TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
	    ctest --test-dir build/thread --output-on-failure -j $(JOBS)

# The Windows DLL, cross-built with MinGW-w64, and the whole suite run on it under Wine. The host
# programs in tools/ need libsndfile, which is not cross-built.

# googletest: the GoogleTest sources, built for Windows with the tests.
WINDOWS_PACKAGES = g++-mingw-w64-x86-64-posix wine googletest

.PHONY: deps-windows test-windows
deps-windows:
	scripts/install-deps $(WINDOWS_PACKAGES)

build/windows/CMakeCache.txt: | deps-windows
	cmake -S . -B build/windows -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-mingw64.cmake \
	    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVORNAK_BUILD_TOOLS=OFF $(CMAKE_FLAGS)

test-windows: deps-windows build/windows/CMakeCache.txt
	cmake --build build/windows -j $(JOBS)
	scripts/test-windows build/windows -j $(JOBS)

# Per-frame cost against spandsp's receivers, median of repeated runs (not part of the tests).
bench: deps
	cmake -S . -B build/bench -DCMAKE_BUILD_TYPE=Release -DVORNAK_BUILD_TESTS=OFF \
	    -DVORNAK_BUILD_BENCHMARKS=ON $(CMAKE_FLAGS)
	cmake --build build/bench -j $(JOBS) --target pipeline_bench
	scripts/run-bench build/bench/bench/pipeline_bench

# Caller-ID decode table beside spandsp's receiver (not part of the tests; about 30 s for the
# default 20 trials per cell).
TRIALS ?= 20
fsk-sweep: deps build/release/CMakeCache.txt
	cmake --build build/release -j $(JOBS) --target fsk_sweep
	build/release/tools/fsk-sweep/fsk_sweep $(TRIALS)

# Re-derives the demodulator's coefficients, prints their measured responses and checks that
# the arrays in the code are the ones it derives.
PYTHON ?= $(shell test -x /usr/bin/python3 && echo /usr/bin/python3 || echo python3)
fsk-design:
	scripts/install-deps python3-numpy python3-scipy
	$(PYTHON) tools/fsk-design/design_coefficients.py --check src/dsp/cid_decoder.h

# DTMF receiver figures beside spandsp's receiver, with talk-off on synthetic speech made here
# (a few minutes; not part of the tests). Tables on stdout and in build/dtmf-sweep/report.md.
dtmf-sweep:
	scripts/install-deps espeak-ng
	cmake -S tools/dtmf-sweep -B build/dtmf-sweep -DCMAKE_BUILD_TYPE=Release $(CMAKE_FLAGS)
	cmake --build build/dtmf-sweep -j $(JOBS) --target dtmf_sweep
	tools/dtmf-sweep/make-speech build/dtmf-sweep/speech
	build/dtmf-sweep/dtmf_sweep build/dtmf-sweep/speech | tee build/dtmf-sweep/report.md

# The Python package beside C++: its per-frame overhead against a C++ host, and the archive
# command's files a second against kivo-decode -j N (a few minutes; not part of the tests). Runs
# in the tests' interpreter copy, so the tool's files stay in the build folder.
PYTHON_BENCH = PYTHONPATH=build/release/python build/release/tests/python/venv/bin/python3
bench-python: deps build/release/CMakeCache.txt
	cmake --build build/release -j $(JOBS) --target vornak_ktool_python python_test_interpreter \
	    frame_loop_host kivo-decode call-synth
	$(PYTHON_BENCH) bench/python/frame_overhead.py build/release/bench/python/frame_loop_host \
	    samples/incoming-call.wav
	$(PYTHON_BENCH) bench/python/archive_rate.py build/release/tools/kivo-decode/kivo-decode \
	    build/release/tools/call-synth/call-synth build/bench-python/recordings

clean:
	rm -rf build

# The main job: set up, build the decoder and decode the bundled sample recording.
.PHONY: demo
demo: deps build/release/CMakeCache.txt
	cmake --build build/release -j $(JOBS) --target kivo-decode
	build/release/tools/kivo-decode/kivo-decode --events samples/incoming-call.events \
	    samples/incoming-call.wav
