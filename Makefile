# On a fresh Debian 12 machine:
#   make run    install what the game needs, build only the game, run it
#   make test   install the rest, build everything, run every test (normal and sanitizer builds)
#   make tool   build quon-world alone
#   make install   build the game and the tool and install them (PREFIX=/usr/local, DESTDIR)
#   make uninstall remove what make install put there (build/install_manifest.txt), from the
#                  same DESTDIR and PREFIX
#   make deb       build the Debian package build-deb/quon-game_VERSION_ARCH.deb
# and `make bench`, `make fuzz`, `make screenshot`. Each installs only its own package group
# (scripts/install-deps.sh). JOBS=N sets the parallel compile jobs and ctest jobs (default: the
# number of CPUs), e.g. `make test JOBS=6` on a shared machine.

JOBS ?= $(shell nproc)
CMAKE_FLAGS ?= -DCMAKE_BUILD_TYPE=RelWithDebInfo
FUZZ_SECONDS ?= 60
PREFIX ?= /usr/local
DESTDIR ?=
# What make install wrote, as cmake --install lists it; make uninstall removes those files.
# Beside it make install notes the DESTDIR and PREFIX that list is of.
INSTALL_MANIFEST ?= build/install_manifest.txt
INSTALL_PLACE ?= $(basename $(INSTALL_MANIFEST)).place
# make deb: its own build directory, configured as a Debian package build is.
DEB_BUILD_DIR ?= build-deb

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

.PHONY: all deps game tool build build-asan build-tsan run test bench fuzz screenshot format \
	clean install uninstall deb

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

# The installed tree: both programs, the icons and the man page (the tileset and the menu
# entry are source files). An installed game finds its tileset from its own executable, so
# the prefix is only where the files go.
installed_targets = quon-game quon-world quon-icons quon-world-man quon-game-man quon-docs
define installed_tree
$(call configure,build,-DQUON_BUILD_GAME=ON -DQUON_BUILD_TOOLS=ON "-DCMAKE_INSTALL_PREFIX=$(PREFIX)")
$(call compile,build,--target $(installed_targets))
endef

install: deps-install
	$(installed_tree)
	DESTDIR="$(DESTDIR)" cmake --install build --prefix "$(PREFIX)"
	@printf 'DESTDIR=%s\nPREFIX=%s\n' "$(DESTDIR)" "$(PREFIX)" >"$(INSTALL_PLACE)"

# What the last make install wrote, file by file, from the DESTDIR and PREFIX it went to (the
# manifest names the files without DESTDIR), then the game's own directories (share/quon-game,
# share/doc/quon-game); players'
# worlds are never touched. A DESTDIR or PREFIX given here that is not that install's is
# refused: the manifest is of one install only. (A manifest without the note, from cmake
# --install, is checked against its own prefix only.) Both are removed with the install, so a
# second uninstall removes nothing of another.
given = $(filter command% environment%,$(origin $(1)))
uninstall:
	@test -f "$(INSTALL_MANIFEST)" || \
		{ echo "make uninstall: $(INSTALL_MANIFEST) is missing: nothing was installed from build/" >&2; exit 1; }
	@destdir="$(DESTDIR)" prefix="$(PREFIX)"; \
	was_destdir=$$destdir; \
	was_prefix=$$(sed -n 's|/share/quon-game/tiles\.png$$||p' "$(INSTALL_MANIFEST)" | head -1); \
	if [ -f "$(INSTALL_PLACE)" ]; then \
		was_destdir=$$(sed -n 's/^DESTDIR=//p' "$(INSTALL_PLACE)"); \
		was_prefix=$$(sed -n 's/^PREFIX=//p' "$(INSTALL_PLACE)"); \
	fi; \
	$(if $(call given,DESTDIR),,destdir=$$was_destdir;) \
	$(if $(call given,PREFIX),,prefix=$${was_prefix:-$$prefix};) \
	if [ "$$destdir" != "$$was_destdir" ] || [ "$$prefix" != "$${was_prefix:-$$prefix}" ]; then \
		echo "make uninstall: $(INSTALL_MANIFEST) lists the install into DESTDIR='$$was_destdir' PREFIX='$$was_prefix'; it would remove that one, not DESTDIR='$$destdir' PREFIX='$$prefix': nothing removed" >&2; \
		exit 1; \
	fi; \
	while IFS= read -r f || [ -n "$$f" ]; do rm -fv "$$destdir$$f"; done <"$(INSTALL_MANIFEST)"; \
	sed -n 's|\(/quon-game\)/[^/]*$$|\1|p' "$(INSTALL_MANIFEST)" | sort -u | while IFS= read -r d; do \
		rmdir --ignore-fail-on-non-empty "$$destdir$$d" 2>/dev/null || true; done; \
	rm -f "$(INSTALL_PLACE)" "$(INSTALL_MANIFEST)"

