# Thin wrapper over CMake: `make demo` loads the samples into the simulated card, `make test` runs every test, `make hwtest` the QEMU ones, `make dos` builds the DOS programs, `make i386` the 32-bit x86 Linux ones.
BUILD ?= build
WERROR ?= OFF
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_FLAGS ?=

DOS_BUILD ?= build-dos
I386_BUILD ?= build-i386
# The i386 build: the same sources through the toolchain file; the DOS programs
# are the main build's.
I386_FLAGS = --toolchain $(CURDIR)/host/linux/toolchain-i386.cmake -DKX20_DOS=OFF $(CMAKE_FLAGS)

.PHONY: all with-tests demo test hwtest hwtest-i386 dos i386 i386-test clean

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

# The hardware programs on a real kernel in QEMU: the 64-bit ones on Debian's
# amd64 kernel, then the i386 build's (hwtest-i386). Fetches the kernel image
# into the build tree first (once), so the CTest tests of the same names run too.
hwtest: with-tests
	tests/hwtest/fetch_kernel.sh $(BUILD)/hwtest/kernel
	$(BUILD)/tests/hwtest/qemu-hwtest; amd64=$$?; \
	  $(MAKE) hwtest-i386; i386=$$?; \
	  [ $$amd64 -eq 0 ] && [ $$i386 -eq 0 ]

# The i386 build's programs on Debian's 686 kernel, and the guest that
# installs the i386 package; fetches the kernel, the 32-bit busybox and the
# package guest's root (debootstrap, as root: without it those cases skip,
# saying why) into the i386 build tree first. Skipped, saying why, where the
# compiler cannot link -m32 code.
hwtest-i386:
	@if ! printf 'int main() {}\n' | $${CXX:-c++} -m32 -x c++ - -o /dev/null 2>/dev/null; then \
	  (. tools/testing/missing_tool.sh; missing_tool hwtest-i386 "$${CXX:-c++} -m32" g++-multilib) || true; \
	  exit 0; fi; \
	set -e; \
	$(MAKE) with-tests BUILD=$(I386_BUILD) CMAKE_FLAGS="$(I386_FLAGS)"; \
	tests/hwtest/fetch_kernel.sh $(I386_BUILD)/hwtest/kernel i386; \
	tests/hwtest/make_guest_root.sh $(I386_BUILD)/hwtest/guest-root i386 || true; \
	$(I386_BUILD)/tests/hwtest/qemu-hwtest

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
	$(MAKE) test BUILD=$(I386_BUILD) CMAKE_FLAGS="$(I386_FLAGS)"

clean:
	rm -rf $(BUILD) $(DOS_BUILD) $(I386_BUILD)
