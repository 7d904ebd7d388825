#!/bin/sh
# Builds the fuzz targets with clang through CMake (MORVENIC_FUZZ: libFuzzer, AddressSanitizer,
# UndefinedBehaviorSanitizer) and runs them for longer than the test suite does.
#   fuzz/run-fuzz.sh [-j JOBS] [-k] [SECONDS [TARGET...]]
#     SECONDS   how long each target runs (default 600); 0 runs each target over its seeds
#               only, without fuzzing (what CI does: the properties still hold for the seeds)
#     TARGET    log_reader install_inf dospath dospath_changes dosdrives progman_desktop progman_menu
#               image_header png_chunks picture_rows
#               (default: all)
#     -j JOBS   targets run at once (default 1)
#     -k        keep going after a fault (libFuzzer's fork mode): every distinct fault is kept
# Each target's corpus grows in build/fuzz/fuzz/long/TARGET from its seeds and is kept between
# runs; faults land in build/fuzz/fuzz/artifacts, the output in build/fuzz/fuzz/logs/TARGET.log.
# The exit status is 0 when no target found a fault.
set -e
ROOT=$(cd "$(dirname "$0")/.." && pwd)
ALL="log_reader install_inf dospath dospath_changes dosdrives progman_desktop progman_menu image_header png_chunks picture_rows"
JOBS=1
KEEP_GOING=
while getopts j:k opt; do
  case $opt in
  j) JOBS=$OPTARG ;;
  k) KEEP_GOING=1 ;;
  *) sed -n '4,9p' "$0" >&2; exit 2 ;;
  esac
done
shift $((OPTIND - 1))
SECONDS_TO_RUN=${1:-600}
[ $# -gt 0 ] && shift
TARGETS=${*:-$ALL}
for t in $TARGETS; do
  case " $ALL " in *" $t "*) ;; *) echo "$0: unknown target $t (known: $ALL)" >&2; exit 2 ;; esac
done

BUILD="$ROOT/build/fuzz"
CC_FUZZ=${CC_FUZZ:-clang}
CXX_FUZZ=${CXX_FUZZ:-clang++}
# The project's packages and clang with its libFuzzer runtime, installed when missing.
"$ROOT/scripts/setup.sh" clang libclang-rt-14-dev
if ! command -v "$CXX_FUZZ" >/dev/null 2>&1; then
  echo "$CXX_FUZZ is not installed: the fuzz targets need clang's libFuzzer." >&2
  exit 1
fi
cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_C_COMPILER="$CC_FUZZ" -DCMAKE_CXX_COMPILER="$CXX_FUZZ" \
  -DMORVENIC_FUZZ=ON -DMORVENIC_TESTS=OFF -DMORVENIC_BENCH=OFF \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g" >/dev/null
BUILD_TARGETS=
for t in $TARGETS; do BUILD_TARGETS="$BUILD_TARGETS fuzz_$t"; done
# shellcheck disable=SC2086
cmake --build "$BUILD" -j8 --target $BUILD_TARGETS

OUT="$BUILD/fuzz"
mkdir -p "$OUT/long" "$OUT/seeds" "$OUT/artifacts" "$OUT/logs"
START="$OUT/logs/.start"
touch "$START"
max_len() {
  case $1 in
  log_reader) echo 20000 ;; install_inf | progman_menu) echo 4096 ;; dospath) echo 1024 ;; dospath_changes) echo 600 ;;
  *) echo 2048 ;;
  esac
}
run_one() {
  t=$1
  if [ "$SECONDS_TO_RUN" = 0 ]; then
    corpus="$OUT/seeds/$t"
    sh "$ROOT/fuzz/seeds.sh" "$t" "$corpus"
    set -- -runs=0
  else
    corpus="$OUT/long/$t"
    if [ ! -d "$corpus" ]; then sh "$ROOT/fuzz/seeds.sh" "$t" "$corpus"; fi
    set -- -max_total_time="$SECONDS_TO_RUN"
  fi
  set -- "$@" -timeout=10 -rss_limit_mb=2048 -max_len="$(max_len "$t")" \
    -print_final_stats=1 -artifact_prefix="$OUT/artifacts/$t-"
  [ -n "$KEEP_GOING" ] && set -- "$@" -fork=1 -ignore_crashes=1 -ignore_ooms=1 -ignore_timeouts=1
  (cd "$OUT" && UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 "$OUT/fuzz_$t" "$@" "$corpus") \
    >"$OUT/logs/$t.log" 2>&1
}

status=0
running=0
pids=
for t in $TARGETS; do
  echo "fuzz_$t: ${SECONDS_TO_RUN}s, output in $OUT/logs/$t.log"
  run_one "$t" &
  pids="$pids $!:$t"
  running=$((running + 1))
  if [ "$running" -ge "$JOBS" ]; then
    for p in $pids; do
      if ! wait "${p%%:*}"; then status=1; echo "fuzz_${p#*:}: FAULT (see its log and $OUT/artifacts)"; fi
    done
    pids=
    running=0
  fi
done
for p in $pids; do
  if ! wait "${p%%:*}"; then status=1; echo "fuzz_${p#*:}: FAULT (see its log and $OUT/artifacts)"; fi
done
# With -k a fault does not stop the run: it shows as a crash file.
if [ -n "$KEEP_GOING" ]; then
  for t in $TARGETS; do
    if [ -n "$(find "$OUT/artifacts" -name "$t-*" -newer "$START")" ]; then
      status=1
      echo "fuzz_$t: faults kept in $OUT/artifacts/$t-* (the newer ones are this run's)"
    fi
  done
fi
# The inputs run and the coverage reached (fork mode reports them on its progress lines).
for t in $TARGETS; do
  log="$OUT/logs/$t.log"
  line=$(grep -E '^stat::number_of_executed_units|^stat::new_units_added' "$log" | tr '\n' ' ' | sed 's/stat:://g')
  [ -n "$line" ] || line=$(grep -E '^#[0-9]+: cov' "$log" | tail -1 | sed 's/ dft_time.*//')
  echo "fuzz_$t: $line"
done
exit $status
