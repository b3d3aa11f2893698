# Top-level commands; see README.md.
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?= -DVORNAK_WERROR=ON

.PHONY: test deps build test-release test-sanitize test-thread bench compare-old-new fsk-sweep \
        fsk-design dtmf-sweep line-sweep bench-python clean package test-package deps-test \
        deps-release

# Everything CI runs: dependencies, the release build with its tests, then the whole suite again
# under AddressSanitizer with UndefinedBehaviorSanitizer, and under ThreadSanitizer, then on the
# Windows DLL under Wine, then on 64-bit ARM under qemu-user, then each fuzz target for a few
# seconds, then the Debian packages unpacked and used; and the benchmarks' build (not their run).
test: test-release test-sanitize test-thread test-windows test-arm64 test-fuzz test-package \
      bench-build

# Each target installs what it needs and no more (scripts/install-deps names the groups): deps
# the library and kivo-decode, deps-test what the tests add, deps-release the Python package too.
deps:
	scripts/install-deps build

deps-test:
	scripts/install-deps build test

deps-release:
	scripts/install-deps build test python

# The release leg insists on the Python package (built and tested there only).
build/release/CMakeCache.txt:
	cmake -S . -B build/release -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVORNAK_PYTHON=ON $(CMAKE_FLAGS)

build/sanitize/CMakeCache.txt:
	cmake -S . -B build/sanitize -DCMAKE_BUILD_TYPE=Debug -DVORNAK_SANITIZE=address,undefined $(CMAKE_FLAGS)

build: deps-release build/release/CMakeCache.txt
	cmake --build build/release -j $(JOBS)

test-release: build
	ctest --test-dir build/release --output-on-failure -j $(JOBS)

# The developer's inner loop: the release build and its tests alone, with what they need.
.PHONY: check
check: test-release

test-sanitize: deps-test build/sanitize/CMakeCache.txt
	cmake --build build/sanitize -j $(JOBS)
	ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
	    ctest --test-dir build/sanitize --output-on-failure -j $(JOBS)

build/thread/CMakeCache.txt:
	cmake -S . -B build/thread -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVORNAK_SANITIZE=thread $(CMAKE_FLAGS)

test-thread: deps-test build/thread/CMakeCache.txt
	cmake --build build/thread -j $(JOBS)
	TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
	    ctest --test-dir build/thread --output-on-failure -j $(JOBS)

# The Windows DLL, cross-built with MinGW-w64, and the whole suite run on it under Wine. The host
# programs in tools/ need libsndfile, which is not cross-built.

# googletest: the GoogleTest sources, built for Windows with the tests.
WINDOWS_PACKAGES = cmake make g++-mingw-w64-x86-64-posix wine googletest

.PHONY: deps-windows test-windows
deps-windows:
	scripts/install-deps $(WINDOWS_PACKAGES)

build/windows/CMakeCache.txt: | deps-windows
	cmake -S . -B build/windows -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-mingw64.cmake \
	    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVORNAK_BUILD_TOOLS=OFF $(CMAKE_FLAGS)

test-windows: deps-windows build/windows/CMakeCache.txt
	cmake --build build/windows -j $(JOBS)
	scripts/test-windows build/windows -j $(JOBS)

# Debian packages (CPack): the two runtime libraries, the development files, kivo-decode and the
# Python package with vornak-archive, built for /usr in build/package with Debian's build flags,
# into build/package/packages/, each checked by lintian, which must report no errors.
# test-package unpacks them into a fresh root with dpkg -x and builds and runs the tiny host,
# kivo-decode, the Python package and vornak-archive from there.
PACKAGE_TOOLS = dpkg-dev lintian file
# Without -Wdate-time: the exception log's records name the build by its date and time.
DEB_FLAGS = CXXFLAGS="$$(dpkg-buildflags --get CXXFLAGS) \
            $$(DEB_CPPFLAGS_MAINT_STRIP=-Wdate-time dpkg-buildflags --get CPPFLAGS)" \
            LDFLAGS="$$(dpkg-buildflags --get LDFLAGS)"

