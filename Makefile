# Front door: `make test` installs what is missing, builds and runs every test.
JOBS ?= $(shell nproc)
BUILD ?= build
CMAKE_FLAGS ?=
CONFIGURE = cmake -S . -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQEV_WERROR=ON $(CMAKE_FLAGS)

.PHONY: all setup build test demo bench clean

all: build

setup:
	@scripts/setup

build: setup
	$(CONFIGURE) -B $(BUILD)
	cmake --build $(BUILD) -j $(JOBS)

test: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

clean:
	rm -rf build build-*
