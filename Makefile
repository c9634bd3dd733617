# The project's entry points. `make run` and `make test` do all the set-up on a
# fresh Debian 12 machine (they install the dependencies first).
PRESET ?= default
JOBS ?= $(shell nproc)

.PHONY: setup build run test test-default test-asan test-tsan bench fuzz package windows clean

setup:
	@bash scripts/setup.sh

build: setup
	cmake --preset $(PRESET)
	cmake --build --preset $(PRESET) -j $(JOBS)

run: build
	@bash scripts/run.sh build/$(PRESET)

test: setup
	@bash scripts/test.sh

bench: setup
	cmake --preset default
	cmake --build --preset default -j $(JOBS)
	@bash scripts/bench.sh build/default

# Cross-builds the Windows program with mingw-w64 into build/windows, runs its
# tests under wine (the end-to-end check and the installer's among them), and
# makes the installer build/windows/pellora-<version>-setup.exe and the
# portable build/windows/pellora-<version>-portable.zip.
windows: setup
	cmake --workflow --preset windows
	cmake --build build/windows --target package

# Builds the Debian package build/$(PRESET)/pellora_<version>-1_<arch>.deb
# (install it with: sudo apt install ./build/$(PRESET)/pellora_*.deb).
package: build
	cmake --build --preset $(PRESET) --target package

# Runs each libFuzzer target for FUZZ_SECONDS seconds (default 60).
FUZZ_SECONDS ?= 60
fuzz: setup
	@bash scripts/fuzz.sh $(FUZZ_SECONDS)

clean:
	rm -rf build
