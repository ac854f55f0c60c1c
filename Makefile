# The front door. `make test` is what CI runs (through .ci/run).
SHELL := /bin/bash
ROOT := $(abspath .)
BUILD := $(ROOT)/build
JOBS ?= $(shell nproc)
# The three builds run side by side and each may use every core, so that no core idles
# while the last tree builds alone. Their compiles share BUILD_SLOTS slots (see
# scripts/build-slot.sh): one a core, and no more than the memory holds at up to 1.5 GiB a
# compile (the heaviest take about 1 GiB).
BUILD_SLOTS ?= $(shell m=$$(awk '/^MemTotal:/ { print int($$2 / 1048576) }' /proc/meminfo); \
  n=$$(( m * 2 / 3 )); [ $$n -gt $(JOBS) ] && n=$(JOBS); [ $$n -lt 1 ] && n=1; echo $$n)
NINJA_JOBS ?= $(BUILD_SLOTS)

.PHONY: setup build build-linux build-win64 build-win32 test test-linux test-tsan test-fuzz test-win64 bench goldens assets run shots clean check-pe

setup:
	@scripts/setup.sh

$(BUILD)/wineprefix/.launcher-ready:
	@scripts/setup.sh

# The native sanitizer trees (linux, tsan) build with clang: it compiles this tree's test
# files in about half of g++'s time at -O0, the larger part of CI's compile time.
NATIVE_CLANG := -DCMAKE_C_COMPILER=clang-19 -DCMAKE_CXX_COMPILER=clang++-19
# It builds the native benchmarks too (not run by the tests), so that `make bench` still builds.
$(BUILD)/linux/build.ninja:
	cmake -S . -B $(BUILD)/linux -G Ninja -DCMAKE_BUILD_TYPE=Debug -DLAUNCHER_SANITIZE=ON -DLAUNCHER_BENCH=ON $(NATIVE_CLANG)
$(BUILD)/win64/build.ninja:
	cmake -S . -B $(BUILD)/win64 -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_TOOLCHAIN_FILE=$(ROOT)/cmake/toolchain-win64.cmake
# The native tools of `make run` (release_build, test_server_cmd): optimised, no sanitizers.
$(BUILD)/tools/build.ninja:
	cmake -S . -B $(BUILD)/tools -G Ninja -DCMAKE_BUILD_TYPE=Release
$(BUILD)/win32/build.ninja:
	cmake -S . -B $(BUILD)/win32 -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_TOOLCHAIN_FILE=$(ROOT)/cmake/toolchain-win32.cmake

build-linux: $(BUILD)/linux/build.ninja
	@echo "== build linux"; ninja -C $(BUILD)/linux -j $(NINJA_JOBS)
build-win64: $(BUILD)/win64/build.ninja
	@echo "== build win64"; ninja -C $(BUILD)/win64 -j $(NINJA_JOBS)
	@python3 scripts/check_imports.py --objdump x86_64-w64-mingw32-objdump --require launcher.exe $(BUILD)/win64
build-win32: $(BUILD)/win32/build.ninja
	@echo "== build win32"; ninja -C $(BUILD)/win32 -j $(NINJA_JOBS)
	@$(MAKE) --no-print-directory check-pe

check-pe:
	@python3 scripts/check_pe.py --machine 0x14c --gui launcher.exe $(BUILD)/win32
	@python3 scripts/check_imports.py --objdump i686-w64-mingw32-objdump --require launcher.exe $(BUILD)/win32

build:
	@rm -rf $(BUILD)/slots; LAUNCHER_BUILD_SLOTS=$(BUILD_SLOTS) LAUNCHER_BUILD_SLOT_DIR=$(BUILD)/slots \
	  $(MAKE) --no-print-directory -j3 build-linux build-win64 build-win32

# Each stage says how long it took (wall seconds), so a slow CI run shows where its time went.
# The Wine tests mostly wait (on the display, their timers and the wineserver: about a sixth
# of two cores), so once everything is built they run beside the native stages, which yield
# the processor to them (nice); their log follows when both are done.
test: setup
	@start=$$(date +%s); $(MAKE) --no-print-directory build || exit 1; \
	  echo "== build took $$(( $$(date +%s) - start )) s"
	@log=$(BUILD)/test-win64.log; start=$$(date +%s); \
	  { $(MAKE) --no-print-directory test-win64 > $$log 2>&1; s=$$?; \
	    echo "== test-win64 took $$(( $$(date +%s) - start )) s" >> $$log; exit $$s; } & wine=$$!; \
	  status=0; \
	  for stage in test-linux test-tsan test-fuzz; do \
	    t=$$(date +%s); nice -n 10 $(MAKE) --no-print-directory $$stage || { status=1; break; }; \
	    echo "== $$stage took $$(( $$(date +%s) - t )) s"; \
	  done; \
	  wait $$wine || status=1; cat $$log; \
	  echo "== the test stages took $$(( $$(date +%s) - start )) s"; exit $$status

