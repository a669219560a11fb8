#!/usr/bin/env bash
# Installs what is missing (the build set and the test tools and servers, tools/install-deps.sh
# test), builds the normal tree (build/) and the sanitizer tree (build-asan/),
# and runs every test: unit, program and benchmark smoke tests in build/, the unit suite under
# ASan + UBSan in build-asan/. Exits non-zero when anything fails.
set -uo pipefail
cd "$(dirname "$0")"
tools/install-deps.sh test || exit 1
jobs=${NORVO_JOBS:-$(nproc)}

# The layer order of src/ comes before any build: an include against it fails the run at once.
python3 tools/check_layers.py || exit 1

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DNORVO_TESTS=ON >/dev/null || exit 1
cmake --build build -j "$jobs" || exit 1
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DNORVO_SANITIZE=ON -DNORVO_TESTS=ON >/dev/null || exit 1
cmake --build build-asan -j "$jobs" || exit 1

status=0
echo "== Tests (build/)"
(cd build && ctest -j "$jobs" --output-on-failure --timeout 300) || status=1
echo "== Unit tests under ASan + UBSan (build-asan/)"
export ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
(cd build-asan && ctest -j "$jobs" -L unit --output-on-failure --timeout 300) || status=1
if ls fuzz/*.cpp >/dev/null 2>&1 && command -v clang++ >/dev/null; then
  echo "== Fuzz targets, a short run each (build-fuzz/)"
  if CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DNORVO_FUZZ=ON >/dev/null &&
     cmake --build build-fuzz -j "$jobs" >/dev/null; then
    # Every target runs at once, each on its own copy of its seeds, with the flags of
    # fuzz/options/<name> (dictionaries named from the repository root). The targets keep ASan's
    # quarantine small (fuzz/support/sanitizer_defaults.cpp), so their memory stays flat: a short
    # run peaks at 60-120 MB, and a target past 256 MB fails.
    pids=()
    for target in build-fuzz/fuzz/*; do
      name=$(basename "$target")
      work=build-fuzz/run-$name
      rm -rf "$work" && mkdir -p "$work"
      [ -d "fuzz/corpus/$name" ] && cp -r "fuzz/corpus/$name"/. "$work"/
      flags=()
      [ -f "fuzz/options/$name" ] && read -r -a flags < "fuzz/options/$name"
      flags=("${flags[@]/#-dict=/-dict=$PWD/}")
      (cd "$work" && "../fuzz/$name" -max_total_time=10 -rss_limit_mb=256 "${flags[@]}" . >"../$name.log" 2>&1) &
      pids+=("$!:$name")
    done
    for entry in "${pids[@]}"; do
      name=${entry#*:}
      if wait "${entry%%:*}"; then
        echo "fuzz $name: passed"
      else
        echo "fuzz $name: FAILED (see build-fuzz/$name.log)"; tail -n 30 "build-fuzz/$name.log"; status=1
      fi
    done
  else
    echo "fuzz build: FAILED"; status=1
  fi
fi
if [ -x build/norvo_bench ]; then
  echo "== Benchmark smoke run"
  build/norvo_bench --benchmark_min_time=0.01 >/dev/null 2>&1 || { echo "benchmarks: FAILED"; status=1; }
fi
exit $status
