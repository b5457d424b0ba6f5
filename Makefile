# Tolvane: `make run` starts the application, `make test` builds and runs
# every test, `make bench` runs the benchmarks. Each installs any missing
# Debian package first and builds in a folder of its own:
#   build/        Debug with library assertions (make test)
#   build-run/    RelWithDebInfo (make run)
#   build-bench/  Release -O2, benchmarks only (make bench)
#   build-asan/   Debug under AddressSanitizer and UBSan (make test-asan)
#   build-tsan/   Debug under ThreadSanitizer, the tests that run threads
#                 (make test-tsan; not part of CI)
#   build-fuzz/   clang, libFuzzer targets of tests/fuzz (make fuzz)
# make format-check runs clang-format --dry-run --Werror over src/, tests/,
# tools/ and bench/.
# make asan-build, make tsan-build and make fuzz-build only build those trees
# (CI builds the first and the last while the suite before each runs).
# WERROR=ON turns compiler warnings into errors (CI sets it).
# DEBUG_INFO is the debug-information flag of the Debug trees (CI sets -g1,
# line tables only, which keeps its three trees small on disk).
# UNITY=ON builds a tree as a unity build (CI sets it): CMake compiles the
# sources of each target UNITY_BATCH at a time as one translation unit, so
# the Qt, GoogleTest and standard headers, which take most of the time of a
# test file, are compiled once per batch instead of once per file. Developer
# trees keep one file per unit (a change recompiles that file alone).
# TEST_JOBS is how many tests make test and make test-asan run at once (CI
# runs more than there are processors: the tests mostly wait).
BUILD ?= build
RUN_BUILD ?= build-run
BENCH_BUILD ?= build-bench
ASAN_BUILD ?= build-asan
TSAN_BUILD ?= build-tsan
FUZZ_BUILD ?= build-fuzz
JOBS ?= $(shell nproc)
WERROR ?= OFF
DEBUG_INFO ?= -g
UNITY ?= OFF
UNITY_BATCH ?= 16
TEST_JOBS ?= $(JOBS)
# PARTNER=1 turns the partner label service on in make run's demo settings
# (off otherwise, as in a fresh install).
PARTNER ?=
# Extra arguments for the benchmark program, e.g.
#   make bench BENCH_ARGS=--benchmark_filter=Code128
BENCH_ARGS ?=
# How many times bench/startup.py starts each program.
STARTUP_RUNS ?= 10
# Seconds each fuzz target runs, and the targets to run (empty: all), e.g.
#   make fuzz FUZZ_SECONDS=600 FUZZ_TARGETS="vcard property_list"
FUZZ_SECONDS ?= 60
FUZZ_TARGETS ?=
# The tests of make test-tsan: every case of these test programs (CTest
# labels each case with its program's name)...
TSAN_PROGRAMS ?= test_services test_usps test_mailinglog test_mailinglog_window test_app test_automation test_tools
# ...and these suites of the other programs (found by looking for
# std::thread, std::async, QThread, sendHttpRequest and waitForReceipts in
# tests/): of test_platform the HTTP client and its waits, the asynchronous
# fetcher, the request queue, the remote requests, the Secret Service, the
# local test server, the single instance and the notification centre; the
# model's cases that call from several threads; the printing, stamp and
# web-store suites that talk to the fake servers (each runs a thread of its
# own) or start threads themselves (the printer set-up window asks the print
# system on a thread of its own). ScriptingBus brings in ScriptingBus.OnPrivateSessionBus,
# test_app's cases on a private session bus.
TSAN_SUITES ?= HttpClientTest HttpsClientTest HttpsCertificateDatesTest HttpEventLoopWaitTest \
  RequestQueue RemoteRequests MainThreadWaits ProgramExitTest SecretServiceTest CredentialsTest LocalHttpServer \
  NotificationCenter SingleInstance LocalSocket DurableFileTest StartupWarmUp \
  StringAdditions QVCountryTest VCardFiles \
  PrinterSetupTest PrinterSetupWindowTest EPL2LabelTest CupsPrintingTest CupsLibrary PrintFlowTest PrintFlowEndToEndTest \
  TessaroPrintFlowTest TessaroPurchaseTest TessaroQuickPrintTest TessaroScratchTest TessaroCupsTest \
  TessaroKilledRunTest TessaroStampWindowPrintingTest \
  FetcherTest WebStoreTest WebStoreWindowTest \
  ScriptingBus
comma := ,
empty :=
space := $(empty) $(empty)
# $(call alternatives,<words>): the words as one regular-expression group.
alternatives = ($(subst $(space),|,$(strip $(1))))

.PHONY: all setup configure build run test bench startup-order asan-build test-asan tsan-build test-tsan \
	format-check fuzz-build fuzz clean

all: build

setup:
	@bash scripts/setup.sh

