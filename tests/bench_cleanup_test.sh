# The benchmark programs leave the temporary directory as they found it:
# make bench's runner runs one short benchmark of each with TMPDIR a fresh
# directory, which must be empty afterwards. Skipped when Google Benchmark
# was not there to build them.
set -u
bin=$1
src=$2
build=$(dirname "$(realpath "$bin")")
programs=("$build"/bench/*_bench)
[ -x "${programs[0]}" ] || { echo "SKIP: no benchmark programs in $build/bench/"; exit 77; }
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail=0

# The benchmark of each program that is run, briefly (Google Benchmark reads
# its flags from the environment too).
declare -A quick=([tablefile_bench]=BM_OneWritePerRecord/2000/ [textin_bench]=BM_PlainRead/131072/)
filter=""
for program in "${programs[@]}"; do
  name=$(basename "$program")
  [ -n "${quick[$name]:-}" ] || { echo "FAIL: $name: no benchmark chosen to run in this test"; fail=1; continue; }
  filter+="${filter:+|}${quick[$name]}"
done
out=$(BENCHMARK_FILTER="$filter" BENCHMARK_MIN_TIME=0.001 TMPDIR="$tmp" \
      bash "$src/bench/run" "$build" "${!quick[@]}" 2>&1) || { echo "FAIL: bench/run ended with $?"; fail=1; }
for name in "${!quick[@]}"; do
  grep -q "^${quick[$name]}" <<< "$out" || { echo "FAIL: ${quick[$name]} did not run"; fail=1; }
done
left=$(find "$tmp" -mindepth 1)
if [ -n "$left" ]; then echo "FAIL: the benchmarks left in TMPDIR:"; echo "$left"; fail=1; fi
[ $fail = 0 ] || { echo "--- bench/run printed:"; echo "$out"; }
[ $fail = 0 ] && echo "benchmarks ran and left TMPDIR empty: ${!quick[*]}"
exit $fail
