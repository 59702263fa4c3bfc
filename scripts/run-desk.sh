#!/usr/bin/env bash
# Sets up, builds and starts the desk against the simulated radio, in a
# scratch working directory (.scratch/desk), so no radio is needed.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
cd "$here"
bash scripts/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build --target civsim orvalis

work="$here/.scratch/desk"
mkdir -p "$work"
link="$work/ic7300"
rm -f "$link"
"$here/build/tools/civsim/civsim" --link "$link" &
sim=$!
trap 'kill $sim 2>/dev/null || true' EXIT
for _ in $(seq 50); do [ -e "$link" ] && break; sleep 0.1; done

export CIV_EXTRA_PORTS="$link"
cd "$work"
# The simulated radio is stopped by the trap when the desk closes.
"$here/build/orvalis/orvalis" "$@"
