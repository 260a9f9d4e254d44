# Thin wrapper: every target installs what it needs first.
BUILD_DIR ?= build
BUILD_TYPE ?= RelWithDebInfo
JOBS ?= $(shell nproc)
# What each phase of a test run took, printed at its end.
TIMES = $(BUILD_DIR)/test-times.txt
TIMED = bash scripts/timed.sh $(TIMES)

.PHONY: deps configure build run test tsan asan bench format clean

deps:
	bash scripts/install-deps.sh

configure: deps
	cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE)

build: configure
	cmake --build $(BUILD_DIR) -j $(JOBS)

run: build
	./$(BUILD_DIR)/Kelvora

# The normal build and every test, then the sanitizer runs; the phases' times at the end.
test:
	@mkdir -p $(BUILD_DIR) && rm -f $(TIMES)
	$(TIMED) dependencies bash scripts/install-deps.sh
	$(TIMED) build $(MAKE) --no-print-directory build
	$(TIMED) ctest cmake -E chdir $(BUILD_DIR) ctest --output-on-failure --no-tests=error -j $(JOBS)
	$(MAKE) --no-print-directory tsan
	$(MAKE) --no-print-directory asan
	@cat $(TIMES)

# The tests without a window that start threads, built and run under ThreadSanitizer
# (CMakePresets.json).
tsan: deps
	$(TIMED) tsan-build sh -c 'cmake --preset tsan && cmake --build --preset tsan -j $(JOBS)'
	$(TIMED) tsan-ctest ctest --preset tsan -j $(JOBS)

# The suite but for the long sequences, built and run under AddressSanitizer and
# UndefinedBehaviorSanitizer.
asan: deps
	$(TIMED) asan-build sh -c 'cmake --preset asan && cmake --build --preset asan -j $(JOBS)'
	$(TIMED) asan-ctest ctest --preset asan -j $(JOBS)

bench: build
	@for b in $(BUILD_DIR)/bench/bench_*; do [ -x "$$b" ] && "$$b"; done; true

format:
	git ls-files '*.h' '*.cpp' | xargs clang-format -i

clean:
	rm -rf $(BUILD_DIR) build-tsan build-asan
