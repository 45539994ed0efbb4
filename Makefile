# Entry points: setup, build, test, demo, run, bench.
BUILD ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?= -DTW_WERROR=$(or $(TW_WERROR),OFF)

.PHONY: setup build ui test test-native test-ui demo run bench clean

setup:
	scripts/setup

ui/node_modules: ui/package-lock.json
	cd ui && npm ci --no-audit --no-fund --loglevel=error
	touch ui/node_modules

tests/servers/node_modules: tests/servers/package-lock.json
	cd tests/servers && npm ci --no-audit --no-fund --loglevel=error
	touch tests/servers/node_modules

ui: ui/node_modules
	cd ui && npm run --silent build

build: ui tests/servers/node_modules
	cmake -S . -B $(BUILD) $(CMAKE_FLAGS) >/dev/null
	cmake --build $(BUILD) -j $(JOBS)

test: build test-ui test-native

test-ui: ui/node_modules
	cd ui && npm test --silent

# Every C++ suite runs inside one set of real servers (MariaDB, S3, a private keyring).
test-native: build
	scripts/test-env ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

demo: build
	scripts/demo

run: build
	$(BUILD)/src/shell/tidewell

bench: build
	scripts/test-env bench/run $(BUILD)

clean:
	rm -rf $(BUILD)
