# Thin wrapper over CMake. `make demo` and `make test` are all a newcomer needs.
BUILD ?= build
PREFIX ?= /usr/local
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_FLAGS ?=

.PHONY: all build deps demo test sanitize bench fuzz install clean

all: build

# Installs the build and test tools when they are missing (Debian).
deps:
	@bash tools/install-deps

$(BUILD)/CMakeCache.txt:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_FLAGS)

build: deps $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS)

# Builds the program and runs it in a fresh copy of examples/ (demo/), so the
# bundled files stay as they are and the converted tables are left in demo/.
demo: build
	rm -rf demo && cp -r examples demo
	cd demo && ../$(BUILD)/kestrand

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

# The same tests once more under AddressSanitizer and UndefinedBehaviorSanitizer.
sanitize: deps
	cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=Debug -DKESTRAND_SANITIZE=ON
	cmake --build build-sanitize -j $(JOBS)
	cd build-sanitize && ctest --output-on-failure -j $(JOBS)

bench: deps
	cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DKESTRAND_BENCH=ON
	cmake --build build-bench -j $(JOBS)
	bash bench/run build-bench $(BENCH)

install: build
	cmake --install $(BUILD) --prefix $(PREFIX)

clean:
	rm -rf $(BUILD) build-sanitize build-bench build-fuzz demo

# Runs the fuzz targets for a bounded time (clang with libFuzzer).
fuzz: deps
	bash tests/fuzz/run
