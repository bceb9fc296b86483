#!/usr/bin/env bash
# Checks that run after the unit tests in `make test`: the same tests again
# under AddressSanitizer and UndefinedBehaviorSanitizer (build-asan), and a
# short run of each fuzz target (build-fuzz). A part whose tools the machine
# lacks is skipped with a message.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc 2>/dev/null || echo 2)
fuzz_seconds=${FUZZ_CHECK_SECONDS:-5}
probe_dir=$(mktemp -d)
trap 'rm -rf "$probe_dir"' EXIT

# True when `compiler` builds and runs a program with these flags.
compiles() {
  local compiler=$1 source=$2
  shift 2
  command -v "$compiler" >/dev/null &&
    printf '%s\n' "$source" >"$probe_dir/probe.cpp" &&
    "$compiler" "$@" "$probe_dir/probe.cpp" -o "$probe_dir/probe" >/dev/null 2>&1
}

# Configures `dir` once (keeping whatever generator it was made with), then
# builds it; the build log is shown only when the build fails.
build() {
  local dir=$1
  shift
  if [ ! -f "$dir/CMakeCache.txt" ]; then
    local generator=()
    command -v ninja >/dev/null && generator=(-G Ninja)
    cmake -S . -B "$dir" "${generator[@]}" "$@" >/dev/null
  fi
  if ! cmake --build "$dir" -j "$jobs" >"$dir/build.log" 2>&1; then
    tail -40 "$dir/build.log"
    return 1
  fi
}

echo "== Tests under AddressSanitizer and UndefinedBehaviorSanitizer"
cxx=${CXX:-c++}
if compiles "$cxx" 'int main() { return 0; }' -fsanitize=address,undefined &&
    "$probe_dir/probe"; then
  # -O1, as the sanitizers advise, and line tables only: their reports keep
  # file and line, and the build takes half the time of -O2 -g. The Release
  # tests of `make test` are the ones at full optimisation.
  build build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -g1 -DNDEBUG" \
    -DRECASER_SANITIZE=ON -DRECASER_TESTS=ON
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
    ctest --test-dir build-asan --output-on-failure -j "$jobs"
else
  echo "skipped: $cxx cannot build and run programs with the sanitizers here"
fi

echo "== Fuzz targets, ${fuzz_seconds}s each"
if compiles clang++ \
    'extern "C" int LLVMFuzzerTestOneInput(const unsigned char*, unsigned long) { return 0; }' \
    -fsanitize=fuzzer,address,undefined; then
  bash fuzz/run.sh "$fuzz_seconds"
else
  echo "skipped: clang++ with libFuzzer is not on this machine"
fi
