# Thin wrapper over CMake. `make demo` and `make test` are all a newcomer needs.
BUILD ?= build
PREFIX ?= /usr/local
prefix ?= $(PREFIX)
DESTDIR ?=
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_FLAGS ?=

.PHONY: all program demo test sanitize bench fuzz install uninstall clean

all: program

# The program alone: a C++ compiler, CMake and the terminfo library are all
# it needs (installed first when missing, on Debian).
program:
	@bash tools/install-deps build
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_FLAGS) >/dev/null
	cmake --build $(BUILD) --target kestrand -j $(JOBS)

# Builds the program and runs it in a fresh copy of examples/ (demo/), so the
# bundled files stay as they are and the converted tables are left in demo/.
demo: program
	rm -rf demo && cp -r examples demo
	@echo "kestrand is $(BUILD)/kestrand; running it in demo/ (keys 1, 2, 3, then Escape)"
	cd demo && ../$(BUILD)/kestrand

# Everything, then every test. Installs the test tools first when missing.
test:
	@bash tools/install-deps test
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_FLAGS) >/dev/null
	cmake --build $(BUILD) -j $(JOBS)
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

# The same tests once more under AddressSanitizer and UndefinedBehaviorSanitizer.
sanitize:
	@bash tools/install-deps test
	cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=Debug -DKESTRAND_SANITIZE=ON >/dev/null
	cmake --build build-sanitize -j $(JOBS)
	cd build-sanitize && ctest --output-on-failure -j $(JOBS)

bench:
	@bash tools/install-deps bench
	cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DKESTRAND_BENCH=ON >/dev/null
	cmake --build build-bench -j $(JOBS)
	bash bench/run build-bench $(BENCH)

# Runs the fuzz targets for a bounded time (clang with libFuzzer).
fuzz:
	@bash tools/install-deps fuzz
	bash tests/fuzz/run

# Installs bin/kestrand (stripped) and the manual page under $(prefix), or
# under $(DESTDIR)$(prefix) when staging a package.
install: program
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD) --prefix "$(prefix)" --strip

# Removes what the last install put in place.
uninstall:
	@test -f $(BUILD)/install_manifest.txt || { echo "nothing installed from $(BUILD)/" >&2; exit 1; }
	@while read -r file || [ -n "$$file" ]; do rm -fv "$(DESTDIR)$$file"; done < $(BUILD)/install_manifest.txt

clean:
	rm -rf $(BUILD) build-sanitize build-bench build-fuzz demo
