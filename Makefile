# Two commands for users of the source tree: `make run` and `make test`.
# Both install what is missing (Debian 12), configure and build first.

BUILD_DIR ?= build
BUILD_TYPE ?= RelWithDebInfo
JOBS ?= $(shell nproc 2>/dev/null || echo 4)
DEPS_STAMP := $(BUILD_DIR)/.deps-installed

.PHONY: all deps configure build run test bench clean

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

clean:
	rm -rf $(BUILD_DIR)
