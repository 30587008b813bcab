# Quillon GFX: the two commands a newcomer needs are `make run` and `make test`.
BUILD      ?= build
BUILD_RUN  ?= build-run
BUILD_ASAN ?= build-asan
BUILD_TSAN ?= build-tsan
BUILD_FUZZ ?= build-fuzz
JOBS       ?= $(shell nproc)
ARGS       ?=
# `make run ARGS=photo.jpg` starts with that one file in slot 1 (spaces allowed).
FUZZ_SECONDS ?= 60
# `make install PREFIX=$HOME/.local`; DESTDIR is honoured as well.
PREFIX     ?= /usr/local

CMAKE_FLAGS ?=
# The test builds stop at any compiler warning: a warning here is a fault.
WERROR_FLAGS ?= -DQUILLON_WERROR=ON

.PHONY: all deps deps-run build build-asan build-tsan test test-normal test-asan run install package bench \
	bench-peers fuzz format clean

all: build

deps:
	@scripts/install-deps

deps-run:
	@scripts/install-deps run

$(BUILD)/build.ninja:
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_FLAGS)

build: deps $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS)

# Depends on this file so that a sanitizer build configured by an older
# Makefile (without the desktop program) takes the current options.
$(BUILD_ASAN)/build.ninja: Makefile
	cmake -S . -B $(BUILD_ASAN) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQUILLON_SANITIZE=ON \
	  -DQUILLON_BUILD_GUI=ON -DQUILLON_BUILD_BENCH=OFF $(WERROR_FLAGS) $(CMAKE_FLAGS)
	@touch $@

build-asan: deps $(BUILD_ASAN)/build.ninja
	cmake --build $(BUILD_ASAN) -j $(JOBS)

$(BUILD_TSAN)/build.ninja:
	cmake -S . -B $(BUILD_TSAN) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUILLON_TSAN=ON \
	  -DQUILLON_BUILD_GUI=OFF -DQUILLON_BUILD_BENCH=OFF $(WERROR_FLAGS) $(CMAKE_FLAGS)

# Only the test binaries labelled threaded, to keep the run short.
build-tsan: deps $(BUILD_TSAN)/build.ninja
	cmake --build $(BUILD_TSAN) -j $(JOBS) --target quillon_threaded_tests

# Every test under AddressSanitizer and UndefinedBehaviorSanitizer (the
# desktop program's widget and end-to-end tests too), the threaded ones under
# ThreadSanitizer, then every test of the normal build.
test: build build-asan build-tsan
	cd $(BUILD_ASAN) && ctest --output-on-failure -j $(JOBS)
	cd $(BUILD_TSAN) && ctest --output-on-failure -j $(JOBS) -L threaded
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

# `make run` has a build folder of its own, configured without the tests,
# benchmarks and fuzz targets, so that its configure step needs only the run
# packages. Sharing $(BUILD) would either pull the test libraries into the
# first run or flip one cache between two option sets, rebuilding each time
# the other command ran.
$(BUILD_RUN)/build.ninja:
	cmake -S . -B $(BUILD_RUN) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUILLON_BUILD_TESTS=OFF \
	  -DQUILLON_BUILD_BENCH=OFF $(CMAKE_FLAGS)

run: deps-run $(BUILD_RUN)/build.ninja
	cmake --build $(BUILD_RUN) -j $(JOBS) --target quillon-gfx
	$(BUILD_RUN)/app/quillon-gfx $(if $(ARGS),"$(ARGS)")

# Both build only what they install (the two programs, their manual pages).
install: deps $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS) --target quillon_installed
	cmake --install $(BUILD) --prefix "$(PREFIX)"

# The Debian package, quillon-gfx_<version>_<arch>.deb, in $(BUILD).
package: deps $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS) --target quillon_installed
	cd $(BUILD) && cpack

bench: build
	@for b in $(BUILD)/bench/bench_*; do [ -x "$$b" ] && "$$b" --benchmark_min_time=0.5; done; true

bench-peers: build
	bench/compare-peers.sh $(BUILD)

$(BUILD_FUZZ)/build.ninja:
	CC=clang CXX=clang++ cmake -S . -B $(BUILD_FUZZ) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DQUILLON_FUZZ=ON -DQUILLON_BUILD_GUI=OFF -DQUILLON_BUILD_BENCH=OFF $(WERROR_FLAGS) \
	  $(CMAKE_FLAGS)

fuzz: deps $(BUILD_FUZZ)/build.ninja
	cmake --build $(BUILD_FUZZ) -j $(JOBS)
	fuzz/run-fuzzers.sh $(BUILD_FUZZ) $(FUZZ_SECONDS)

format:
	find image fileio imagefiles page app cli tests bench fuzz -name '*.h' -o -name '*.cc' | xargs clang-format -i

clean:
	rm -rf $(BUILD) $(BUILD_RUN) $(BUILD_ASAN) $(BUILD_TSAN) $(BUILD_FUZZ)
