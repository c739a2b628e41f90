# Two commands for users of the source tree: `make run` and `make test`.
# Both install what is missing (Debian 12), configure and build first.
# CI also runs `make sanitize` (the storage tests under ASan/UBSan) and `make fuzz` (every libFuzzer
# target for a bounded number of inputs); each has a build folder of its own.

BUILD_DIR ?= build
BUILD_TYPE ?= RelWithDebInfo
JOBS ?= $(shell nproc 2>/dev/null || echo 4)
DEPS_STAMP := $(BUILD_DIR)/.deps-installed

ASAN_BUILD_DIR ?= build-asan
ASAN_FLAGS := -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer
# The tests run under the sanitizers: storage engine, value codec, fixtures, second process, dump;
# and the coroutine-heavy pieces whose objects die while replies are on their way (channel, core
# controller, pings, latency tester, the app lock and the settings and connection holders).
SANITIZE_TESTS ?= KvStore|StoreValue|StoreFixture|OrvanetoolStore|MethodChannel|NativeChannel|XrayController|VpnRepository|PingService|XrayLatencyTester|AppLock|PolkitLocalAuth|AppSettingsNotifier|ConnectNotifier

WINDOWS_BUILD_DIR ?= build-windows

FUZZ_BUILD_DIR ?= build-fuzz
FUZZ_TARGETS ?= $(basename $(notdir $(wildcard fuzz/*_fuzz.cpp)))
FUZZ_RUNS ?= 20000
# A ceiling per target in case a target slows down; the run count is what is meant to end it.
FUZZ_MAX_SECONDS ?= 120

.PHONY: all deps configure build run test bench sanitize fuzz windows-check clean

all: build

# The set-up script is idempotent; the stamp only saves asking dpkg on every build.
$(DEPS_STAMP): scripts/install-deps.sh
	./scripts/install-deps.sh
	@mkdir -p $(BUILD_DIR) && touch $@

deps: $(DEPS_STAMP)

$(BUILD_DIR)/build.ninja: $(DEPS_STAMP) CMakeLists.txt
	cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE)

configure: $(BUILD_DIR)/build.ninja

build: configure
	cmake --build $(BUILD_DIR) -j $(JOBS)

# Starts Orvane; without a display it runs on a private Xvfb screen.
run: build
	@if [ -n "$$DISPLAY" ] || [ -n "$$WAYLAND_DISPLAY" ]; then \
	  ./$(BUILD_DIR)/runner/orvane; \
	else \
	  echo "No display: starting Orvane on Xvfb"; \
	  ./scripts/with-xvfb.sh ./$(BUILD_DIR)/runner/orvane; \
	fi

test: build
	cd $(BUILD_DIR) && ctest --output-on-failure -j $(JOBS) --timeout 300

bench: build
	cmake --build $(BUILD_DIR) --target bench

# g++ with AddressSanitizer and UndefinedBehaviorSanitizer; the crash test kills fewer writers
# here, as every process start is slower under the sanitizers.
sanitize: deps
	cmake -S . -B $(ASAN_BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) \
	  -DCMAKE_CXX_COMPILER=g++ -DORVANE_BUILD_BENCH=OFF "-DCMAKE_CXX_FLAGS=$(ASAN_FLAGS)"
	cmake --build $(ASAN_BUILD_DIR) -j $(JOBS) --target unit_tests presentation_tests
	cd $(ASAN_BUILD_DIR) && ORVANE_STORE_CRASH_KILLS=100 \
	  ctest --output-on-failure -j $(JOBS) --timeout 300 -R '$(SANITIZE_TESTS)'

# clang with libFuzzer. Each target starts from its seeds (copied into a working corpus in the
# build folder, where new inputs collect) and stops after FUZZ_RUNS inputs; a crashing input is
# saved under $(FUZZ_BUILD_DIR)/artifacts.
fuzz: deps
	cmake -S . -B $(FUZZ_BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) \
	  -DCMAKE_CXX_COMPILER=clang++ -DORVANE_FUZZ=ON -DORVANE_BUILD_TESTS=OFF \
	  -DORVANE_BUILD_BENCH=OFF
	cmake --build $(FUZZ_BUILD_DIR) -j $(JOBS) --target $(FUZZ_TARGETS)
	@set -e; for t in $(FUZZ_TARGETS); do \
	  corpus=$(FUZZ_BUILD_DIR)/corpus/$$t; \
	  mkdir -p $$corpus $(FUZZ_BUILD_DIR)/artifacts; \
	  case $$t in store_fuzz) cp tests/fixtures/store/*.bin $$corpus/ ;; esac; \
	  echo "fuzz: $$t, $(FUZZ_RUNS) inputs"; \
	  $(FUZZ_BUILD_DIR)/fuzz/$$t -runs=$(FUZZ_RUNS) -max_total_time=$(FUZZ_MAX_SECONDS) \
	    -timeout=10 -rss_limit_mb=2048 -malloc_limit_mb=512 -print_final_stats=1 \
	    -artifact_prefix=$(FUZZ_BUILD_DIR)/artifacts/$$t- $$corpus; \
	done

# The Qt-free Win32 platform layer, cross-built with mingw-w64 and tested under Wine in a private
# prefix inside the build folder. Its packages are installed here only, so `make test` needs none.
windows-check:
	./scripts/install-windows-deps.sh
	cmake -S windows-check -B $(WINDOWS_BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) \
	  -DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/cmake/mingw-w64-x86_64.cmake
	cmake --build $(WINDOWS_BUILD_DIR) -j $(JOBS)
	cd $(WINDOWS_BUILD_DIR) && ctest --output-on-failure --timeout 600

clean:
	rm -rf $(BUILD_DIR)