# The package is built as Debian builds its own: the hardening flags of dpkg-buildflags (which
# also map the source directory to "." in debug information and __FILE__), and
# SOURCE_DATE_EPOCH, from the last commit unless given, for every time stamp in it; umask 022,
# as CPack gives the archive's members the modes its files were made with. The same commit
# gives the same bytes, wherever and whenever it is built.
deb_flags = $(shell DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get $(1))
SOURCE_DATE_EPOCH ?= $(shell git -C "$(CURDIR)" log -1 --format=%ct 2>/dev/null)
deb: deps-deb
	@umask 022; export SOURCE_DATE_EPOCH="$(SOURCE_DATE_EPOCH)"; \
	cmake -S . -B "$(DEB_BUILD_DIR)" $(if $(wildcard $(DEB_BUILD_DIR)/CMakeCache.txt),,-G Ninja) \
		$(CMAKE_FLAGS) -DQUON_BUILD_GAME=ON -DQUON_BUILD_TOOLS=ON -DCMAKE_INSTALL_PREFIX=/usr \
		"-DCMAKE_C_FLAGS=$(call deb_flags,CFLAGS) $(call deb_flags,CPPFLAGS)" \
		"-DCMAKE_CXX_FLAGS=$(call deb_flags,CXXFLAGS) $(call deb_flags,CPPFLAGS)" \
		"-DCMAKE_EXE_LINKER_FLAGS=$(call deb_flags,LDFLAGS)" >/dev/null && \
	cmake --build "$(DEB_BUILD_DIR)" -j $(JOBS) --target $(installed_targets) -- --quiet | \
		{ grep -vxF 'ninja: no work to do.' || true; } && \
	cpack --config "$(DEB_BUILD_DIR)/CPackConfig.cmake" -B "$(DEB_BUILD_DIR)" >/dev/null
	@ls "$(DEB_BUILD_DIR)"/quon-game_*.deb

# Everything: the game, the tool, every test and the benchmarks.
build: deps-test
	$(call configure,build,-DQUON_BUILD_GAME=ON -DQUON_BUILD_TESTS=ON -DQUON_BUILD_BENCH=ON)
	$(call compile,build)

build-asan: deps-test
	$(call configure,build-asan,-DQUON_BUILD_GAME=ON -DQUON_BUILD_TESTS=ON -DQUON_SANITIZE=ON)
	$(call compile,build-asan)

# ThreadSanitizer over the tests that run the writer thread (label threads), and only the
# targets they need. A race stops the test at its first report (halt_on_error), so it fails
# also inside a death test's child.
build-tsan: deps-test
	$(call configure,build-tsan,-DQUON_BUILD_GAME=ON -DQUON_BUILD_TESTS=ON -DQUON_SANITIZE_THREAD=ON)
	$(call compile,build-tsan,--target thread_tests)

test: build build-asan build-tsan
	ctest --test-dir build --output-on-failure -j $(JOBS)
	ctest --test-dir build-asan --output-on-failure -j $(JOBS)
	TSAN_OPTIONS=halt_on_error=1 ctest --test-dir build-tsan --output-on-failure -j $(JOBS) -L threads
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
	rm -rf build build-asan build-tsan build-fuzz "$(DEB_BUILD_DIR)"
