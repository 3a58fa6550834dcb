# Thin wrapper over CMake: `make demo` loads the samples into the simulated card, `make test` runs every test, `make hwtest` the QEMU ones (and the boot unit in Debian guests), `make dos` builds the DOS programs.
BUILD ?= build
WERROR ?= OFF
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_FLAGS ?=

DOS_BUILD ?= build-dos

.PHONY: all with-tests demo test hwtest dos clean

# Needs only cmake, make and a C++ compiler: the tests are left out where
# GoogleTest is not found.
all:
	cmake -S . -B $(BUILD) -DKX20_WERROR=$(WERROR) $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j $(JOBS)

demo: all
	tools/samples/demo.sh $(BUILD)

# Sets GoogleTest up where it is missing (tools/testing/setup_test_deps.sh) and builds
# with the tests.
with-tests:
	args=$$(tools/testing/setup_test_deps.sh $(CMAKE_FLAGS)) && \
	  cmake -S . -B $(BUILD) -DKX20_WERROR=$(WERROR) -DKX20_TESTS=ON $(CMAKE_FLAGS) $$args
	cmake --build $(BUILD) -j $(JOBS)

# Runs every test, then names each skipped check and why (a missing tool, no root).
test: with-tests
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS) --output-junit ctest-results.xml; \
	status=$$?; tools/testing/report_skips.sh $(BUILD)/ctest-results.xml; exit $$status

# The hardware programs on a real kernel in QEMU, and the boot unit under a
# real systemd in Debian guests; fetches the kernel image and builds the
# guests' root into the build tree first (once each), so the CTest tests of
# the same names run too. Without debootstrap, or as another user than root,
# the boot guests skip and say why.
hwtest: with-tests
	tests/hwtest/fetch_kernel.sh $(BUILD)/hwtest/kernel
	tests/hwtest/build_guest_root.sh $(BUILD)/hwtest/guest || [ $$? -eq 77 ]
	$(BUILD)/tests/hwtest/qemu-hwtest
	$(BUILD)/tests/hwtest/boot-guest-test

# KXLOAD.COM, BITPUMP.COM (the card) and KXLOADS.COM, BITPUMPS.COM (the simulated card) in $(DOS_BUILD)/.
dos:
	cmake -S host/dos -B $(DOS_BUILD) -DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/host/dos/toolchain.cmake -DKX20_WERROR=$(WERROR)
	cmake --build $(DOS_BUILD) -j $(JOBS)

clean:
	rm -rf $(BUILD) $(DOS_BUILD)
