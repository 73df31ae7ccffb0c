# The README's commands. Everything is built with CMake presets; `SANITIZE=1` uses the
# AddressSanitizer + UndefinedBehaviorSanitizer build, `TSAN=1` the ThreadSanitizer build (which runs
# the native unit tests only: the WebKit and page tests need the other builds).
PRESET := $(if $(filter 1,$(TSAN)),tsan,$(if $(filter 1,$(SANITIZE)),asan,default))
JOBS ?= $(shell nproc)

CLANG_FORMAT ?= clang-format-19
RUN_CLANG_TIDY ?= run-clang-tidy-19
# Our C++ sources; clang-format itself skips the hand-laid tables named in .clang-format-ignore.
CXX_SOURCES = $(shell find common platform desktop assistant-server bench -path '*/node_modules' -prune -o \
                \( -name '*.cpp' -o -name '*.hpp' -o -name '*.h' \) -print | sort)

BUILD_DIR := build/$(PRESET)
# The package check runs again only when the install script or an npm lock file changed since it passed
# (`make deps` always runs it).
DEPS_STAMP := build/.deps-installed
NPM_LOCKS := $(shell find . -name package-lock.json -not -path '*/node_modules/*' -not -path './build/*')
PYTHON_LOCKS := $(wildcard assistant-server/tests/python-client/requirements.txt)
# Configured once; after that Ninja itself reruns CMake when a CMakeLists file changes.
CONFIGURED := $(BUILD_DIR)/build.ninja
# What running needs: the program and the assistant server beside it (the pages come with the program),
# built in that order by scripts/make-run.sh.

.PHONY: all deps build test run run-targets package bench fuzz lint format clean

all: build

deps:
	bash scripts/install-deps.sh
	@mkdir -p $(dir $(DEPS_STAMP)) && touch $(DEPS_STAMP)

$(DEPS_STAMP): scripts/install-deps.sh $(NPM_LOCKS) $(PYTHON_LOCKS)
	bash scripts/install-deps.sh
	@mkdir -p $(dir $@) && touch $@

$(CONFIGURED): CMakePresets.json | $(DEPS_STAMP)
	cmake --preset $(PRESET) >/dev/null

build: $(CONFIGURED)
	cmake --build --preset $(PRESET) -j $(JOBS)

# A test that fails gets one more run: the live tests drive a real desktop session (X, WebKit, PulseAudio)
# on a shared machine, and one lost race there should not hide the rest of the run. An intermittent fault
# must still be seen: every test that needed its retry is listed at the end, with its first failure.
test: build
	@status=0; ctest --preset $(PRESET) -j $(JOBS) --repeat until-pass:2 || status=$$?; \
	python3 scripts/retried_tests.py $(BUILD_DIR); exit $$status

# The program first, so that home shows soonest; vestrolux-mcp is built beside it while it starts.
run: $(CONFIGURED)
	bash scripts/make-run.sh $(PRESET) $(JOBS) $(ARGS)

# What `make run` builds, in its order, without starting anything.
run-targets: $(CONFIGURED)
	bash scripts/make-run.sh --build-only $(PRESET) $(JOBS)

# A Debian package of the two programs with the desktop entry, icons and AppStream metadata, in
# $(BUILD_DIR)/package; install it with `sudo apt install ./$(BUILD_DIR)/package/vestrolux_*.deb`.
package: run-targets
	cpack --config $(BUILD_DIR)/CPackConfig.cmake

bench: build
	cmake --build --preset $(PRESET) -j $(JOBS) --target benches
	bash bench/run.sh build/$(PRESET)

# The libFuzzer targets (clang 19): the MP4 box reader, then the assistant fence; each from a fixed seed for FUZZ_SECONDS.
FUZZ_SECONDS ?= 300
fuzz: $(DEPS_STAMP)
	bash desktop/tests/fmp4/fuzz/run.sh build/$(PRESET) $(FUZZ_SECONDS)
	bash desktop/tests/ai_bridge/fuzz/run.sh build/$(PRESET) $(FUZZ_SECONDS)

# Every check runs even when an earlier one fails, so one run shows all findings. ESLint (two threads,
# each type-checking the pages, over a minute on its own) runs beside the other checks, and its findings
# are printed after theirs.
lint: build
	@failed=""; eslint_log=$(BUILD_DIR)/lint-eslint.log; \
	(cd desktop/ui && npm run --silent lint) >$$eslint_log 2>&1 & eslint=$$!; \
	echo "lint: clang-format"; $(CLANG_FORMAT) --dry-run -Werror $(CXX_SOURCES) || failed="$$failed clang-format"; \
	echo "lint: clang-tidy"; RUN_CLANG_TIDY=$(RUN_CLANG_TIDY) bash scripts/lint-tidy.sh build/$(PRESET) $(JOBS) \
	  || failed="$$failed clang-tidy"; \
	echo "lint: prettier"; (cd desktop/ui && npm run --silent format:check) || failed="$$failed prettier"; \
	echo "lint: eslint"; wait $$eslint || failed="$$failed eslint"; cat $$eslint_log; \
	if [ -n "$$failed" ]; then echo "lint failed:$$failed"; exit 1; fi; echo "lint: clean"

# Rewrites the sources in the layout `make lint` checks.
format: $(DEPS_STAMP)
	$(CLANG_FORMAT) -i $(CXX_SOURCES)
	cd desktop/ui && npm run --silent format

clean:
	rm -rf build
