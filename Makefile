# The README's commands. Everything is built with CMake presets; `SANITIZE=1` uses the
# AddressSanitizer + UndefinedBehaviorSanitizer build.
PRESET := $(if $(filter 1,$(SANITIZE)),asan,default)
JOBS ?= $(shell nproc)

.PHONY: all deps build test run bench clean

all: build

deps:
	bash scripts/install-deps.sh

build: deps
	cmake --preset $(PRESET) >/dev/null
	cmake --build --preset $(PRESET) -j $(JOBS)

test: build
	ctest --preset $(PRESET) -j $(JOBS)

run: build
	bash scripts/run.sh build/$(PRESET)/desktop/src/vestrolux $(ARGS)

bench: build
	bash bench/run.sh build/$(PRESET)

clean:
	rm -rf build
