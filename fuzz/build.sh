#!/usr/bin/env bash
# Builds the ZIP fuzz target with clang's libFuzzer and AddressSanitizer into
# build-fuzz/, then runs it for the given number of seconds (default 60) over
# fuzz/corpus_zip. Needs clang and libclang-rt-14-dev.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
OUT="$ROOT/build-fuzz"
mkdir -p "$OUT" "$OUT/corpus"
SRC="$ROOT/velmor_deruvuziv/core/backends"
FLAGS="-std=c++17 -g -O1 -fPIC -fsanitize=fuzzer,address -I$ROOT/velmor_deruvuziv -I$ROOT $(pkg-config --cflags Qt6Core nlohmann_json 2>/dev/null || pkg-config --cflags Qt6Core)"
clang++ $FLAGS -DVELMOR_RESOURCE_DIR="\"$ROOT\"" \
  "$ROOT/fuzz/zip_archive_fuzzer.cpp" "$SRC/zip_backend.cpp" "$SRC/zip_format.cpp" "$SRC/backend.cpp" \
  "$SRC/local_backend.cpp" "$SRC/path_style.cpp" "$SRC/fs_path.cpp" \
  "$ROOT/platform/posix/dir_listing.cpp" "$ROOT/platform/posix/durable_file.cpp" "$ROOT/platform/posix/file_status.cpp" \
  "$ROOT/platform/temp_file.cpp" \
  -o "$OUT/zip_archive_fuzzer" $(pkg-config --libs Qt6Core) -lz
cp -n "$ROOT"/fuzz/corpus_zip/* "$OUT/corpus/" 2>/dev/null || true
"$OUT/zip_archive_fuzzer" -max_total_time="${1:-60}" -rss_limit_mb=2048 -max_len=65536 "$OUT/corpus"
