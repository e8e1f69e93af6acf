# Set-up and everyday commands. Each target installs the Debian packages it needs when missing.
BUILD := build
TEST_BUILD := $(BUILD)/test
WINDOWS_BUILD := $(BUILD)/windows
JOBS := $(shell nproc)
SUDO := $(shell [ "$$(id -u)" = 0 ] || echo sudo)

BUILD_PACKAGES := cmake g++ make qt6-base-dev libgl-dev fonts-dejavu-core dpkg-dev \
  qt6-l10n-tools
PACKAGE_PACKAGES := $(BUILD_PACKAGES) file git
# Servers and FUSE clients of network shares. The tests run their own servers, with their own
# configurations, in network namespaces of their own: a system service these packages start is
# neither used nor disturbed.
SHARE_PACKAGES := openssh-server openssh-client sshfs samba smbnetfs rclone
TEST_PACKAGES := $(PACKAGE_PACKAGES) libgtest-dev xvfb xauth openbox wmctrl xdotool x11-utils \
  dbus-daemon at-spi2-core python3-pyatspi lintian appstream desktop-file-utils acl \
  e2fsprogs mount qt6-translations-l10n fuse3 exfat-fuse exfatprogs dosfstools fusefat ntfs-3g \
  $(SHARE_PACKAGES)
WINDOWS_PACKAGES := cmake make g++-mingw-w64-x86-64-posix mingw-w64-tools wine wine64 googletest \
  python3 xvfb
WINDOWS_PACKAGE_PACKAGES := $(WINDOWS_PACKAGES) nsis zip
BENCH_PACKAGES := $(BUILD_PACKAGES) libbenchmark-dev hyperfine rsync python3 time liburing-dev \
  openssh-server openssh-client sshfs fuse3 iproute2

# $(call install_missing,PACKAGES)
define install_missing
	@missing=$$(for p in $(1); do \
	  dpkg-query -W -f='$${Status}\n' $$p 2>/dev/null | grep -q '^install ok installed' || echo $$p; \
	done); \
	if [ -n "$$missing" ]; then \
	  echo "Installing missing packages:" $$missing; \
	  if [ -n "$(SUDO)" ] && ! command -v sudo >/dev/null; then \
	    echo "Installing them needs root: run this as root, or install sudo." >&2; exit 1; \
	  fi; \
	  $(SUDO) apt-get update -q && \
	  DEBIAN_FRONTEND=noninteractive $(SUDO) apt-get install -y -q --no-install-recommends $$missing; \
	fi
endef

.PHONY: build run test windows windows-package package bench format clean deps-build deps-test \
  deps-package deps-bench deps-windows deps-windows-package

# `make run`, `make package` and `make bench` share one hardened release build in $(BUILD), so
# that none of them compiles again what another has built.
CONFIGURE_RELEASE := cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release -DZARVOK_TESTS=OFF

# The default target only builds: packaging tools run a bare `make`.
build: deps-build
	$(CONFIGURE_RELEASE)
	cmake --build $(BUILD) -j$(JOBS)

run: build
	./$(BUILD)/zarvok

# Linux first, then the Windows build's tests under wine, the installer's among them.
test: deps-test windows-package
	cmake -S . -B $(TEST_BUILD) -DCMAKE_BUILD_TYPE=Debug -DZARVOK_SANITIZE=ON \
	  -DZARVOK_WINDOWS_BUILD=$(abspath $(WINDOWS_BUILD))
	cmake --build $(TEST_BUILD) -j$(JOBS)
	cd $(TEST_BUILD) && ctest --output-on-failure -j$(JOBS)
	cd $(WINDOWS_BUILD) && ctest --output-on-failure -j$(JOBS)

# build/windows/zarvok.exe and zarvok-reserve.exe (and the Windows tests), cross-built with
# mingw-w64; the tests run under wine in a prefix of their own, build/windows/wineprefix, the
# window's on a virtual display.
windows: deps-windows
	cmake -S . -B $(WINDOWS_BUILD) -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
	  -DCMAKE_BUILD_TYPE=Release
	cmake --build $(WINDOWS_BUILD) -j$(JOBS)

# build/windows/zarvok-<version>-win64.zip, the portable copy, and zarvok-<version>-setup.exe,
# the installer made with NSIS.
windows-package: deps-windows-package windows
	cmake --build $(WINDOWS_BUILD) --target windows-package

# build/zarvok_<version>_<arch>.deb, to install with apt.
package: deps-package
	$(CONFIGURE_RELEASE)
	cmake --build $(BUILD) -j$(JOBS) --target package

bench: deps-bench
	$(CONFIGURE_RELEASE) -DZARVOK_BENCH=ON
	cmake --build $(BUILD) -j$(JOBS)
	bench/run

format:
	clang-format -i $$(git ls-files '*.cpp' '*.h')

clean:
	rm -rf $(BUILD)

deps-build:
	$(call install_missing,$(BUILD_PACKAGES))

deps-test:
	$(call install_missing,$(TEST_PACKAGES))

deps-package:
	$(call install_missing,$(PACKAGE_PACKAGES))

deps-bench:
	$(call install_missing,$(BENCH_PACKAGES))

deps-windows:
	$(call install_missing,$(WINDOWS_PACKAGES))

deps-windows-package:
	$(call install_missing,$(WINDOWS_PACKAGE_PACKAGES))