test-linux:
	@echo "== test linux (AddressSanitizer + UndefinedBehaviorSanitizer)"
	cd $(BUILD)/linux && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 ctest --output-on-failure -j $(JOBS)

# The units that share state across threads (context, timers, HTTP transport and its cancel
# path, hashing workers, staging workers, the controller's progress slot, the window's closure
# queue), under ThreadSanitizer.
TSAN_TESTS := base_test http_test cdc_test apply_test controller_threads_test window_test
$(BUILD)/tsan/build.ninja:
	cmake -S . -B $(BUILD)/tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DLAUNCHER_TSAN=ON $(NATIVE_CLANG)
test-tsan: $(BUILD)/tsan/build.ninja
	@echo "== test linux (ThreadSanitizer: $(TSAN_TESTS))"
	@ninja -C $(BUILD)/tsan -j $(JOBS) $(TSAN_TESTS)
	cd $(BUILD)/tsan && TSAN_OPTIONS=halt_on_error=1 ctest --output-on-failure -j $(JOBS) -R '^($(subst $() ,|,$(TSAN_TESTS)))$$'

# A short libFuzzer run of every fuzz target (clang, native, sanitizers on).
test-fuzz:
	@echo "== fuzz (libFuzzer, 30 s a target)"
	@scripts/fuzz.sh 30 > $(BUILD)/fuzz.log 2>&1 || { tail -40 $(BUILD)/fuzz.log; exit 1; }
	@grep '^fuzz:' $(BUILD)/fuzz.log

test-win64: $(BUILD)/wineprefix/.launcher-ready
	@echo "== test win64 (Wine, Xvfb)"
	@scripts/wine-tests.sh $(BUILD)/win64 $(JOBS)

$(BUILD)/bench/build.ninja:
	cmake -S . -B $(BUILD)/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DLAUNCHER_BENCH=ON

# Native benchmarks (Google Benchmark), each printing its own figures, then the Wine ones of
# the win64 build (the real window on a private Xvfb; only they and what they need are
# built). LARGE=1 adds the engine's 200,000- and 500,000-file checks (their set-up writes
# and publishes half a million files); SOAK=1 runs the window's soak for 10 minutes.
bench: setup $(BUILD)/bench/build.ninja $(BUILD)/win64/build.ninja
	ninja -C $(BUILD)/bench -j $(JOBS) benches
	@for b in $(BUILD)/bench/benches/*_bench; do echo "== $$b"; LAUNCHER_BENCH_LARGE=$(LARGE) $$b || exit 1; done
	ninja -C $(BUILD)/win64 -j $(JOBS) wine_benches
	@SOAK=$(SOAK) scripts/wine-bench.sh $(BUILD)/win64

# Rewrites the reference pictures of the picture tests from what the code draws now, natively
# and (when built) under Wine, with difference pictures in each test's golden-diff/ folder:
# look at them before committing the new references.
goldens: build-linux
	cd $(BUILD)/linux && LAUNCHER_UPDATE_GOLDENS=1 ctest --output-on-failure -j $(JOBS)
	@if [ -f $(BUILD)/win64/build.ninja ]; then $(MAKE) --no-print-directory build-win64 $(BUILD)/wineprefix/.launcher-ready && \
	  LAUNCHER_UPDATE_GOLDENS=1 scripts/wine-tests.sh $(BUILD)/win64 $(JOBS); fi
	@git status --short -- '*/testdata/*.png'

# Repaints the launcher's own pictures and icon in launcher/assets/ (natively, with the
# linux build's tool); the picture tests' references follow them through `make goldens`.
assets: $(BUILD)/linux/build.ninja
	ninja -C $(BUILD)/linux make_assets
	$(BUILD)/linux/launcher/assets/make_assets launcher/assets
	@git status --short -- launcher/assets

# The launcher under Wine against local stand-ins of the game server's services; FAKE=1
# with the fake updater, ARGS="..." passes further flags to the launcher. Setup runs only
# when the Wine prefix is missing. `make shots`: the self-test's captures in build/shots/.
run: $(BUILD)/wineprefix/.launcher-ready
	@FAKE="$(FAKE)" ARGS="$(ARGS)" JOBS="$(JOBS)" scripts/run.sh
shots: $(BUILD)/wineprefix/.launcher-ready
	@ARGS="$(ARGS)" JOBS="$(JOBS)" scripts/run.sh shots

# Removes every build folder and file under build/ (linux, win64, win32, tsan, fuzz, bench,
# the fuzz log, ...). The Wine prefix stays: it is not a build output but the machine's
# Wine set-up (made by `make setup`, about 10 s plus the font mapping), and no build reads it.
clean:
	@if [ -d $(BUILD) ]; then find $(BUILD) -mindepth 1 -maxdepth 1 ! -name wineprefix -exec rm -rf {} +; fi
