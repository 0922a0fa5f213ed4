#!/usr/bin/env bash
# A MariaDB server of Pelvor's own, in a folder of its own, on 127.0.0.1.
# It never touches a system server or /etc/mysql.
#
#   mariadb-sandbox.sh start DIR    create (when missing) and start; writes DIR/env.sh
#   mariadb-sandbox.sh stop DIR     stop the server (the folder stays)
#   mariadb-sandbox.sh destroy DIR  stop and remove the folder
#
# DIR/env.sh exports PELVOR_TEST_DB_HOST, _PORT, _USER, _PASSWORD and
# PELVOR_TEST_DB_SOCKET for the tests and the sample data.
set -euo pipefail

cmd=${1:-}
dir=${2:-}
[ -n "$cmd" ] && [ -n "$dir" ] || { echo "usage: $0 start|stop|destroy DIR" >&2; exit 2; }

find_bin() {
  for name in "$@"; do
    for d in /usr/sbin /usr/bin /usr/local/sbin /usr/local/bin; do
      [ -x "$d/$name" ] && { echo "$d/$name"; return 0; }
    done
  done
  return 1
}

# Prints the given port when it is free on 127.0.0.1, else a free one. The
# probe binds as the server does (SO_REUSEADDR), so connections of a server
# that just stopped, still in TIME_WAIT, do not make its port look taken.
free_port() {
  /usr/bin/python3 - "${1:-0}" <<'PY'
import socket, sys
want = int(sys.argv[1])
for port in ([want] if want else []) + [0]:
    s = socket.socket()
    try:
        s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        s.bind(("127.0.0.1", port))
        print(s.getsockname()[1])
        break
    except OSError:
        pass
    finally:
        s.close()
PY
}

stop_server() {
  local pidfile="$dir/mariadb.pid"
  [ -f "$pidfile" ] || return 0
  local pid
  pid=$(cat "$pidfile" 2>/dev/null || true)
  if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then
    kill "$pid" 2>/dev/null || true
    for _ in $(seq 1 100); do
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.1
    done
    kill -9 "$pid" 2>/dev/null || true
  fi
  rm -f "$pidfile"
}

start_server() {
  mkdir -p "$dir"
  dir=$(cd "$dir" && pwd)
  local mariadbd install_db client
  mariadbd=$(find_bin mariadbd mysqld) || { echo "mariadbd not found: run scripts/setup.sh" >&2; exit 1; }
  install_db=$(find_bin mariadb-install-db mysql_install_db) || { echo "mariadb-install-db not found" >&2; exit 1; }
  client=$(find_bin mariadb mysql) || { echo "mariadb client not found" >&2; exit 1; }

  if [ -f "$dir/mariadb.pid" ] && kill -0 "$(cat "$dir/mariadb.pid")" 2>/dev/null; then
    return 0
  fi

  local user_args=()
  if [ "$(id -u)" -eq 0 ]; then
    user_args=(--user=root)
  fi

  if [ ! -d "$dir/data/mysql" ]; then
    mkdir -p "$dir/data"
    "$install_db" --no-defaults --auth-root-authentication-method=normal --skip-test-db \
      --datadir="$dir/data" "${user_args[@]}" >"$dir/install.log" 2>&1 \
      || { cat "$dir/install.log" >&2; exit 1; }
  fi

  # A folder that ran before keeps its port while it is free, so saved
  # profiles pointing at it stay valid.
  local port
  port=$(free_port "$(cat "$dir/port" 2>/dev/null || echo 0)")
  echo "$port" >"$dir/port"
  # The socket path must stay short: sockaddr_un holds about 100 bytes.
  local sock_dir
  sock_dir=$(mktemp -d /tmp/pelvor-sock.XXXXXX)
  local socket="$sock_dir/mariadb.sock"
  echo "$sock_dir" >"$dir/socket_dir"

  # Temporary tables go to a folder of the server's own: whatever clears /tmp
  # on a shared machine cannot delete one under a running statement.
  mkdir -p "$dir/tmp"
  "$mariadbd" --no-defaults "${user_args[@]}" --datadir="$dir/data" --tmpdir="$dir/tmp" \
    --bind-address=127.0.0.1 --port="$port" --socket="$socket" --pid-file="$dir/mariadb.pid" \
    --log-error="$dir/error.log" --skip-name-resolve --innodb-buffer-pool-size=256M \
    --innodb-log-file-size=128M --innodb-flush-log-at-trx-commit=2 --skip-log-bin \
    --max-connections=500 --max-allowed-packet=256M --character-set-server=utf8mb4 \
    --collation-server=utf8mb4_unicode_ci >/dev/null 2>&1 &
  local started=0
  for _ in $(seq 1 300); do
    if "$client" --no-defaults -uroot --socket="$socket" -e "SELECT 1" >/dev/null 2>&1; then
      started=1
      break
    fi
    sleep 0.1
  done
  if [ "$started" -ne 1 ]; then
    echo "MariaDB did not start; its log:" >&2
    tail -n 40 "$dir/error.log" >&2 || true
    exit 1
  fi

  local password=pelvor-test-pw
  "$client" --no-defaults -uroot --socket="$socket" <<SQL
CREATE USER IF NOT EXISTS 'pelvor'@'127.0.0.1' IDENTIFIED BY '$password';
CREATE USER IF NOT EXISTS 'pelvor'@'localhost' IDENTIFIED BY '$password';
GRANT ALL PRIVILEGES ON *.* TO 'pelvor'@'127.0.0.1' WITH GRANT OPTION;
GRANT ALL PRIVILEGES ON *.* TO 'pelvor'@'localhost' WITH GRANT OPTION;
FLUSH PRIVILEGES;
SQL

  cat >"$dir/env.sh" <<ENV
export PELVOR_TEST_DB_HOST=127.0.0.1
export PELVOR_TEST_DB_PORT=$port
export PELVOR_TEST_DB_USER=pelvor
export PELVOR_TEST_DB_PASSWORD=$password
export PELVOR_TEST_DB_SOCKET=$socket
ENV
}

case "$cmd" in
  start) start_server ;;
  stop)
    stop_server
    if [ -f "$dir/socket_dir" ]; then rm -rf "$(cat "$dir/socket_dir")"; rm -f "$dir/socket_dir"; fi
    ;;
  destroy)
    stop_server
    if [ -f "$dir/socket_dir" ]; then rm -rf "$(cat "$dir/socket_dir")"; fi
    rm -rf "$dir"
    ;;
  *) echo "usage: $0 start|stop|destroy DIR" >&2; exit 2 ;;
esac
