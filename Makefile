# Front door: `make demo`, `make test`, `make`, `make install PREFIX=...`,
SHELL := bash
# `make check-extra`, `make bench`, `make fuzz`, `make format`, `make windows`, `make windows-test`,
# `make package`, `make windows-package`, `make dist`.
# `build/` holds the two programs only (no GoogleTest needed); `build-test/`
# adds the tests.
BUILD ?= build
TEST_BUILD ?= $(BUILD)-test
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
PREFIX ?= /usr/local
CMAKE_FLAGS ?=

.PHONY: all build test check-extra demo install bench fuzz format clean fpc-list windows windows-test \
  package windows-package dist lazarus-test

all: build

$(BUILD)/CMakeCache.txt:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release -DRECASER_TESTS=OFF $(CMAKE_FLAGS) >/dev/null

build: $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS) --target recaser retable gzipped_docs

$(TEST_BUILD)/CMakeCache.txt:
	cmake -S . -B $(TEST_BUILD) -DCMAKE_BUILD_TYPE=Release -DRECASER_TESTS=ON $(CMAKE_FLAGS)

test: $(TEST_BUILD)/CMakeCache.txt
	@echo "== Building the programs and the tests in $(TEST_BUILD)/"
	cmake --build $(TEST_BUILD) -j $(JOBS)
	@echo "== Unit and command-line tests"
	ctest --test-dir $(TEST_BUILD) --output-on-failure -j $(JOBS)

# The long checks: every test again under AddressSanitizer and
# UndefinedBehaviorSanitizer, and a short run of each fuzz target.
check-extra:
	@bash tests/extra_checks.sh

# Recases copies of the examples and shows what changed in each.
demo:
	@$(MAKE) --no-print-directory build >/dev/null
	@rm -rf $(BUILD)/demo && mkdir -p $(BUILD)/demo && cp examples/*.PAS $(BUILD)/demo/
	@cd $(BUILD)/demo && ../recaser *.PAS
	@cd $(BUILD)/demo && for f in *.PAS; do \
	  echo; echo "==== $$f -> $${f%.PAS}.FMT"; \
	  diff <(tr -d '\r' <"$$f") <(tr -d '\r' <"$${f%.PAS}.FMT") || true; \
	done

install: build
	cmake --install $(BUILD) --prefix $(PREFIX)

# Cross-compiles build-windows/recaser.exe and retable.exe with MinGW-w64;
# the built-in table is laid out by the generator built for this machine.
WINDOWS_BUILD ?= build-windows
windows: $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS) --target make_builtin_table
	@[ -f $(WINDOWS_BUILD)/CMakeCache.txt ] || cmake -S . -B $(WINDOWS_BUILD) \
	  -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake -DCMAKE_BUILD_TYPE=Release \
	  -DRECASER_TABLE_GENERATOR=$(abspath $(BUILD))/make_builtin_table >/dev/null
	cmake --build $(WINDOWS_BUILD) -j $(JOBS) --target recaser retable

# Runs the Windows programs' tests under Wine.
windows-test: windows build
	bash tests/windows/run.sh $(BUILD) $(WINDOWS_BUILD)

# The archives' timestamps: the commit's date, or the newest changelog
# entry's in a tree without git, so that one commit gives the same bytes.
ifndef SOURCE_DATE_EPOCH
SOURCE_DATE_EPOCH = $(shell [ "$$(git rev-parse --show-toplevel 2>/dev/null)" = "$(CURDIR)" ] && \
  git log -1 --format=%ct || \
  date -d "$$(sed -n 's/^ -- .*>  //p' packaging/changelog | head -1)" +%s)
endif
package windows-package dist: export SOURCE_DATE_EPOCH := $(SOURCE_DATE_EPOCH)
VERSION = $(shell sed -n "s/^project.Recaser VERSION \([0-9.]*\).*/\1/p" CMakeLists.txt)

# build-package/recaser_VERSION_ARCH.deb, from a build of its own. The
# packages are compiled for real every time, never through a compiler
# launcher (a cache would make two builds compared for sameness one).
PACKAGE_BUILD ?= $(BUILD)-package
package:
	cmake -S . -B $(PACKAGE_BUILD) -DCMAKE_BUILD_TYPE=Release -DRECASER_PACKAGE=ON \
	  -DRECASER_TESTS=OFF $(CMAKE_FLAGS) -DCMAKE_CXX_COMPILER_LAUNCHER= >/dev/null
	cmake --build $(PACKAGE_BUILD) -j $(JOBS)
	cd $(PACKAGE_BUILD) && cpack -G DEB >/dev/null
	@ls $(PACKAGE_BUILD)/recaser_$(VERSION)_*.deb

# build-windows-package/recaser-VERSION-win64.zip.
WINDOWS_PACKAGE_BUILD ?= $(BUILD)-windows-package
windows-package: $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS) --target make_builtin_table
	cmake -S . -B $(WINDOWS_PACKAGE_BUILD) -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake \
	  -DCMAKE_BUILD_TYPE=Release -DRECASER_PACKAGE=ON -DCMAKE_CXX_COMPILER_LAUNCHER= \
	  -DRECASER_TABLE_GENERATOR=$(abspath $(BUILD))/make_builtin_table >/dev/null
	cmake --build $(WINDOWS_PACKAGE_BUILD) -j $(JOBS) --target recaser retable
	bash packaging/windows_zip.sh $(WINDOWS_PACKAGE_BUILD) $(VERSION)

# recaser-VERSION.tar.gz: the committed tree of HEAD.
dist:
	@git diff --quiet HEAD || echo "make dist: uncommitted changes are not in the archive" >&2
	git archive --format=tar --prefix=recaser-$(VERSION)/ HEAD | gzip -9n >recaser-$(VERSION).tar.gz
	@echo recaser-$(VERSION).tar.gz

# The Lazarus IDE package: its FPCUnit tests, then the real IDE built with it and
# driven under Xvfb (tests/lazarus/; each skips itself without lazbuild).
# LAZARUS_WORK names a work directory to keep, and the IDE built in it.
LAZARUS_WORK ?=
lazarus-test: build
	bash tests/lazarus/unit_test.sh $(BUILD)/recaser
	JOBS=$(JOBS) bash tests/lazarus/ide_test.sh $(BUILD)/recaser $(LAZARUS_WORK)

bench:
	cmake -S . -B $(BUILD)-bench -DCMAKE_BUILD_TYPE=Release -DRECASER_BENCH=ON -DRECASER_TESTS=OFF
	cmake --build $(BUILD)-bench -j $(JOBS)
	bash bench/run.sh $(BUILD)-bench

fuzz:
	bash fuzz/run.sh $${FUZZ_SECONDS:-60}

# Makes data/fpc.txt again from the Free Pascal sources.
FPCSRC ?= /usr/share/fpcsrc
fpc-list: $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) --target make_fpc_list
	$(BUILD)/make_fpc_list $(FPCSRC) data/RECASER.TXT data/fpc.txt

# Formats every C++ source and test in place with the project's .clang-format.
format:
	git ls-files '*.cpp' '*.h' | xargs clang-format -i

clean:
	rm -rf $(BUILD) $(BUILD)-*