# $(call configure,<folder>,<environment>,<cmake options>): configures the
# folder when it is new or when WERROR, DEBUG_INFO, UNITY or UNITY_BATCH
# changed since its last configuration.
define configure
	@if [ ! -f $(1)/build.ninja ] || ! grep -qx 'TOLVANE_WERROR:BOOL=$(WERROR)' $(1)/CMakeCache.txt \
	    || ! grep -qx 'CMAKE_CXX_FLAGS_DEBUG:[A-Z]*=$(DEBUG_INFO)' $(1)/CMakeCache.txt \
	    || ! grep -qx 'CMAKE_UNITY_BUILD:BOOL=$(UNITY)' $(1)/CMakeCache.txt \
	    || ! grep -qx 'CMAKE_UNITY_BUILD_BATCH_SIZE:STRING=$(UNITY_BATCH)' $(1)/CMakeCache.txt; then \
	  $(2) cmake -S . -B $(1) -G Ninja -DTOLVANE_WERROR=$(WERROR) \
	    -DCMAKE_C_FLAGS_DEBUG='$(DEBUG_INFO)' -DCMAKE_CXX_FLAGS_DEBUG='$(DEBUG_INFO)' \
	    -DCMAKE_UNITY_BUILD:BOOL=$(UNITY) -DCMAKE_UNITY_BUILD_BATCH_SIZE:STRING=$(UNITY_BATCH) $(3); \
	fi
endef

configure: setup
	$(call configure,$(BUILD),,-DCMAKE_BUILD_TYPE=Debug)

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

run: setup
	$(call configure,$(RUN_BUILD),,-DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF)
	@cmake --build $(RUN_BUILD) -j $(JOBS) --target tolvane tolvane-standins
	@$(RUN_BUILD)/tools/tolvane-standins --run-dir $(RUN_BUILD)/standins-run --control \
	  $(if $(filter 1,$(PARTNER)),--partner) $(RUN_BUILD)/src/app/tolvane

# A test that fails is run once more, as in the sanitizer suite: on a loaded
# machine a window test on Xvfb can miss a drag or a paint. A fault of ours
# fails both runs.
test: build
	@cd $(BUILD) && ctest --output-on-failure --repeat until-pass:2 -j $(TEST_JOBS)

