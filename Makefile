# Two entry points: `make run` and `make test`. Each does its own set-up.
BUILD      ?= build
ASAN_BUILD ?= build-asan
TSAN_BUILD ?= build-tsan
JOBS       ?= $(shell nproc)
# Tests spend part of their time waiting on a socket, a child process or a display, so two more run
# at once than there are build jobs; many more only crowd the cores (measured on 2 and 8 cores).
TEST_JOBS  ?= $(shell echo $$(( $(JOBS) + 2 )))
GAME       ?= samples/game
# The client and the drawing benchmarks need an X server: start a virtual one when there is none.
# Window tests start a virtual server of their own each (tests/with_own_display.sh).
XRUN := $(if $(DISPLAY),,xvfb-run -a -s "-screen 0 1280x1024x24")

.PHONY: setup configure build run test build-sanitize test-sanitize build-thread test-thread bench bench-xhr ci-time clean

setup:
	@bash scripts/setup

configure: setup
	@cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

# Only the client is built for a run; `make test` builds the rest (the tests and benchmarks).
run: configure
	@cmake --build $(BUILD) -j $(JOBS) --target cardclient
	cd $(GAME) && $(XRUN) $(abspath $(BUILD))/cardclient

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(TEST_JOBS)

# The whole suite again with AddressSanitizer and UndefinedBehaviorSanitizer. The runtime's hook on
# dynamic TLS lookups is off: it guesses a block's bounds from the bytes before it, and on this C
# library the guess can give a range that is not mapped, which crashed the leak scan at exit. Those
# blocks come from the dynamic loader and the leak checker still scans them as reachable memory.
# The leak checker keeps quiet about the suppressions it used: the client reads the system's font
# list (whose library keeps its caches to the exit) as its window opens, and tests compare what a
# client writes to standard error.
build-sanitize: setup
	@cmake -S . -B $(ASAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCC_SANITIZE=ON -DCC_BENCH=OFF >/dev/null
	@cmake --build $(ASAN_BUILD) -j $(JOBS)

test-sanitize: build-sanitize
	cd $(ASAN_BUILD) && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:intercept_tls_get_addr=0 \
	  UBSAN_OPTIONS=print_stacktrace=1 LSAN_OPTIONS=suppressions=$(abspath tests/lsan.supp):print_suppressions=0 \
	  ctest --output-on-failure -j $(TEST_JOBS)

# The test programs whose code crosses threads (tests/CMakeLists.txt lists them) under
# ThreadSanitizer; only they and what they need are built. Every process writes its reports to a
# file of its own, so a report from a client that a test starts fails the run too, whatever the test
# makes of the client's exit. Report files are listed after the suite.
TSAN_REPORTS = $(abspath $(TSAN_BUILD))/tsan-reports
build-thread: setup
	@cmake -S . -B $(TSAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCC_THREAD_SANITIZE=ON -DCC_BENCH=OFF >/dev/null
	@cmake --build $(TSAN_BUILD) -j $(JOBS) --target thread_tests

test-thread: build-thread
	@rm -rf $(TSAN_REPORTS) && mkdir -p $(TSAN_REPORTS)
	@cd $(TSAN_BUILD) && status=0; \
	  TSAN_OPTIONS="suppressions=$(abspath tests/tsan.supp):halt_on_error=0:second_deadlock_stack=1:log_path=$(TSAN_REPORTS)/report" \
	    ctest -L threads --output-on-failure -j $(TEST_JOBS) || status=1; \
	  for report in $(TSAN_REPORTS)/report*; do \
	    if [ -f "$$report" ]; then echo "== $$report"; cat "$$report"; status=1; fi; \
	  done; \
	  exit $$status

# The XMLHttpRequest rows that carry goals (a regular expression of row names); BUILD may name
# another checkout's configured build folder, to measure it the same way.
XHR_ROWS ?= BM_XhrGet1KiB/|BM_XhrGetArrayBuffer|BM_XhrGetText|BM_XhrCold|BM_CurlGet|BM_FreshBlock
bench-xhr:
	@cmake --build $(BUILD) -j $(JOBS) --target xmlhttprequest_bench
	@uptime
	$(BUILD)/bench/xmlhttprequest_bench --benchmark_filter='$(XHR_ROWS)' $(BENCH_ARGS)
	@uptime

# Under the virtual display too: the drawing benchmarks open a window. Every benchmark runs; any
# that fails fails the target.
bench: build
	@$(XRUN) sh -c 'status=0; for b in $(BUILD)/bench/*_bench; do \
	  if [ -f "$$b" ] && [ -x "$$b" ]; then "$$b" --benchmark_min_time=0.2 || status=1; fi; done; exit $$status'

# CI as `.ci/run` runs it, with each phase's wall time at the end.
ci-time:
	@bash .ci/run

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(TSAN_BUILD)
