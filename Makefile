# Front door: `make test` installs what is missing, builds and runs every test; `make check` is
# its quick lane for the edit-test loop: the plain build, its tests and the format check.
JOBS ?= $(shell nproc)
BUILD ?= build
CMAKE_FLAGS ?=
CONFIGURE = cmake -S . -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQEV_WERROR=ON $(CMAKE_FLAGS)

.PHONY: all setup build check check-format tidy test demo bench clean check-asan check-fuzz check-tsan check-windows \
	check-sanitizers reliability windows

all: build

setup:
	@scripts/setup

build: setup
	$(CONFIGURE) -B $(BUILD)
	cmake --build $(BUILD) -j $(JOBS)

check: build
	JOBS=$(JOBS) scripts/run-tests $(BUILD)
	$(MAKE) check-format

# Every C++ file of the repository as the repo's .clang-format has it; lists those that differ.
check-format: setup
	@git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format --dry-run --Werror
	@echo "check-format: every C++ file is formatted"

# clang-tidy with the repo's .clang-tidy over the C++ sources of src/, sim/ and bench/; lists
# each finding and fails on one. Not part of check, the quick loop: it takes about two minutes
# on two cores; the full gate runs it.
tidy: setup
	$(CONFIGURE) -B $(BUILD)
	JOBS=$(JOBS) scripts/tidy $(BUILD)

test: check
	$(MAKE) tidy
	$(MAKE) check-sanitizers
	$(MAKE) check-fuzz
	$(MAKE) check-windows
	$(MAKE) check-package
	$(MAKE) check-install

# The window with the simulated device attached. With a display it opens the window; without
# one it runs headless, searches, waits for the connection and saves a screenshot.
DEMO = $(BUILD)/demo/qev-config-demo
DEMO_SHOT = $(CURDIR)/$(BUILD)/demo-screenshot.png
demo: setup
	$(CONFIGURE) -B $(BUILD)
	cmake --build $(BUILD) -j $(JOBS) --target qev-config-demo
	@if [ -n "$$DISPLAY$$WAYLAND_DISPLAY" ]; then \
	  $(DEMO); \
	else \
	  echo "demo: no display, running headless"; \
	  QT_QPA_PLATFORM=offscreen $(DEMO) --screenshot $(DEMO_SHOT); \
	fi

# Both programs, their menu entry, icon, man pages and completion under PREFIX, built first:
# `cmake --install` alone installs only what was built, and the demo builds only the window.
PREFIX ?= $(HOME)/.local
.PHONY: install check-install
install: setup
	$(CONFIGURE) -B $(BUILD)
	cmake --build $(BUILD) -j $(JOBS) --target qevctl qev-config
	cmake --install $(BUILD) --prefix $(PREFIX)

# The README's install in a fresh clone of the commit, after `make demo`, into a prefix of its own.
check-install:
	JOBS=$(JOBS) scripts/check-install

# Every figure of the tool's cost against its floor, from a Release build, as one table
# (docs/performance.md holds the latest). Takes about two minutes. The build's own output goes
# to build-bench/build.log and is shown only when the build fails.
BENCH_LOG = build-bench/build.log
bench: setup
	@mkdir -p build-bench
	@echo "bench: building build-bench (Release)"
	@{ cmake -S . -G Ninja -B build-bench -DCMAKE_BUILD_TYPE=Release -DQEV_WERROR=ON \
	    -DBUILD_TESTING=OFF $(CMAKE_FLAGS) && \
	  cmake --build build-bench -j $(JOBS) --target qev-bench qev-bench-frames; } \
	  > $(BENCH_LOG) 2>&1 || { cat $(BENCH_LOG); exit 1; }
	@build-bench/bench/qev-bench

# The soak's length in the sanitizer builds, which run it after the plain build has, the
# seeded random run's steps there (2000 in the plain build), and how many of the tests that wait
# run at once (16 in the plain build): a sanitized test waits as long and works several times
# harder, and sixteen of them starved each other on two cores.
SANITIZER_SOAK_SECONDS ?= 10
SANITIZER_RANDOM_STEPS ?= 600
SANITIZER_WAITING_JOBS ?= 8

