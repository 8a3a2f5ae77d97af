#!/bin/sh
# Builds the dBase reader fuzzer with clang's libFuzzer, AddressSanitizer and UBSan,
# straight from the sources it needs (no CMake; not part of CI).
#   bench/fuzz/build-dbf-fuzzer.sh [output]      default: bench/fuzz/out/dbf-fuzzer
# Run it for a few minutes on the seed corpus:
#   bench/fuzz/out/dbf-fuzzer -max_total_time=300 -max_len=4096 bench/fuzz/out/corpus bench/fuzz/seeds
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
out=${1:-$here/out/dbf-fuzzer}
cxx=${CXX:-clang++}
if ! command -v "$cxx" >/dev/null 2>&1; then
    echo "build-dbf-fuzzer: $cxx not found" >&2
    exit 1
fi
mkdir -p "$(dirname "$out")" "$here/out/corpus"
"$cxx" -std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
    -I"$root" \
    "$here/DbfFuzz.cpp" \
    "$root/core/DbfTable.cpp" "$root/core/DateTime.cpp" "$root/core/FormatSettings.cpp" \
    "$root/core/Clock.cpp" "$root/platform/text/Text.cpp" \
    -o "$out"
echo "built $out"
