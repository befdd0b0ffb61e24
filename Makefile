# A thin wrapper over the CMake workflow presets (CMakePresets.json: configure,
# build, test or package in one call); every target installs what it needs first.
JOBS ?= $(shell nproc)
SETUP := scripts/setup-debian.sh
# How many jobs the workflows' build and test steps run.
export CMAKE_BUILD_PARALLEL_LEVEL := $(JOBS)
export CTEST_PARALLEL_LEVEL := $(JOBS)

# `make` alone builds everything a user runs: the tools, the drivers, the panel
# host, the Python module's compiled part and the TANGO server (build/dev).
.DEFAULT_GOAL := build

.PHONY: setup build demo docs lab test test-format test-linux test-install test-docs test-asan test-valgrind \
	test-windows package package-windows bench fuzz soak clean

setup:
	$(SETUP)

# Every program, library and module of the tree, and the test suites, in build/dev.
build: setup
	cmake --workflow --preset dev-build

# Only what scripts/demo.sh runs: the tools, the simulators, the host and its plug-in.
demo: setup
	cmake --workflow --preset demo
	scripts/demo.sh build/dev/bin

# Three simulated cards, each served on TANGO from its own network namespace,
# driven from one client; their data plotted into lab.png (needs root).
lab: setup
	cmake --preset dev
	cmake --build --preset dev
	scripts/lab.sh build/dev/bin lab.png

test: test-format test-linux test-install test-docs test-asan test-valgrind test-windows

# Every C and C++ file follows .clang-format (scripts/check-format.sh --fix mends).
test-format: setup
	@echo '### stage format'
	scripts/check-format.sh

test-linux: setup
	@echo '### stage linux'
	cmake --workflow --preset dev

# The installation, the example built against it, and the Debian packages, all
# in scratch folders under build/ (scripts/test-install.py says what is checked);
# then the packages installed, removed and purged in a clean system by piuparts.
test-install: setup
	@echo '### stage install'
	cmake --workflow --preset dev-build
	$(MAKE) --no-print-directory package
	python3 scripts/test-install.py build/dev build/package
	scripts/piuparts.sh build/package

# The API reference (Doxygen, failing on any warning) and the Python module's
# pages, in build/dev/docs; the packages install them under share/doc.
docs: setup
	cmake --workflow --preset docs

test-docs: setup
	@echo '### stage docs'
	$(MAKE) --no-print-directory docs

# The Debian packages libadc-card1, libadc-card-dev, adc-tools, adc-panel,
# python3-adc and adc-tango, in build/package/packages.
package: setup
	rm -rf build/package/packages
	cmake --workflow --preset package

# The Windows build's installation as a ZIP (DLLs, import libraries, headers,
# adcctl.exe), in build/windows/packages.
package-windows: setup
	scripts/setup-windows.sh
	rm -rf build/windows/packages
	cmake --workflow --preset package-windows

test-asan: setup
	@echo '### stage asan+ubsan'
	cmake --workflow --preset asan

# The dev build's suite once more under valgrind memcheck: no error, no leak.
test-valgrind: setup
	@echo '### stage valgrind'
	cmake --workflow --preset dev-build
	python3 scripts/valgrind.py build/dev $(JOBS)

test-windows: setup
	@echo '### stage windows'
	scripts/setup-windows.sh
	cmake --workflow --preset windows
	scripts/test-windows.sh build/windows $(JOBS)

# The Linux benchmarks, and the Windows build's under Wine, into one report.
bench: setup
	scripts/setup-windows.sh
	cmake --workflow --preset release
	cmake --workflow --preset windows
	scripts/bench.sh build/release/bin bench/RESULTS.md build/windows

# 100,000 acquisition cycles on every simulated card and 100,000 Read All passes
# on the in-process phone, with memory, descriptors and mounts watched; then the
# card's truth oracle over many more schedules than the test run's, and 5,000
# random phone schedules against the panel host.
soak: setup
	cmake --workflow --preset dev-build
	build/dev/bin/adc-soak
	RC_PARAMS="max_success=50000" build/dev/bin/cardlib-oracle-tests \
	  --gtest_filter=TruthOracle.EveryGoodValueOfTheSimulatedCardIsTheTruth
	RC_PARAMS="max_success=5000" build/dev/bin/cardlib-oracle-tests \
	  --gtest_filter=TruthOracle.EveryGoodValueOfTheDriverServedCardIsTheTruth
	RC_PARAMS="max_success=20000" build/dev/bin/cardlib-oracle-tests \
	  --gtest_filter=TruthOracle.EveryGoodValueOfTheIsaCardIsTheTruth
	RC_PARAMS="max_success=5000 max_size=70" build/dev/bin/host-phone-campaign-tests

fuzz: setup
	cmake --workflow --preset fuzz
	scripts/fuzz.sh build/fuzz/bin

clean:
	rm -rf build
