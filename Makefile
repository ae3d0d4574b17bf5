# The commands a newcomer needs: `make test` and `make run` (see README.md).
SHELL := /bin/bash
JOBS ?= $(shell nproc)
TREES := wexa kyru asan tsan
CMAKE_FLAGS_wexa := -DKYRU_BLUETOOTH=ON
CMAKE_FLAGS_kyru := -DKYRU_BLUETOOTH=OFF
CMAKE_FLAGS_asan := -DKYRU_BLUETOOTH=ON -DKYRU_SANITIZE="address;undefined" -DCMAKE_BUILD_TYPE=Debug
CMAKE_FLAGS_tsan := -DKYRU_BLUETOOTH=ON -DKYRU_SANITIZE=thread -DCMAKE_BUILD_TYPE=Debug
# The handset's CPU (32-bit ARM, armel): both models with their whole suites under qemu-arm, and the
# handset build itself (build/target), against the armel sysroot that tools/arm-sysroot lays out.
ARM_TREES := arm-wexa arm-kyru
ARM_TOOLCHAIN := -DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/cmake/arm-linux-gnueabi.cmake
CMAKE_FLAGS_arm-wexa := -DKYRU_BLUETOOTH=ON $(ARM_TOOLCHAIN)
CMAKE_FLAGS_arm-kyru := -DKYRU_BLUETOOTH=OFF $(ARM_TOOLCHAIN)
CMAKE_FLAGS_target := -DKYRU_BLUETOOTH=ON -DKYRU_TARGET=ON $(ARM_TOOLCHAIN)

.PHONY: deps build test bench run clean

deps:
	@./tools/install-deps

build-%: deps
	@case "$*" in arm-*|target) ./tools/arm-sysroot ;; esac
	@cmake -S . -B build/$* -G Ninja -DKYRU_WERROR=ON $(CMAKE_FLAGS_$*) >/dev/null
	@cmake --build build/$* -j $(JOBS)

build: $(addprefix build-,$(TREES))

test-%: build-%
	@echo "== tests: build/$* =="
	@cd build/$* && ctest -j $(JOBS) --output-on-failure $(CTEST_ARGS_$*)

CTEST_ARGS_tsan := -L threads

# The ARM programs run through qemu-arm registered with binfmt_misc for the run (tools/arm-emulator),
# which takes root; without it the trees are built and their tests left to a root run.
test-arm-%: build-arm-%
	@echo "== tests: build/arm-$* (32-bit ARM under qemu-arm) =="
	@if [ "$$(id -u)" = 0 ]; then \
	  cd build/arm-$* && ../../tools/arm-emulator ctest -j $(JOBS) --output-on-failure; \
	else \
	  echo "build/arm-$*: built; its tests need root to register the emulator (qemu-arm through binfmt_misc)"; \
	fi

# The handset build: it links, and its deliverables hold nothing of the sandbox (no emulator needed).
test-target: build-target
	@echo "== tests: build/target (the handset build) =="
	@cd build/target && ctest -j $(JOBS) --output-on-failure

# Every tree is tested even when an earlier one fails; the exit status says whether all passed.
test: deps
	@rc=0; for t in $(TREES) $(ARM_TREES) target fuzz; do $(MAKE) --no-print-directory test-$$t || rc=1; done; exit $$rc

bench: build-wexa
	@./tools/run-benches build/wexa

# `make run` builds only what the handset runs, in the model chosen (MODEL=wexa with Bluetooth, the
# default, or MODEL=kyru without), and starts it with the flash of the last run (FRESH=1: factory state).
MODEL ?= wexa
FRESH ?= 0
RUN_TARGETS := gui kyru handset kyru_resources kyru_lang_resources
run: deps
	@case "$(MODEL)" in wexa|kyru) ;; *) echo "MODEL=$(MODEL) is not a model: MODEL=wexa (with Bluetooth) or MODEL=kyru (without)" >&2; exit 2 ;; esac
	@cmake -S . -B build/$(MODEL) -G Ninja -DKYRU_WERROR=ON $(CMAKE_FLAGS_$(MODEL)) >/dev/null
	@cmake --build build/$(MODEL) -j $(JOBS) --target $(RUN_TARGETS)
	@./tools/run-handset build/$(MODEL) $(if $(filter 1,$(FRESH)),--fresh)

clean:
	rm -rf build

# Fuzz targets: a clang tree with ASan + UBSan; each target runs briefly inside the sandbox.
FUZZ_SECONDS ?= 15
build-fuzz: deps
	@CC=clang CXX=clang++ cmake -S . -B build/fuzz -G Ninja -DKYRU_FUZZ=ON -DKYRU_TESTS=OFF -DKYRU_BENCH=OFF \
	  -DKYRU_SANITIZE="address;undefined" -DCMAKE_BUILD_TYPE=Debug >/dev/null
	@cmake --build build/fuzz -j $(JOBS)

test-fuzz: build-fuzz
	@./tools/run-fuzzers build/fuzz $(FUZZ_SECONDS)
