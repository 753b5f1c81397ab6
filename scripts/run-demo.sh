#!/usr/bin/env bash
# Runs Quillset against the simulated unit with the example script.
# With a display: the main window, connected to the simulated unit (pick examples/demo.sld).
# Without one: the same script through 'quillset --run', and what the unit received.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
bash scripts/setup.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)" --target quillset quillset-unit >/dev/null

work="$(mktemp -d /tmp/quillset-demo.XXXXXX)"
cp examples/demo.sld "$work/"
# Settings: the unit on COM1 at 115200 baud, and the maker's splash (line 23); a line without '='
# holds its place and sets nothing.
{
    echo "[Quillset demo]"
    echo "Port=1"
    echo "Baud=115200"
    for n in $(seq 3 22); do echo "line$n"; done
    echo "Splash=0"
} >"$work/LoaderDefault.ini"
head -c 150000 /dev/urandom >"$work/firmware.bin"
head -c 4500 /dev/urandom >"$work/config.bin"
"$root/build/sim/quillset-unit" --link "$work/unit" --journal "$work/journal" --baud 115200 \
    --answer 'ver=\r\nQS-UNIT 2.4 loader\r\n' >"$work/unit.log" 2>&1 &
unit=$!
trap 'kill $unit 2>/dev/null || true; wait $unit 2>/dev/null || true' EXIT
for _ in $(seq 50); do [ -e "$work/unit" ] && break; sleep 0.1; done

cd "$work"
if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
    echo "Simulated unit on $work/unit. In the window, press 'Open script file to read and upload'"
    echo "and choose $work/demo.sld."
    QUILLSET_COM1="$work/unit" "$root/build/app/quillset"
else
    echo "No display here: running the example script without windows."
    echo "(For the main window, run this under a display, e.g.: xvfb-run -a bash scripts/run-demo.sh,"
    echo " or from a desktop session.)"
    echo
    set +e
    "$root/build/app/quillset" --run demo.sld --port "$work/unit" --baud 115200
    code=$?
    set -e
    echo
    echo "Exit code: $code"
    echo "What the unit received (its journal):"
    sed 's/^/  /' "$work/journal/journal.txt"
    for f in firmware config; do
        k=$([ $f = firmware ] && echo 1 || echo 2)
        if cmp -s "$work/$f.bin" "$work/journal/load-$k.bin"; then
            echo "  $f.bin: received byte for byte ($(stat -c %s "$work/$f.bin") bytes)"
        else
            echo "  $f.bin: DIFFERS from what the unit received"
        fi
    done
    exit $code
fi
