#!/usr/bin/env bash
# Builds a libFuzzer target (the section parser's by default) with clang into the directory
# given. Exits 77, which ctest reports as skipped, where clang++ or its fuzzing runtime is missing.
#   build_fuzzer.sh BUILD_DIRECTORY [TARGET]
set -euo pipefail

build=${1:?usage: build_fuzzer.sh BUILD_DIRECTORY [TARGET]}
target=${2:-SectionFuzzer}
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

if ! command -v clang++ >/dev/null 2>&1; then
    echo "clang++ not found: the fuzzer is not built"
    exit 77
fi

# Linking a trivial target tells whether libFuzzer and the sanitizer runtimes are installed.
probe=$(mktemp -d)
trap 'rm -rf "$probe"' EXIT
cat >"$probe/probe.cpp" <<'CPP'
#include <cstddef>
#include <cstdint>
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t*, std::size_t) { return 0; }
CPP
if ! clang++ -fsanitize=fuzzer,address,undefined "$probe/probe.cpp" -o "$probe/probe" \
    >"$probe/log" 2>&1; then
    cat "$probe/log"
    echo "clang++ cannot link a libFuzzer target: the fuzzer is not built"
    exit 77
fi

cmake -S "$here" -B "$build" -DCMAKE_CXX_COMPILER=clang++
cmake --build "$build" --parallel "$(nproc)" --target "$target"
