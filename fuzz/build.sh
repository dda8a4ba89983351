#!/usr/bin/env bash
# Builds the ZIP fuzz target (clang, libFuzzer, AddressSanitizer over the whole
# of velmor_core) into build-fuzz/, then runs it for the given number of seconds
# (default 60) over fuzz/corpus_zip. Needs clang and libclang-rt-14-dev.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
OUT="$ROOT/build-fuzz"
cmake -S "$ROOT" -B "$OUT" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_CXX_FLAGS="-fsanitize=address -fsanitize=fuzzer-no-link" \
  -DVELMOR_BUILD_FUZZERS=ON -DVELMOR_BUILD_TESTS=OFF -DVELMOR_BUILD_BENCHMARKS=OFF
cmake --build "$OUT" -j2 --target zip_archive_fuzzer
mkdir -p "$OUT/corpus"
cp -n "$ROOT"/fuzz/corpus_zip/* "$OUT/corpus/" 2>/dev/null || true
"$OUT/bin/zip_archive_fuzzer" -max_total_time="${1:-60}" -rss_limit_mb=2048 -max_len=65536 "$OUT/corpus"
