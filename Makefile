# A thin wrapper over the CMake presets; every target installs what it needs first.
JOBS ?= $(shell nproc)
SETUP := scripts/setup-debian.sh

.PHONY: setup demo test test-format test-linux test-install test-asan test-valgrind test-windows package \
	package-windows bench fuzz soak clean

setup:
	$(SETUP)

demo: setup
	cmake --preset dev
	cmake --build --preset dev -j $(JOBS)
	scripts/demo.sh build/dev/bin

test: test-format test-linux test-install test-asan test-valgrind test-windows

# Every C and C++ file follows .clang-format (scripts/check-format.sh --fix mends).
test-format: setup
	@echo '### stage format'
	scripts/check-format.sh

test-linux: setup
	@echo '### stage linux'
	cmake --preset dev
	cmake --build --preset dev -j $(JOBS)
	ctest --preset dev -j $(JOBS)

# The installation, the example built against it, and the Debian packages, all
# in scratch folders under build/ (scripts/test-install.py says what is checked).
test-install: setup
	@echo '### stage install'
	cmake --preset dev
	cmake --build --preset dev -j $(JOBS)
	$(MAKE) --no-print-directory package
	python3 scripts/test-install.py build/dev build/package

# The Debian packages libadc-card1, libadc-card-dev, adc-tools, adc-panel and
# python3-adc, in build/package/packages.
package: setup
	cmake --preset package
	cmake --build --preset package -j $(JOBS)
	rm -rf build/package/packages
	cd build/package && cpack -G DEB

# The Windows build's installation as a ZIP (DLLs, import libraries, headers,
# adcctl.exe), in build/windows/packages.
package-windows: setup
	scripts/setup-windows.sh
	cmake --preset windows
	cmake --build --preset windows -j $(JOBS)
	rm -rf build/windows/packages
	cd build/windows && cpack -G ZIP

test-asan: setup
	@echo '### stage asan+ubsan'
	cmake --preset asan
	cmake --build --preset asan -j $(JOBS)
	ctest --preset asan -j $(JOBS)

# The dev build's suite once more under valgrind memcheck: no error, no leak.
test-valgrind: setup
	@echo '### stage valgrind'
	cmake --preset dev
	cmake --build --preset dev -j $(JOBS)
	python3 scripts/valgrind.py build/dev $(JOBS)

test-windows: setup
	@echo '### stage windows'
	scripts/setup-windows.sh
	cmake --preset windows
	cmake --build --preset windows -j $(JOBS)
	scripts/test-windows.sh build/windows $(JOBS)

# The Linux benchmarks, and the Windows build's under Wine, into one report.
bench: setup
	scripts/setup-windows.sh
	cmake --preset release
	cmake --build --preset release -j $(JOBS)
	cmake --preset windows
	cmake --build --preset windows -j $(JOBS)
	scripts/bench.sh build/release/bin bench/RESULTS.md build/windows

# 100,000 acquisition cycles on every simulated card and 100,000 Read All passes
# on the in-process phone, with memory, descriptors and mounts watched; then the
# card's truth oracle over many more schedules than the test run's.
soak: setup
	cmake --preset dev
	cmake --build --preset dev -j $(JOBS)
	build/dev/bin/adc-soak
	RC_PARAMS="max_success=50000" build/dev/bin/cardlib-oracle-tests \
	  --gtest_filter=TruthOracle.EveryGoodValueOfTheSimulatedCardIsTheTruth
	RC_PARAMS="max_success=5000" build/dev/bin/cardlib-oracle-tests \
	  --gtest_filter=TruthOracle.EveryGoodValueOfTheDriverServedCardIsTheTruth
	RC_PARAMS="max_success=20000" build/dev/bin/cardlib-oracle-tests \
	  --gtest_filter=TruthOracle.EveryGoodValueOfTheIsaCardIsTheTruth

fuzz: setup
	cmake --preset fuzz
	cmake --build --preset fuzz -j $(JOBS)
	scripts/fuzz.sh build/fuzz/bin

clean:
	rm -rf build