# Every test again with AddressSanitizer and UndefinedBehaviorSanitizer.
check-asan: setup
	$(CONFIGURE) -B build-asan -DCMAKE_BUILD_TYPE=Debug -DQEV_SANITIZE=address,undefined
	cmake --build build-asan -j $(JOBS)
	JOBS=$(JOBS) WAITING_JOBS=$(SANITIZER_WAITING_JOBS) \
	  QEV_SOAK_SECONDS=$(SANITIZER_SOAK_SECONDS) QEV_RANDOM_STEPS=$(SANITIZER_RANDOM_STEPS) \
	  scripts/run-tests build-asan

# Bounded fuzzing (FUZZ_SECONDS per target); `make check-fuzz FUZZ_SECONDS=3600` for a long run.
FUZZ_SECONDS ?= 20
check-fuzz: setup
	CXX=clang++ $(CONFIGURE) -B build-fuzz -DQEV_FUZZ=ON -DQEV_SANITIZE=address,undefined \
	  -DBUILD_TESTING=ON -DQEV_FUZZ_SECONDS=$(FUZZ_SECONDS)
	cmake --build build-fuzz -j $(JOBS) --target fuzzers
	ctest --test-dir build-fuzz --output-on-failure -j $(JOBS) -L fuzz

# Every test again with ThreadSanitizer: the controller, the simulator and the window share
# state between threads. tests/tsan.supp says what of Qt and glibc is not tracked, and why.
check-tsan: setup
	$(CONFIGURE) -B build-tsan -DQEV_SANITIZE=thread -DQEV_BUILD_UI=ON
	cmake --build build-tsan -j $(JOBS)
	TSAN_OPTIONS="suppressions=$(CURDIR)/tests/tsan.supp halt_on_error=1" JOBS=$(JOBS) \
	  WAITING_JOBS=$(SANITIZER_WAITING_JOBS) \
	  QEV_SOAK_SECONDS=$(SANITIZER_SOAK_SECONDS) QEV_RANDOM_STEPS=$(SANITIZER_RANDOM_STEPS) \
	  scripts/run-tests build-tsan

check-sanitizers: check-asan check-tsan

# The fault matrix, the soak (QEV_SOAK_SECONDS, 60 by default), shutdown during long
# operations and the safety of inputs, then one table of what was tried and what was lost.
# docs/reliability.md holds the latest table.
RELIABILITY_LOG = $(CURDIR)/$(BUILD)/reliability.tsv
reliability: build
	rm -f $(RELIABILITY_LOG)
	status=0; QEV_RELIABILITY_LOG=$(RELIABILITY_LOG) ctest --test-dir $(BUILD) --output-on-failure \
	  -j $${RELIABILITY_JOBS:-16} -L reliability --timeout $$(( $${QEV_SOAK_SECONDS:-60} + 600 )) || status=$$?; \
	scripts/reliability-table $(RELIABILITY_LOG) || status=1; exit $$status

# The window, qevctl and the core cross-built for Windows with MinGW-w64 against a static Qt
# built once from Debian's source (cached outside the tree), with the installer; every Windows
# test runs under Wine, the window's on a virtual X display. Skips with a message when the
# tools cannot be installed. `make windows` only builds, and prints where the installer is.
check-windows:
	JOBS=$(JOBS) QEV_HOST_SIM=$(wildcard $(CURDIR)/$(BUILD)/sim/qev-sim) scripts/test-windows

windows: setup
	JOBS=$(JOBS) QEV_HOST_SIM=$(wildcard $(CURDIR)/$(BUILD)/sim/qev-sim) scripts/test-windows \
	  --build-only

clean:
	rm -rf build build-*

# The Debian package: a Release build with Debian's hardening flags in build-deb, packed by
# CPack into build-deb/qevctl_*.deb and build-deb/qev-config_*.deb. check-package runs lintian
# on them and installs them with apt-get into a fresh minimal Debian root made by debootstrap,
# where the programs must start and the units go through enable, upgrade, remove and purge.
.PHONY: package check-package
DEB_FLAGS = DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get
package: setup
	cmake -S . -G Ninja -B build-deb -DCMAKE_BUILD_TYPE=None -DBUILD_TESTING=OFF -DQEV_PACKAGE=ON \
	  -DCMAKE_CXX_FLAGS="$$($(DEB_FLAGS) CPPFLAGS) $$($(DEB_FLAGS) CXXFLAGS)" \
	  -DCMAKE_EXE_LINKER_FLAGS="$$($(DEB_FLAGS) LDFLAGS)" $(CMAKE_FLAGS)
	cmake --build build-deb -j $(JOBS)
	cd build-deb && cpack -G DEB

check-package: package
	scripts/check-package build-deb
