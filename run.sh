#!/usr/bin/env bash
# Sets up, builds and starts Pelvor against a local sandbox MariaDB holding a
# sample database. The demo's profiles and settings live under .sandbox/ in
# this checkout; your own Pelvor profiles are never touched.
set -euo pipefail
cd "$(dirname "$0")"
root=$(pwd)

bash scripts/setup.sh

export CCACHE_BASEDIR=$root CCACHE_NOHASHDIR=1
build=$root/build
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPELVOR_BUILD_TESTS=OFF \
  -DPELVOR_BUILD_BENCH=OFF >/dev/null
program=$build/src/pelvor
if [ ! -x "$program" ]; then
  echo "Building Pelvor (the first build takes about 3 minutes on 8 cores; later ones only what changed)..."
fi
# Every core unless the user asks for fewer (PELVOR_JOBS, as test.sh reads
# it, or CMake's own CMAKE_BUILD_PARALLEL_LEVEL).
jobs=${PELVOR_JOBS:-${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}}
cmake --build "$build" -j"$jobs" --target pelvor

sandbox=$root/.sandbox
db_dir=$sandbox/mariadb
mkdir -p "$sandbox"
trap 'bash "$root/scripts/mariadb-sandbox.sh" stop "$db_dir"' EXIT
bash scripts/mariadb-sandbox.sh start "$db_dir"
# shellcheck disable=SC1091
source "$db_dir/env.sh"

client=$(command -v mariadb || command -v mysql)
if ! "$client" --no-defaults -uroot --socket="$PELVOR_TEST_DB_SOCKET" -e "USE pelvor_sample" 2>/dev/null; then
  echo "Creating the sample database pelvor_sample..."
  "$client" --no-defaults -uroot --socket="$PELVOR_TEST_DB_SOCKET" <scripts/sample-data.sql
fi

# The demo profile folder: one ready connection to the sandbox, written the
# first time. Pelvor may keep the file enciphered afterwards, so the
# sandbox's current port reaches the demo profile through the program
# (PELVOR_SANDBOX_PORT) on every start, whatever the file holds.
export XDG_CONFIG_HOME=$sandbox/config
export XDG_DATA_HOME=$sandbox/data
profile_dir=$XDG_DATA_HOME/PelvorTeam/Pelvor
mkdir -p "$XDG_CONFIG_HOME" "$profile_dir"
chmod 700 "$profile_dir"
if [ ! -e "$profile_dir/connections.json" ]; then
  # The values go in as arguments: nothing of them becomes Python source.
  /usr/bin/python3 - "$profile_dir/connections.json" "$PELVOR_TEST_DB_PORT" "$PELVOR_TEST_DB_USER" \
    "$PELVOR_TEST_DB_PASSWORD" <<'PY'
import json, os, sys
path, port, user, password = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4]
profile = {
    "defaultDatabase": "pelvor_sample", "displayName": "Pelvor Sandbox", "group": "",
    "host": "127.0.0.1", "httpUrl": "", "httpUseBase64": False,
    "password": password, "port": port,
    "sshAuthMethod": "", "sshHost": "", "sshKeyPath": "", "sshPassphrase": "",
    "sshPassword": "", "sshPort": 22, "sshUser": "", "useHttp": False,
    "useSsh": False, "username": user,
}
fd = os.open(path, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o600)
with os.fdopen(fd, "w", encoding="utf-8") as f:
    json.dump([profile], f, indent=4, sort_keys=True, ensure_ascii=False)
    f.write("\n")
PY
fi

echo "Sandbox server: 127.0.0.1:$PELVOR_TEST_DB_PORT (user $PELVOR_TEST_DB_USER)"
PELVOR_SANDBOX_PORT=$PELVOR_TEST_DB_PORT "$program" "$@"
