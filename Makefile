# Two commands set everything up on a fresh Debian 12 machine:
#   make run    install what is missing, build, run the game
#   make test   the same, then every test (normal build and sanitizer build)
# and `make bench` runs the benchmarks.

JOBS ?= $(shell nproc)
CMAKE_FLAGS ?= -DCMAKE_BUILD_TYPE=RelWithDebInfo
FUZZ_SECONDS ?= 60

.PHONY: all deps build build-asan run test unit-asan bench fuzz screenshot format clean

all: build

deps:
	@bash scripts/install-deps.sh

build: deps
	@cmake -S . -B build $(CMAKE_FLAGS) >/dev/null
	@cmake --build build -j $(JOBS)

build-asan: deps
	@cmake -S . -B build-asan $(CMAKE_FLAGS) -DQUON_SANITIZE=ON >/dev/null
	@cmake --build build-asan -j $(JOBS)

run: build
	./build/quon-game

test: build build-asan
	ctest --test-dir build --output-on-failure -j $(JOBS)
	ctest --test-dir build-asan --output-on-failure -j $(JOBS)
	bash scripts/run-fuzz.sh $(FUZZ_SECONDS)

bench: build
	@bash scripts/run-bench.sh

fuzz: deps
	@bash scripts/run-fuzz.sh $(FUZZ_SECONDS)

screenshot: build
	@bash scripts/screenshot.sh

format:
	@git ls-files '*.cpp' '*.h' '*.c' | xargs clang-format -i

clean:
	rm -rf build build-asan build-fuzz
