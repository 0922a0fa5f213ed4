#!/usr/bin/env bash
# Sets up, builds the test configuration (with sanitizers), starts the
# throwaway servers, runs every test and stops the servers again.
set -euo pipefail
cd "$(dirname "$0")"
root=$(pwd)

bash scripts/setup.sh

# Builds in other checkouts (and CI's fresh clone) share ccache's objects.
export CCACHE_BASEDIR=$root CCACHE_NOHASHDIR=1
build=${PELVOR_TEST_BUILD_DIR:-$root/build-test}
# PELVOR_JOBS caps the build and test parallelism (default: every core).
jobs=${PELVOR_JOBS:-$(nproc)}
# Line tables only (-g1) and the library linked shared: sanitizer reports
# keep their files and lines, and the build needs about 1 GB of disk instead
# of ten (each test program would otherwise carry the whole program).
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG=-g1 \
  -DPELVOR_LIB_TYPE=SHARED -DPELVOR_SANITIZE=ON >/dev/null
cmake --build "$build" -j"$jobs"

servers=$(mktemp -d /tmp/pelvor-test-servers.XXXXXX)
cleanup() {
  bash "$root/scripts/mariadb-sandbox.sh" destroy "$servers/mariadb" || true
  if [ -x "$root/scripts/sshd-sandbox.sh" ]; then
    bash "$root/scripts/sshd-sandbox.sh" destroy "$servers/sshd" || true
  fi
  rm -rf "$servers"
}
trap cleanup EXIT

bash scripts/mariadb-sandbox.sh start "$servers/mariadb"
# shellcheck disable=SC1091
source "$servers/mariadb/env.sh"
if [ -x scripts/sshd-sandbox.sh ]; then
  bash scripts/sshd-sandbox.sh start "$servers/sshd"
  # shellcheck disable=SC1091
  source "$servers/sshd/env.sh"
fi

export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS=detect_leaks=0:abort_on_error=1:strict_string_checks=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export PELVOR_SOURCE_DIR=$root

cd "$build"
# Every test runs once: a test that fails now and then fails the run.
status=0
ctest --output-on-failure --timeout 600 -j"$jobs" "$@" || status=$?
log=Testing/Temporary/LastTest.log
if grep -q '^FAIL!' "$log" 2>/dev/null; then
  echo
  echo "Failed checks in this run:"
  grep -A2 '^FAIL!' "$log" || true
fi
exit "$status"
