# Builds, tests and runs the chain simulator. Every target first installs
# the Debian packages that are missing.
PROGRAM ?= chainsim101
BUILD ?= build
SANITIZE_BUILD ?= build-sanitize
# Warnings fail the build: the tree is kept free of them.
WERROR ?= ON

.PHONY: deps configure build programs test run bench install install-python clean format-check

deps:
	@bash scripts/install-deps.sh

configure: deps
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release -DCHAINSIM_WERROR=$(WERROR)

build: configure
	cmake --build $(BUILD)

# The window programs and chainsim with its pictures alone, for `make run`.
programs: configure
	cmake --build $(BUILD) --target programs

# The release build's tests, and beside them the core, loop and batch-runner
# tests again under AddressSanitizer and UndefinedBehaviorSanitizer
# (optimised with -O1; the release pass alone compares the bits with an
# unoptimised build). Each pass runs two tests at a time, and the two passes
# run together: many tests wait on the programs they start, so together they
# keep both cores busy. Those that share a display hold a lock; no test
# depends on the machine's load. The release pass's output follows the
# sanitized pass's. CI=true makes a test that misses Xvfb, Slurm or h5py
# fail instead of skip.
JOBS ?= 2
test: build
	cmake -S . -B $(SANITIZE_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCHAINSIM_SANITIZE=ON -DCHAINSIM_WERROR=$(WERROR) \
	  -DCHAINSIM_BUILD_UI=OFF -DCHAINSIM_BUILD_BENCH=OFF -DCHAINSIM_UNOPTIMISED_COPY=OFF
	cmake --build $(SANITIZE_BUILD)
	@ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS) > $(BUILD)/release-tests.log 2>&1 & release=$$!; \
	ctest --test-dir $(SANITIZE_BUILD) --output-on-failure -j $(JOBS); sanitized=$$?; \
	wait $$release; released=$$?; \
	cat $(BUILD)/release-tests.log; \
	test $$released -eq 0 && test $$sanitized -eq 0

# The window program PROGRAM; without a display the same run headless, its
# data file and pictures in run-PROGRAM/. VIEW=1 asks for the viewer.
VIEW ?=
run: programs
	@VIEW=$(VIEW) bash scripts/run.sh $(BUILD) $(PROGRAM)

# The programs into PREFIX/bin (their helpers into PREFIX/libexec/chainsim),
# the Python module with its type stubs into PREFIX's site packages, the
# README with the manual of docs/ and its pictures into PREFIX/share/doc/chainsim.
PREFIX ?= /usr/local
install: build
	cmake --install $(BUILD) --prefix $(PREFIX)

# The Python module with its type stubs into the user's site packages of the
# Python it is built for.
PYTHON ?= /usr/bin/python3
install-python: build
	@site=$$($(PYTHON) -c 'import site; print(site.getusersitepackages())') && \
	suffix=$$($(PYTHON) -c 'import sysconfig; print(sysconfig.get_config_var("EXT_SUFFIX"))') && \
	mkdir -p "$$site" && cp $(BUILD)/chainsim$$suffix python/chainsim.pyi "$$site/" && \
	echo "installed chainsim$$suffix and chainsim.pyi into $$site"

# Every C++ source against the repository's .clang-format.
format-check: deps
	@bash scripts/check-format.sh

bench: build
	bash bench/full_run.sh

clean:
	rm -rf $(BUILD) $(SANITIZE_BUILD)
