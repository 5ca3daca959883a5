# The two set-up commands: `make run` and `make test`.
JOBS ?= $(shell nproc)
RELEASE_DIR := build/release
TEST_DIR := build/test
BENCH_DIR := build/bench
CI_WERROR := $(if $(CI),ON,OFF)

.PHONY: run test deps build-release build-test bench clean

run: deps build-release
	cd $(RELEASE_DIR) && ./zanovi-stay $(ARGS)

test: deps build-test
	cd $(TEST_DIR) && ctest --output-on-failure -j$(JOBS)
	scripts/run-fuzz 3
	scripts/validate-documents $(TEST_DIR)
	npx --no-install html-validate --config .htmlvalidate.json ui/index.html
	ZANOVI_BIN=$(CURDIR)/$(TEST_DIR)/zanovi-stay tests/e2e/run

deps:
	scripts/install-deps

build-release:
	cmake -S . -B $(RELEASE_DIR) -DCMAKE_BUILD_TYPE=Release -DZANOVI_TESTS=OFF
	cmake --build $(RELEASE_DIR) -j$(JOBS)

build-test:
	cmake -S . -B $(TEST_DIR) -DCMAKE_BUILD_TYPE=Debug -DZANOVI_SANITIZE=ON -DZANOVI_WERROR=$(CI_WERROR)
	cmake --build $(TEST_DIR) -j$(JOBS)

bench: deps
	cmake -S . -B $(BENCH_DIR) -DCMAKE_BUILD_TYPE=Release -DZANOVI_TESTS=OFF -DZANOVI_BENCH=ON
	cmake --build $(BENCH_DIR) -j$(JOBS)
	bench/run-all $(BENCH_DIR)

# Each libFuzzer target (tests/fuzz) for FUZZ_SECONDS seconds.
FUZZ_SECONDS ?= 60
.PHONY: fuzz
fuzz: deps
	scripts/run-fuzz $(FUZZ_SECONDS)

clean:
	rm -rf build

# Installs the release build for this user (or PREFIX=/usr/local with sudo): the
# program folder, a menu entry and its icon. DESTDIR stages a package tree.
PREFIX ?= $(HOME)/.local
.PHONY: install
install: build-release
	packaging/install $(RELEASE_DIR) "$(PREFIX)" "$(DESTDIR)"
