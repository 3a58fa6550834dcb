# Thin wrapper over CMake: `make demo` loads the samples into the simulated card, `make test` runs every test as CI does, `make hwtest` the QEMU ones, `make dos` builds the DOS programs, `make i386` the 32-bit x86 Linux ones.
BUILD ?= build
WERROR ?= OFF
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_FLAGS ?=

DOS_BUILD ?= build-dos
I386_BUILD ?= build-i386
# The architecture of the QEMU guests' kernel: amd64, or i386 for the i386 build.
HW_ARCH ?= amd64
# The i386 build: the same sources through the toolchain file; the DOS programs
# are the main build's.
I386_FLAGS = --toolchain $(CURDIR)/host/linux/toolchain-i386.cmake -DKX20_DOS=OFF $(CMAKE_FLAGS)

.PHONY: all demo with-tests test hwtest i386-hwtest dos i386 i386-test clean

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
# fetches the kernel images and builds the Debian roots the QEMU guests boot
# (tests/hwtest/prepare.sh; once each, into the build tree).
with-tests:
	args=$$(tools/testing/setup_test_deps.sh $(CMAKE_FLAGS)) && \
	  cmake -S . -B $(BUILD) -DKX20_WERROR=$(WERROR) -DKX20_TESTS=ON $(CMAKE_FLAGS) $$args
	cmake --build $(BUILD) -j $(JOBS)
	@tests/hwtest/prepare.sh $(BUILD) $(HW_ARCH)

# Runs every test, then names each skipped check and why (a missing tool, no root).
test: with-tests
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS) --output-junit ctest-results.xml; \
	status=$$?; tools/testing/report_skips.sh $(BUILD)/ctest-results.xml; exit $$status

# The hardware programs on a real kernel in QEMU and the boot unit under a real
# systemd in Debian guests, then the i386 build's programs on a 32-bit kernel
# (i386-hwtest alone), without the other tests; fails where none of them ran.
hwtest: with-tests
	tests/hwtest/run.sh $(BUILD) $(HW_ARCH); amd64=$$?; \
	  $(MAKE) i386-hwtest; i386=$$?; \
	  [ $$amd64 -eq 0 ] && [ $$i386 -eq 0 ]

i386-hwtest:
	$(MAKE) with-tests BUILD=$(I386_BUILD) CMAKE_FLAGS="$(I386_FLAGS)" HW_ARCH=i386
	tests/hwtest/run.sh $(I386_BUILD) i386

# KXLOAD.COM, BITPUMP.COM (the card) and KXLOADS.COM, BITPUMPS.COM (the simulated card) in $(DOS_BUILD)/.
dos:
	cmake -S host/dos -B $(DOS_BUILD) -DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/host/dos/toolchain.cmake -DKX20_WERROR=$(WERROR)
	cmake --build $(DOS_BUILD) -j $(JOBS)

# The four Linux programs for 32-bit x86 (Debian's i386 port) in $(I386_BUILD)/,
# and the static copies the QEMU test boots; `cpack -G DEB` in $(I386_BUILD)
# then makes kx20-loaders_*_i386.deb. Needs g++-multilib.
i386:
	$(MAKE) all BUILD=$(I386_BUILD) CMAKE_FLAGS="$(I386_FLAGS)"

# Every test of the i386 build: its programs run on this x86-64 host, its
# package is checked, and its QEMU guests boot Debian's 686 kernel.
i386-test:
	$(MAKE) test BUILD=$(I386_BUILD) CMAKE_FLAGS="$(I386_FLAGS)" HW_ARCH=i386

clean:
	rm -rf $(BUILD) $(DOS_BUILD) $(I386_BUILD)