bench: setup
	@python3 bench/ratios_test.py
	$(call configure,$(BENCH_BUILD),,-DCMAKE_BUILD_TYPE=Release \
	    -DCMAKE_C_FLAGS_RELEASE="-O2 -DNDEBUG" -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" \
	    -DBUILD_TESTING=OFF -DTOLVANE_BENCHMARKS=ON)
	@cmake --build $(BENCH_BUILD) -j $(JOBS) --target tolvane_bench tolvane tolvane-standins tolvane_minimal_window tolvane_floor_window
	@rm -f $(BENCH_BUILD)/logwrite-*.plist $(BENCH_BUILD)/logread-*.plist
	@# The repetitions of all benchmarks run in a random order: on this kind
	@# of virtual machine a run of one benchmark can land in a slower phase as
	@# a whole, which consecutive repetitions would all share.
	@TOLVANE_BENCH_DIR=$(BENCH_BUILD) $(BENCH_BUILD)/bench/tolvane_bench --benchmark_repetitions=3 \
	  --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true \
	  --benchmark_out=$(BENCH_BUILD)/bench.json --benchmark_out_format=json $(BENCH_ARGS)
	@python3 bench/plistlib_log_write.py $(BENCH_BUILD) $(BENCH_BUILD)/plistlib.json
	@python3 bench/plistlib_log_read.py $(BENCH_BUILD) $(BENCH_BUILD)/plistlib-read.json
	@# A goal of ratios.py that is not met fails make bench once the
	@# start-up figures are printed too.
	@python3 bench/ratios.py $(BENCH_BUILD)/bench.json $(BENCH_BUILD)/plistlib.json $(BENCH_BUILD)/plistlib-read.json; \
	  status=$$?; python3 bench/startup.py $(BENCH_BUILD) $(STARTUP_RUNS) || exit $$?; exit $$status

# Takes again the list of functions a start runs (cmake/StartupOrder.txt,
# the order in which the program's text is linked) from a start of the
# benchmark build under callgrind; worth doing after large changes to what a
# start runs.
startup-order: setup
	$(call configure,$(BENCH_BUILD),,-DCMAKE_BUILD_TYPE=Release \
	    -DCMAKE_C_FLAGS_RELEASE="-O2 -DNDEBUG" -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" \
	    -DBUILD_TESTING=OFF -DTOLVANE_BENCHMARKS=ON)
	@cmake --build $(BENCH_BUILD) -j $(JOBS) --target tolvane tolvane-standins
	@python3 bench/startup.py --order-file $(BENCH_BUILD) cmake/StartupOrder.txt

# GCC's AddressSanitizer and UndefinedBehaviorSanitizer over the whole
# suite; the first fault fails the test that hit it. A use of a function's
# stack frame after it returned (a closure kept beyond a call that captured
# a parameter or a local by reference) is such a fault too: GCC 12
# instruments every frame for it, and detect_stack_use_after_return=1 turns
# the detection on at run time (a frame that returned stays poisoned on a
# fake stack of its own, so a later read through such a reference is
# reported instead of reading what the stack holds by then). A test that
# fails is run once more (its first output is printed): on a loaded machine Qt's
# network thread can outlast the five seconds Qt waits for it at exit, and
# LeakSanitizer then reports what that thread still holds. A fault of ours
# fails both runs.
# asan-build only builds that tree (.ci/run builds it while the ordinary
# suite runs).
asan-build: setup
	$(call configure,$(ASAN_BUILD),,-DCMAKE_BUILD_TYPE=Debug -DTOLVANE_SANITIZE=address$(comma)undefined)
	@cmake --build $(ASAN_BUILD) -j $(JOBS)

test-asan: asan-build
	@cd $(ASAN_BUILD) && ASAN_OPTIONS=detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1 \
	  LSAN_OPTIONS=suppressions=$(CURDIR)/tests/lsan.supp \
	  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  ctest --output-on-failure --repeat until-pass:2 -j $(TEST_JOBS)

# GCC's ThreadSanitizer over the tests that run threads (TSAN_PROGRAMS and
# TSAN_SUITES above; no window test on Xvfb, no e2e walk). Every process
# the tests start writes its reports to $(TSAN_BUILD)/tsan/report.<pid>
# (emptied at each run), not to its standard error, so that a report of a
# program a test starts (tolvane, tolvane-standins, tolvanetool) is not
# lost in output the test reads; a test whose own process reported fails
# (exit code 66), and the run fails when any report was written, after
# printing their summary lines. Qt, GLib, D-Bus and the other libraries of
# the system are not built with ThreadSanitizer: the C functions they call
# (memcpy, free, ...) are not checked (ignore_noninstrumented_modules=1;
# their locks and file descriptors still order the threads), and
# tests/tsan/tsan.supp is for a report left about their own code (none at
# present), never about ours. A failing test is not run again: a race shows
# in one run and not in the next.
# tsan-build only builds that tree. Not part of CI (.ci/run): it takes long.
tsan-build: setup
	$(call configure,$(TSAN_BUILD),,-DCMAKE_BUILD_TYPE=Debug -DTOLVANE_SANITIZE=thread)
	@cmake --build $(TSAN_BUILD) -j $(JOBS)

# GCC 12's ThreadSanitizer takes the vfork-like clone() with which Qt starts
# programs (QProcess) for a fork and corrupts the test's own state: every
# test process gets tests/tsan/clone_as_fork.c preloaded, which makes such a
# clone a real fork().
$(TSAN_BUILD)/libclone_as_fork.so: tests/tsan/clone_as_fork.c
	@mkdir -p $(TSAN_BUILD)
	@$(CC) -shared -fPIC -O2 -o $@ $< -ldl

test-tsan: tsan-build $(TSAN_BUILD)/libclone_as_fork.so
	@rm -rf $(TSAN_BUILD)/tsan && mkdir -p $(TSAN_BUILD)/tsan
	@cd $(TSAN_BUILD) && export LD_PRELOAD=$(CURDIR)/$(TSAN_BUILD)/libclone_as_fork.so && export TSAN_OPTIONS="suppressions=$(CURDIR)/tests/tsan/tsan.supp:ignore_noninstrumented_modules=1:halt_on_error=0:exitcode=66:second_deadlock_stack=1:history_size=4:log_path=$(CURDIR)/$(TSAN_BUILD)/tsan/report"; \
	  status=0; \
	  ctest --output-on-failure -j $(JOBS) -L '^$(call alternatives,$(TSAN_PROGRAMS))$$' || status=1; \
	  ctest --output-on-failure -j $(JOBS) -R '^$(call alternatives,$(TSAN_SUITES))\.' \
	    -LE '^$(call alternatives,$(TSAN_PROGRAMS))$$' || status=1; \
	  reports=$$(ls tsan); \
	  if [ -n "$$reports" ]; then \
	    echo "ThreadSanitizer reports in $(TSAN_BUILD)/tsan/:" $$reports; \
	    cat tsan/* | grep '^SUMMARY' | sort | uniq -c | sort -rn; \
	    status=1; \
	  fi; \
	  exit $$status

format-check: setup
	@bash scripts/format-check.sh

# Each libFuzzer target for FUZZ_SECONDS over its seed corpus; a finding
# fails. Built with clang in a tree of its own (every library again, with
# -fsanitize=fuzzer-no-link,address,undefined).
# fuzz-build only builds the targets (.ci/run builds them while the
# sanitizer suite runs).
fuzz-build: setup
	$(call configure,$(FUZZ_BUILD),CC=clang CXX=clang++,-DCMAKE_BUILD_TYPE=Debug -DTOLVANE_FUZZ=ON)
	@cmake --build $(FUZZ_BUILD) -j $(JOBS) --target fuzz_targets

fuzz: fuzz-build
	@bash scripts/run-fuzzers.sh $(FUZZ_BUILD) $(FUZZ_SECONDS) $(FUZZ_TARGETS)

clean:
	@rm -rf $(BUILD) $(RUN_BUILD) $(BENCH_BUILD) $(ASAN_BUILD) $(TSAN_BUILD) $(FUZZ_BUILD)
