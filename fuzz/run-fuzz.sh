#!/bin/sh
# Builds the log reader's fuzz target with clang (libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs it. Not part of the test suite.
#   fuzz/run-fuzz.sh [SECONDS]      (default 600)
set -e
ROOT=$(cd "$(dirname "$0")/.." && pwd)
SECONDS_TO_RUN=${1:-600}
OUT="$ROOT/build/fuzz"
CXX=${CXX_FUZZ:-clang++}
if ! command -v "$CXX" >/dev/null 2>&1; then
  echo "clang++ is not installed: the fuzz target needs clang's libFuzzer." >&2
  exit 1
fi
mkdir -p "$OUT/corpus"
"$CXX" -std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
  -I"$ROOT" "$ROOT/fuzz/fuzz_log_reader.cpp" -o "$OUT/fuzz_log_reader"
# Seeds: a small log, each line end, Ctrl-Z, a long line, a NUL.
printf '3 Possible Image Files Found on C:\\ [MYDISK] Drive.\r\nC:\\A.GIF\r\nC:\\B\\C.PCX\r\n' >"$OUT/corpus/log"
printf 'a\rb\nc\r\n\r\rd' >"$OUT/corpus/ends"
printf 'x\r\ny\032z\r\n' >"$OUT/corpus/ctrlz"
printf 'a\000b\r\n' >"$OUT/corpus/nul"
head -c 300 /dev/zero | tr '\0' 'L' >"$OUT/corpus/long"
cd "$OUT"
exec ./fuzz_log_reader -max_total_time="$SECONDS_TO_RUN" -timeout=10 -rss_limit_mb=2048 \
  -max_len=20000 -print_final_stats=1 corpus
