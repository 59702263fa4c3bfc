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
# The menu's guides open from the desk's working directory.
cp -f "$here"/orvalis/resources/guides/*.html "$work"/
cd "$work"
# Point the desk's serial port at the simulated radio (the other settings keep
# what the desk stored), so the power button connects to it at once.
quoted_link=${link//\'/\'\'}
sqlite3 memories.db "CREATE TABLE IF NOT EXISTS settings (key TEXT PRIMARY KEY, value TEXT NOT NULL);
  INSERT INTO settings (key, value) VALUES ('port_name', '$quoted_link')
  ON CONFLICT(key) DO UPDATE SET value = excluded.value;"
# The simulated radio is stopped by the trap when the desk closes.
"$here/build/orvalis/orvalis" "$@"