.PHONY: deps-package
deps-package:
	scripts/install-deps build python $(PACKAGE_TOOLS)

build/package/CMakeCache.txt: | deps-package
	$(DEB_FLAGS) cmake -S . -B build/package -DCMAKE_BUILD_TYPE=None -DCMAKE_INSTALL_PREFIX=/usr \
	    -DVORNAK_DEBIAN_PACKAGES=ON -DVORNAK_BUILD_TESTS=OFF -DVORNAK_PYTHON=ON \
	    -DVORNAK_PYTHON_INSTALL_DIR=lib/python3/dist-packages $(CMAKE_FLAGS)

package: deps-package build/package/CMakeCache.txt
	cmake --build build/package -j $(JOBS)
	rm -rf build/package/packages
	cd build/package && cpack
	lintian --fail-on error build/package/packages/*.deb

test-package: package
	cmake -DPACKAGES=build/package/packages -DWORK_DIR=build/package/check \
	    -DHOST_SOURCE=tests/packaging/tiny_host -DSAMPLES=samples \
	    -P tests/packaging/check_debs.cmake

# 64-bit ARM Linux: the library, the host programs and the whole suite cross-built with Debian's
# aarch64 compiler against Debian's arm64 packages (multiarch: dpkg gets arm64 as a foreign
# architecture), and run under qemu-user.
ARM64_PACKAGES = g++-aarch64-linux-gnu qemu-user libgtest-dev:arm64 libgmock-dev:arm64 \
                 libspandsp-dev:arm64 libsndfile1-dev:arm64 libsamplerate0-dev:arm64
# kivo-decode's call page (FFTW, libpng, OpenSSL) and MQTT (libmosquitto, libcurl's URL parser).
ARM64_PACKAGES += libfftw3-dev:arm64 libpng-dev:arm64 libssl-dev:arm64 libmosquitto-dev:arm64 \
                  libcurl4-openssl-dev:arm64
# kivo-decode's rate conversion, CSV cells and sound devices.
ARM64_PACKAGES += libsoxr-dev:arm64 libcsv-dev:arm64 libasound2-dev:arm64
# What the tests run natively beside the emulated programs: the browser, the broker, sox, the
# schema check.
ARM64_PACKAGES += cmake make pkg-config chromium python3-pil mosquitto openssl python3-jsonschema sox

.PHONY: deps-arm64 test-arm64
deps-arm64:
	scripts/install-deps $(ARM64_PACKAGES)

build/arm64/CMakeCache.txt: | deps-arm64
	cmake -S . -B build/arm64 -DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/cmake/toolchain-aarch64.cmake \
	    -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_FLAGS)

test-arm64: deps-arm64 build/arm64/CMakeCache.txt
	cmake --build build/arm64 -j $(JOBS)
	ctest --test-dir build/arm64 --output-on-failure -j $(JOBS)

# libFuzzer targets (tests/fuzz), built with clang under AddressSanitizer and
# UndefinedBehaviorSanitizer in build/fuzz. `make test-fuzz` runs each for a few seconds from its
# seeds; `make fuzz` runs them all for FUZZ_SECONDS each, FUZZ_PARALLEL at a time, keeping the
# corpus they gather in build/fuzz/corpus (not part of the tests).
FUZZ_PACKAGES = clang libclang-rt-14-dev llvm
FUZZ_SECONDS ?= 180
FUZZ_PARALLEL ?= 4

.PHONY: deps-fuzz build-fuzz test-fuzz fuzz fuzz-seeds
deps-fuzz:
	scripts/install-deps build $(FUZZ_PACKAGES)

# Warnings as errors for the fuzz targets only: the rest answers to gcc's warnings elsewhere.
build/fuzz/CMakeCache.txt: | deps-fuzz
	cmake -S . -B build/fuzz -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
	    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVORNAK_SANITIZE=address,undefined \
	    -DVORNAK_BUILD_FUZZERS=ON -DVORNAK_BUILD_TESTS=OFF $(CMAKE_FLAGS) -DVORNAK_WERROR=OFF

build-fuzz: deps-fuzz build/fuzz/CMakeCache.txt
	cmake --build build/fuzz -j $(JOBS)

test-fuzz: build-fuzz
	ctest --test-dir build/fuzz --output-on-failure -j $(JOBS)

fuzz: build-fuzz
	scripts/run-fuzz build/fuzz $(FUZZ_SECONDS) $(FUZZ_PARALLEL)

# Writes the seed corpora in tests/fuzz/corpus afresh.
fuzz-seeds: build-fuzz
	build/fuzz/tests/fuzz/make_seed_corpus tests/fuzz/corpus

# Many tools on many threads for a while with random frames and events; the heap must stay flat
# and every tool must still decode a known call at the end (not part of the tests, which run it
# for two seconds).
SOAK_SECONDS ?= 120
SOAK_TOOLS ?= 500
SOAK_THREADS ?= 16
.PHONY: soak
soak: build
	build/release/tests/soak/soak --seconds $(SOAK_SECONDS) --tools $(SOAK_TOOLS) \
	    --threads $(SOAK_THREADS)

# Per-frame cost per stage and whole against spandsp's DTMF and FSK receivers: instructions a
# frame under callgrind, median wall clock, frames a second on 1, 2, 4 ... all cores (about two
# minutes; BENCH_SECONDS of generated line audio, default 600); then kivo-decode's rate
# conversion against sox's in a pipe; then kivo-decode over an hour of line audio with both
# caller-ID receivers and with the tool alone against minimodem and multimon-ng (about a
# minute). Not part of the tests.
BENCH_SECONDS ?= 600
bench: bench-build
	scripts/run-bench build/bench $(BENCH_SECONDS) $(JOBS)
	bench/resample_bench.sh build/bench/tools/kivo-decode/kivo-decode
	bench/receivers_bench.sh build/bench/tools/kivo-decode/kivo-decode build/bench/bench/stage_bench

# The benchmarks' Release build (-O3 throughout, where the compiler warns on things the other
# builds do not), built by the tests so that it cannot break unseen; not run there.
.PHONY: bench-build
bench-build:
	scripts/install-deps build bench
	cmake -S . -B build/bench -DCMAKE_BUILD_TYPE=Release -DVORNAK_BUILD_TESTS=OFF \
	    -DVORNAK_BUILD_BENCHMARKS=ON $(CMAKE_FLAGS)
	cmake --build build/bench -j $(JOBS) --target stage_bench kivo-decode

# Everything a host sees (levelled frames, sink calls with their frame numbers) over HOURS of
# varied line audio with line events, from this tree's module against one built from REF
# (default main); fails on the first difference. Not part of the tests.
REF ?= main
HOURS ?= 1
compare-old-new:
	scripts/install-deps build bench
	scripts/compare-old-new $(REF) $(HOURS) $(JOBS)

# Caller-ID decode table beside spandsp's receiver (not part of the tests; about 30 s for the
# default 20 trials per cell). SEED_BASE: the first trial's noise seed, phase and lead-in.
TRIALS ?= 20
SEED_BASE ?= 0
fsk-sweep: deps-release build/release/CMakeCache.txt
	cmake --build build/release -j $(JOBS) --target fsk_sweep
	build/release/devtools/fsk-sweep/fsk_sweep --trials $(TRIALS) --seed-base $(SEED_BASE)

# Re-derives the demodulator's coefficients, prints their measured responses and checks that
# the arrays in the code are the ones it derives.
PYTHON ?= $(shell test -x /usr/bin/python3 && echo /usr/bin/python3 || echo python3)
fsk-design:
	scripts/install-deps python3-numpy python3-scipy
	$(PYTHON) devtools/fsk-design/design_coefficients.py --check src/dsp/cid_decoder.h

# espeak-ng's speech, made once for the instruments that play it (the DTMF and line sweeps, the
# level table).
SPEECH_DIR = build/dtmf-sweep/speech

# DTMF receiver figures beside spandsp's receiver, with talk-off on synthetic speech made here
# (a few minutes; not part of the tests). Tables on stdout and in build/dtmf-sweep/report.md.
dtmf-sweep: deps-release build/release/CMakeCache.txt
	scripts/install-deps espeak-ng
	cmake --build build/release -j $(JOBS) --target dtmf_sweep
	devtools/dtmf-sweep/make-speech $(SPEECH_DIR)
	build/release/devtools/dtmf-sweep/dtmf_sweep $(SPEECH_DIR) | tee build/dtmf-sweep/report.md

# The line receiver's decode table beside spandsp's adsi_rx, minimodem (multimon-ng for DTMF) and
# the tool, on files that spandsp's transmitter and sox's effects make (TRIALS a cell, default
# 20), then false caller IDs and alerts over LINE_HOURS of each programme (default 1): espeak-ng's
# speech, synthetic speech, music, keys and noise (some minutes; not part of the tests). Tables on
# stdout and in build/line-sweep/report.md.
LINE_HOURS ?= 1
line-sweep: deps-release build/release/CMakeCache.txt
	scripts/install-deps espeak-ng minimodem multimon-ng
	cmake --build build/release -j $(JOBS) --target line_sweep
	devtools/dtmf-sweep/make-speech $(SPEECH_DIR)
	mkdir -p build/line-sweep
	build/release/devtools/line-sweep/line_sweep --trials $(TRIALS) --hours $(LINE_HOURS) \
	    --jobs $(JOBS) --speech $(SPEECH_DIR) --work build/line-sweep/work \
	    | tee build/line-sweep/report.md

# The Python package beside C++: its per-frame overhead against a C++ host, and the archive
# command's files a second against kivo-decode -j N (a few minutes; not part of the tests). Runs
# in the tests' interpreter copy, so the tool's files stay in the build folder.
PYTHON_BENCH = PYTHONPATH=build/release/python build/release/tests/python/venv/bin/python3
bench-python: deps-release build/release/CMakeCache.txt
	cmake --build build/release -j $(JOBS) --target vornak_ktool_python python_test_interpreter \
	    frame_loop_host kivo-decode call-synth
	$(PYTHON_BENCH) bench/python/frame_overhead.py build/release/bench/python/frame_loop_host \
	    samples/incoming-call.wav
	$(PYTHON_BENCH) bench/python/archive_rate.py build/release/tools/kivo-decode/kivo-decode \
	    build/release/devtools/call-synth/call-synth build/bench-python/recordings

# What the levelling does to a line's level: speech, a tone and noise from -60 to 0 dBm0 through
# a tool, and what comes out once the gain has settled (a Markdown table; a few seconds).
.PHONY: level-table
level-table: deps-release build/release/CMakeCache.txt
	scripts/install-deps espeak-ng
	cmake --build build/release -j $(JOBS) --target vornak_ktool_python python_test_interpreter
	devtools/dtmf-sweep/make-speech $(SPEECH_DIR)
	$(PYTHON_BENCH) devtools/level-table/level_table.py $(SPEECH_DIR)/*.wav

clean:
	rm -rf build

# The main job: set up, build the library and the decoder alone (no tests, no Python) in
# build/demo, and decode the bundled sample recording.
.PHONY: demo
build/demo/CMakeCache.txt:
	cmake -S . -B build/demo -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVORNAK_BUILD_TESTS=OFF \
	    -DVORNAK_PYTHON=OFF $(CMAKE_FLAGS)

demo: deps build/demo/CMakeCache.txt
	cmake --build build/demo -j $(JOBS) --target kivo-decode
	build/demo/tools/kivo-decode/kivo-decode --events samples/incoming-call.events \
	    samples/incoming-call.wav
