# Thin wrapper over CMake. `make run` and `make test` install what is missing first.
BUILD ?= build
TEST_BUILD ?= build-test
# The fuzz targets: clang with libFuzzer and the sanitizers, beside the g++ builds.
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 120
JOBS ?= $(shell nproc)
# The tests stand a loopback server in for the admin panel.
TEST_ADMIN_URL ?= http://127.0.0.1:47810

# The signed apt repository `make repo` writes, and what goes into it (default: `make package`'s).
REPO_DIR ?= $(BUILD)/apt-repo
REPO_DEBS ?=

.PHONY: all deps build run package repo test-build fuzz-build test fuzz bench bench-day clean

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

# Adds the package to the signed apt repository in $(REPO_DIR) (earlier versions stay there) and
# signs it with the caller's key, from the default keyring or REPO_GNUPGHOME:
#   make repo REPO_KEY=<key id> [REPO_GNUPGHOME=<dir>] [REPO_DIR=<dir>] [REPO_DEBS="<file.deb>..."]
# The repository's contents are then copied to the address the packages were built for.
ifneq ($(filter repo,$(MAKECMDGOALS)),)
ifeq ($(REPO_KEY),)
$(error make repo: give the signing key: make repo REPO_KEY=<key id> [REPO_GNUPGHOME=<dir>])
endif
endif
repo: deps $(if $(REPO_DEBS),,package)
	scripts/make-apt-repo --key "$(REPO_KEY)" $(if $(REPO_GNUPGHOME),--gnupghome "$(REPO_GNUPGHOME)") \
	  "$(REPO_DIR)" $(or $(REPO_DEBS),$(BUILD)/tressio-desktop_*.deb)

test-build: deps
	cmake -S . -B $(TEST_BUILD) -DCMAKE_BUILD_TYPE=Release -DTRESSIO_WERROR=ON \
	      -DTRESSIO_ADMIN_URL=$(TEST_ADMIN_URL) -DTRESSIO_BUILD_BENCH=ON
	cmake --build $(TEST_BUILD) -j $(JOBS)

fuzz-build: deps
	cmake -S . -B $(FUZZ_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
	      -DTRESSIO_BUILD_TESTS=OFF -DTRESSIO_BUILD_FUZZ=ON
	cmake --build $(FUZZ_BUILD) -j $(JOBS) --target fuzz-targets

# Short runs over the committed seeds are part of `make test`.
test: test-build fuzz-build
	cd $(TEST_BUILD) && ctest --output-on-failure; status=$$?; \
	cd $(CURDIR)/$(FUZZ_BUILD) && ctest --output-on-failure && exit $$status

# Each fuzz target for FUZZ_SECONDS; what they find stays in $(FUZZ_BUILD)/tests/fuzz/corpus/.
fuzz: fuzz-build
	@for target in permission bridge accelerator menu; do \
	  echo "fuzz-$$target: $(FUZZ_SECONDS) s"; \
	  $(FUZZ_BUILD)/tests/fuzz/fuzz-$$target -max_total_time=$(FUZZ_SECONDS) -timeout=10 -rss_limit_mb=1024 \
	    -artifact_prefix=$(FUZZ_BUILD)/tests/fuzz/ $(FUZZ_BUILD)/tests/fuzz/corpus/$$target tests/fuzz/seeds/$$target \
	    || exit 1; \
	done

# One table: the hot paths, the program against MiniBrowser on the launch page, and start to
# "panel ready" on the stand-in panel against a bare window; CSV and chart in $(BUILD)/bench/.
bench: test-build
	/usr/bin/python3 bench/report.py --build $(TEST_BUILD) --out $(BUILD)/bench \
	  --admin-port $(lastword $(subst :, ,$(TEST_ADMIN_URL)))

# A compressed day on a stand-in panel (npm packages), the program beside a bare WebKitGTK window.
bench-day: test-build
	/usr/bin/python3 bench/day.py --binary $(TEST_BUILD)/tressio-desktop --bare $(TEST_BUILD)/bench/tressio-bare-window \
	  --out $(BUILD)/bench --admin-port $(lastword $(subst :, ,$(TEST_ADMIN_URL)))

clean:
	rm -rf $(BUILD) $(TEST_BUILD) $(FUZZ_BUILD)
