# Two entry points: `make run` and `make test`. Each does its own set-up.
BUILD      ?= build
ASAN_BUILD ?= build-asan
JOBS       ?= $(shell nproc)
# Tests spend part of their time waiting on a socket, a child process or a display, so two more run
# at once than there are build jobs; many more only crowd the cores (measured on 2 and 8 cores).
TEST_JOBS  ?= $(shell echo $$(( $(JOBS) + 2 )))
GAME       ?= samples/game
# The client and the drawing benchmarks need an X server: start a virtual one when there is none.
# Window tests start a virtual server of their own each (tests/with_own_display.sh).
XRUN := $(if $(DISPLAY),,xvfb-run -a -s "-screen 0 1280x1024x24")

.PHONY: setup configure build run test build-sanitize test-sanitize bench ci-time clean

setup:
	@bash scripts/setup

configure: setup
	@cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

run: build
	cd $(GAME) && $(XRUN) $(abspath $(BUILD))/cardclient

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(TEST_JOBS)

# The whole suite again with AddressSanitizer and UndefinedBehaviorSanitizer. The runtime's hook on
# dynamic TLS lookups is off: it guesses a block's bounds from the bytes before it, and on this C
# library the guess can give a range that is not mapped, which crashed the leak scan at exit. Those
# blocks come from the dynamic loader and the leak checker still scans them as reachable memory.
build-sanitize: setup
	@cmake -S . -B $(ASAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCC_SANITIZE=ON -DCC_BENCH=OFF >/dev/null
	@cmake --build $(ASAN_BUILD) -j $(JOBS)

test-sanitize: build-sanitize
	cd $(ASAN_BUILD) && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:intercept_tls_get_addr=0 \
	  UBSAN_OPTIONS=print_stacktrace=1 LSAN_OPTIONS=suppressions=$(abspath tests/lsan.supp) \
	  ctest --output-on-failure -j $(TEST_JOBS)

# Under the virtual display too: the drawing benchmarks open a window. Every benchmark runs; any
# that fails fails the target.
bench: build
	@$(XRUN) sh -c 'status=0; for b in $(BUILD)/bench/*; do \
	  if [ -f "$$b" ] && [ -x "$$b" ]; then "$$b" --benchmark_min_time=0.2 || status=1; fi; done; exit $$status'

# CI as `.ci/run` runs it, with each phase's wall time at the end.
ci-time:
	@bash .ci/run

clean:
	rm -rf $(BUILD) $(ASAN_BUILD)
