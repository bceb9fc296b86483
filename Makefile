# Front door: `make demo`, `make test`, `make`, `make install PREFIX=...`,
# `make bench`, `make fuzz`.
BUILD ?= build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
PREFIX ?= /usr/local
CMAKE_FLAGS ?=

.PHONY: all build test demo install bench fuzz clean

all: build

$(BUILD)/CMakeCache.txt:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release $(CMAKE_FLAGS)

build: $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS)

test: build
	ctest --test-dir $(BUILD) --output-on-failure
	@bash tests/extra_checks.sh

demo: build
	@rm -f examples/*.FMT examples/*.fmt
	$(BUILD)/recaser examples/*.PAS
	@echo
	@for f in examples/*.FMT; do echo "==== $$f"; cat "$$f" | tr -d '\r'; done

install: build
	cmake --install $(BUILD) --prefix $(PREFIX)

bench:
	cmake -S . -B $(BUILD)-bench -DCMAKE_BUILD_TYPE=Release -DRECASER_BENCH=ON -DRECASER_TESTS=OFF
	cmake --build $(BUILD)-bench -j $(JOBS)
	bash bench/run.sh $(BUILD)-bench

fuzz:
	bash fuzz/run.sh $${FUZZ_SECONDS:-60}

clean:
	rm -rf $(BUILD) $(BUILD)-*
