#!/usr/bin/env bash
# Re-records the built-in sound bank: builds the recorder and writes
# core/data/bank.pack from the soundfont. Needs `scripts/setup --bank-tool`.
# Extra arguments go to the recorder (e.g. --wav DIR to keep each sound).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build="${KORVA_BANK_BUILD:-$root/build/bank-tool}"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKORVA_BANK_TOOL=ON \
  -DKORVA_TESTS=OFF -DKORVA_CLI=OFF -DKORVA_PLUGIN=OFF -DKORVA_HOST_TESTS=OFF >/dev/null
cmake --build "$build" --target korva-bank -j 4
"$build/bin/korva-bank" "$@"
