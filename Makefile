# On a fresh Debian 12 machine:
#   make run    install what the game needs, build only the game, run it
#   make test   install the rest, build everything, run every test (normal and sanitizer build)
#   make tool   build quon-world alone
# and `make bench`, `make fuzz`, `make screenshot`. Each installs only its own package group
# (scripts/install-deps.sh). JOBS=N sets the parallel compile jobs and ctest jobs (default: the
# number of CPUs), e.g. `make test JOBS=6` on a shared machine.

JOBS ?= $(shell nproc)
CMAKE_FLAGS ?= -DCMAKE_BUILD_TYPE=RelWithDebInfo
FUZZ_SECONDS ?= 60

# Quiet builds: no directory lines from the sub-makes and no line per object file; compiler
# messages and failures still show. A new build directory gets Ninja, whose --quiet prints
# only what fails, besides "no work to do" on an up-to-date tree, which is filtered out (with
# pipefail, the build's own status stays the recipe's); one made earlier keeps its generator
# (make takes --quiet as well).
SHELL := bash
.SHELLFLAGS := -o pipefail -c
MAKEFLAGS += --no-print-directory
configure = @cmake -S . -B $(1) $(if $(wildcard $(1)/CMakeCache.txt),,-G Ninja) $(CMAKE_FLAGS) \
	$(2) >/dev/null
compile = @cmake --build $(1) -j $(JOBS) $(2) -- --quiet | { grep -vxF 'ninja: no work to do.' || true; }

.PHONY: all deps game tool build build-asan run test bench fuzz screenshot format clean

all: game

# deps-GROUP installs one package group: game, tool, test, bench, fuzz or screenshot. (Not
# phony: make looks for no pattern rule for a phony target.)
deps:
	@bash scripts/install-deps.sh all
deps-%:
	@bash scripts/install-deps.sh $*

# The game alone, whatever else build/ is configured for.
game: deps-game
	$(call configure,build,-DQUON_BUILD_GAME=ON)
	$(call compile,build,--target quon-game)

run: game
	./build/quon-game

# quon-world alone; a fresh build/ is configured without the game, so GLFW is not needed.
tool: deps-tool
	$(call configure,build,-DQUON_BUILD_TOOLS=ON $(if $(wildcard build/CMakeCache.txt),,-DQUON_BUILD_GAME=OFF))
	$(call compile,build,--target quon-world)

# Everything: the game, the tool, every test and the benchmarks.
build: deps-test
	$(call configure,build,-DQUON_BUILD_GAME=ON -DQUON_BUILD_TESTS=ON -DQUON_BUILD_BENCH=ON)
	$(call compile,build)

build-asan: deps-test
	$(call configure,build-asan,-DQUON_BUILD_GAME=ON -DQUON_BUILD_TESTS=ON -DQUON_SANITIZE=ON)
	$(call compile,build-asan)

test: build build-asan
	ctest --test-dir build --output-on-failure -j $(JOBS)
	ctest --test-dir build-asan --output-on-failure -j $(JOBS)
	bash scripts/run-fuzz.sh $(FUZZ_SECONDS)

bench: deps-bench
	$(call configure,build,-DQUON_BUILD_GAME=ON -DQUON_BUILD_BENCH=ON)
	$(call compile,build)
	@bash scripts/run-bench.sh

fuzz: deps-fuzz
	@bash scripts/run-fuzz.sh $(FUZZ_SECONDS)

screenshot: game deps-screenshot
	@bash scripts/screenshot.sh

# The files the format check (scripts/check-format.sh, run by make test) checks.
format:
	@bash scripts/check-format.sh --list | xargs "$${CLANG_FORMAT:-clang-format}" -i

clean:
	rm -rf build build-asan build-fuzz
