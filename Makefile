# Thin wrapper over CMake: `make demo` loads the samples into the simulated card, `make test` runs every test as CI does, `make hwtest` the QEMU ones, `make dos` builds the DOS programs.
BUILD ?= build
WERROR ?= OFF
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_FLAGS ?=

DOS_BUILD ?= build-dos

.PHONY: all demo with-tests test hwtest dos clean

# Needs only cmake, make and a C++ compiler: the tests are left out where
# GoogleTest is not found.
all:
	cmake -S . -B $(BUILD) -DKX20_WERROR=$(WERROR) $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j $(JOBS)

# Builds only what the demo uses (the -sim programs and the sample maker) and
# shows only the demo: the build's output goes to a log, whose end is shown
# where the build fails.
demo:
	@mkdir -p $(BUILD)/demo
	@{ cmake -S . -B $(BUILD) -DKX20_WERROR=$(WERROR) $(CMAKE_FLAGS) && \
	   cmake --build $(BUILD) -j $(JOBS) --target kxload-sim bitpump-sim make-samples; } \
	   >$(BUILD)/demo/build.log 2>&1 || \
	 { tail -n 40 $(BUILD)/demo/build.log; \
	   echo "make demo: the build failed; its whole output is in $(BUILD)/demo/build.log"; exit 1; }
	@tools/samples/demo.sh $(BUILD)

# Sets up what the tests use (tools/testing/setup_test_deps.sh: the tools of
# tools/testing/test-tools.list and GoogleTest), builds with the tests, and
# fetches the kernel image the QEMU tests boot and builds the Debian root of
# the boot guests (once each, into the build tree).
with-tests:
	args=$$(tools/testing/setup_test_deps.sh $(CMAKE_FLAGS)) && \
	  cmake -S . -B $(BUILD) -DKX20_WERROR=$(WERROR) -DKX20_TESTS=ON $(CMAKE_FLAGS) $$args
	cmake --build $(BUILD) -j $(JOBS)
	@if [ -x $(BUILD)/kxload/kxload-static ] && command -v qemu-system-x86_64 >/dev/null; then \
	   tests/hwtest/fetch_kernel.sh $(BUILD)/hwtest/kernel || echo "make: no kernel image; the QEMU tests skip"; \
	   tests/hwtest/build_guest_root.sh $(BUILD)/hwtest/guest || [ $$? -eq 77 ] || \
	     echo "make: no Debian root for the boot guests; they skip"; fi

# Runs every test, then names each skipped check and why (a missing tool, no root).
test: with-tests
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS) --output-junit ctest-results.xml; \
	status=$$?; tools/testing/report_skips.sh $(BUILD)/ctest-results.xml; exit $$status

# The hardware programs on a real kernel in QEMU, and the boot unit under a real
# systemd in Debian guests, alone; fails when no test ran.
hwtest: with-tests
	tests/hwtest/run.sh $(BUILD)

# KXLOAD.COM, BITPUMP.COM (the card) and KXLOADS.COM, BITPUMPS.COM (the simulated card) in $(DOS_BUILD)/.
dos:
	cmake -S host/dos -B $(DOS_BUILD) -DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/host/dos/toolchain.cmake -DKX20_WERROR=$(WERROR)
	cmake --build $(DOS_BUILD) -j $(JOBS)

clean:
	rm -rf $(BUILD) $(DOS_BUILD)
