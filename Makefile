# Thin wrapper over CMake. `make demo` and `make test` are all a newcomer needs.
BUILD ?= build
PREFIX ?= /usr/local
prefix ?= $(PREFIX)
DESTDIR ?=
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_FLAGS ?=

.PHONY: all program demo test sanitize bench fuzz install uninstall deb clean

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
	cd demo && $(abspath $(BUILD))/kestrand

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

# Installs bin/kestrand (stripped), the manual page and share/doc/kestrand/
# (README, licence, examples) under $(prefix), or under $(DESTDIR)$(prefix)
# when staging, and records in $(BUILD)/install_record.txt where they went.
install: program
	bash tools/install-files install "$(BUILD)" "$(prefix)" "$(DESTDIR)"

# Removes what the last install from $(BUILD) put in place, and the
# directories it created that are left empty. Refused (status 1) when
# DESTDIR is not the install's.
uninstall:
	@bash tools/install-files uninstall "$(BUILD)" "$(DESTDIR)"

# A Debian package of the program, its manual page and documentation, in
# $(BUILD)/ (kestrand_VERSION_ARCH.deb).
deb: program
	@bash tools/install-deps deb
	cd $(BUILD) && cpack -G DEB

clean:
	rm -rf $(BUILD) build-sanitize build-bench build-fuzz demo
