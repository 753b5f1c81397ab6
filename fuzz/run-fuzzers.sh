#!/usr/bin/env bash
# Builds the fuzz targets with clang (libFuzzer, ASan, UBSan) in build-fuzz and runs each for a
# number of seconds, side by side, one process each.
#
#   bash fuzz/run-fuzzers.sh [SECONDS] [TARGET...]     (default: 600 s, fuzz_script fuzz_settings)
#
# New inputs go to build-fuzz/corpus/<target> (the seeds in fuzz/corpus/<target> are read only),
# logs to build-fuzz/logs/<target>.log, crashing inputs to build-fuzz/artifacts/. Exits non-zero
# when a target found something.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
seconds="${1:-600}"
shift || true
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(fuzz_script fuzz_settings)

# The configure step needs what the project needs (Qt is looked for even though the fuzz targets
# do not use it), and clang with its libFuzzer runtime.
bash scripts/setup.sh
if ! command -v clang++-14 >/dev/null || ! dpkg -s libclang-rt-14-dev >/dev/null 2>&1; then
    echo "Installing clang-14 and its runtime libraries"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    apt-get install -y -qq --no-install-recommends clang-14 libclang-rt-14-dev >/dev/null
fi

build="$root/build-fuzz"
cmake -S . -B "$build" -DCMAKE_CXX_COMPILER=clang++-14 -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DQS_FUZZ=ON >/dev/null
cmake --build "$build" -j2 --target "${targets[@]}"

mkdir -p "$build/logs" "$build/artifacts"
pids=()
for t in "${targets[@]}"; do
    name="${t#fuzz_}"
    mkdir -p "$build/corpus/$t"
    # -timeout bounds one input in real time; the targets bound it in virtual time themselves.
    "$build/fuzz/$t" "$build/corpus/$t" "fuzz/corpus/$t" -dict="fuzz/$name.dict" \
        -max_total_time="$seconds" -max_len=4200 -timeout=30 -rss_limit_mb=2048 \
        -print_final_stats=1 -artifact_prefix="$build/artifacts/$t-" \
        >"$build/logs/$t.log" 2>&1 &
    pids+=($!)
    echo "$t: running for $seconds s (log: $build/logs/$t.log)"
done

status=0
for i in "${!targets[@]}"; do
    t="${targets[$i]}"
    if wait "${pids[$i]}"; then
        echo "$t: no findings"
    else
        echo "$t: FINDING (see $build/logs/$t.log and $build/artifacts/)"
        status=1
    fi
    # The last status line: executions, coverage (cov), features (ft), corpus size.
    grep -E '^#[0-9]+' "$build/logs/$t.log" | tail -1 || true
    grep -E '^stat::(number_of_executed_units|average_exec_per_sec|peak_rss_mb)' \
        "$build/logs/$t.log" || true
done
exit $status
