# Thin wrapper over CMake. `make run` and `make test` install what is missing first.
BUILD ?= build
TEST_BUILD ?= build-test
JOBS ?= $(shell nproc)
# The tests stand a loopback server in for the admin panel.
TEST_ADMIN_URL ?= http://127.0.0.1:47810

.PHONY: all deps build run package test-build test bench clean

all: build

deps:
	@scripts/install-deps

build: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release -DTRESSIO_BUILD_TESTS=OFF
	cmake --build $(BUILD) -j $(JOBS)

run: build
	@scripts/run-app $(BUILD)/tressio-desktop

# The Debian package, from the release build: $(BUILD)/tressio-desktop_<version>_<arch>.deb
package: build
	cd $(BUILD) && cpack

test-build: deps
	cmake -S . -B $(TEST_BUILD) -DCMAKE_BUILD_TYPE=Release -DTRESSIO_WERROR=ON \
	      -DTRESSIO_ADMIN_URL=$(TEST_ADMIN_URL) -DTRESSIO_BUILD_BENCH=ON
	cmake --build $(TEST_BUILD) -j $(JOBS)

test: test-build
	cd $(TEST_BUILD) && ctest --output-on-failure

bench: test-build
	$(TEST_BUILD)/bench/tressio-bench
	/usr/bin/python3 bench/startup.py --binary $(TEST_BUILD)/tressio-desktop

clean:
	rm -rf $(BUILD) $(TEST_BUILD)
