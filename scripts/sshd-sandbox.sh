#!/usr/bin/env bash
# An OpenSSH server of Pelvor's own for the tunnel tests, on 127.0.0.1 at a
# free port, with its host key, configuration and log in a folder of its own.
# It never touches the system's sshd or /etc/ssh.
#
#   sshd-sandbox.sh start DIR    create (when missing) and start; writes DIR/env.sh
#   sshd-sandbox.sh stop DIR     stop the server (the folder stays)
#   sshd-sandbox.sh destroy DIR  stop and remove the folder
#
# The server lets exactly one account in: a local test user that this script
# creates when missing (it stays on the machine, with a fixed password, a
# no-login shell, and no key of its own). Password and public-key
# authentication are on, as is TCP forwarding.
#
# Creating that user and running sshd (which logs users in) need root: run
# by another user, the script does those steps through sudo, as
# scripts/setup.sh does. Everything else (keys, configuration, log) stays
# in DIR, owned by the caller.
#
# DIR/env.sh exports for the tests:
#   PELVOR_TEST_SSH_HOST, _PORT, _USER, _PASSWORD
#   PELVOR_TEST_SSH_KEY              private key (no passphrase) the server accepts
#   PELVOR_TEST_SSH_OTHER_KEY        private key (no passphrase) the server refuses
#   PELVOR_TEST_SSH_HOST_KEY         the server's public host key line ("type base64")
#   PELVOR_TEST_SSH_OTHER_HOST_KEY   a public host key line the server does not have
set -euo pipefail

cmd=${1:-}
dir=${2:-}
[ -n "$cmd" ] && [ -n "$dir" ] || { echo "usage: $0 start|stop|destroy DIR" >&2; exit 2; }

TEST_USER=pelvorssh
TEST_PASSWORD=pelvor-ssh-test-pw

# Runs a command as root: directly for root, through sudo for anyone else.
as_root() {
  if [ "$(id -u)" -eq 0 ]; then
    "$@"
  else
    sudo "$@"
  fi
}

free_port() {
  /usr/bin/python3 - <<'PY'
import socket
s = socket.socket()
s.bind(("127.0.0.1", 0))
print(s.getsockname()[1])
s.close()
PY
}

stop_server() {
  local pidfile="$dir/sshd.pid"
  [ -f "$pidfile" ] || return 0
  local pid
  pid=$(cat "$pidfile" 2>/dev/null || true)
  # sshd runs as root: so are the signals sent to it.
  if [ -n "$pid" ] && as_root kill -0 "$pid" 2>/dev/null; then
    as_root kill "$pid" 2>/dev/null || true
    for _ in $(seq 1 50); do
      as_root kill -0 "$pid" 2>/dev/null || break
      sleep 0.1
    done
    as_root kill -9 "$pid" 2>/dev/null || true
  fi
  as_root rm -f "$pidfile"
}

remove_auth_dir() {
  if [ -f "$dir/auth_dir" ]; then
    rm -rf "$(cat "$dir/auth_dir")"
    rm -f "$dir/auth_dir"
  fi
}

ensure_user() {
  if ! id -u "$TEST_USER" >/dev/null 2>&1; then
    local nologin=/usr/sbin/nologin
    [ -x "$nologin" ] || nologin=/bin/false
    # Several test runs may start at once: a lost race is fine when the
    # account exists afterwards.
    as_root useradd --create-home --shell "$nologin" "$TEST_USER" 2>/dev/null || true
    id -u "$TEST_USER" >/dev/null 2>&1 || { echo "cannot create user $TEST_USER" >&2; exit 1; }
  fi
  echo "$TEST_USER:$TEST_PASSWORD" | as_root chpasswd
}

start_server() {
  if [ "$(id -u)" -ne 0 ] && ! command -v sudo >/dev/null 2>&1; then
    echo "sshd-sandbox.sh needs root or sudo (it creates the test user and runs sshd)" >&2
    exit 1
  fi
  local sshd=/usr/sbin/sshd
  [ -x "$sshd" ] || { echo "sshd not found: run scripts/setup.sh" >&2; exit 1; }

  mkdir -p "$dir"
  dir=$(cd "$dir" && pwd)
  chmod 700 "$dir"

  if [ -f "$dir/sshd.pid" ] && as_root kill -0 "$(cat "$dir/sshd.pid")" 2>/dev/null; then
    return 0
  fi

  ensure_user
  # sshd's privilege separation needs this folder; it is not there on a
  # machine where the system's sshd never ran.
  as_root mkdir -p /run/sshd
  as_root chmod 755 /run/sshd

  [ -f "$dir/ssh_host_ed25519_key" ] || ssh-keygen -q -t ed25519 -N '' -C pelvor-sandbox-host -f "$dir/ssh_host_ed25519_key"
  [ -f "$dir/other_host_key" ] || ssh-keygen -q -t ed25519 -N '' -C pelvor-other-host -f "$dir/other_host_key"
  [ -f "$dir/client_key" ] || ssh-keygen -q -t ed25519 -N '' -C pelvor-test-client -f "$dir/client_key"
  [ -f "$dir/other_client_key" ] || ssh-keygen -q -t ed25519 -N '' -C pelvor-other-client -f "$dir/other_client_key"

  # sshd reads authorized keys as the logged-in user, who cannot enter DIR:
  # the public key goes into a folder of its own that the user may read.
  remove_auth_dir
  local auth_dir
  auth_dir=$(mktemp -d /tmp/pelvor-sshd-auth.XXXXXX)
  chmod 755 "$auth_dir"
  cp "$dir/client_key.pub" "$auth_dir/authorized_keys"
  chmod 644 "$auth_dir/authorized_keys"
  echo "$auth_dir" >"$dir/auth_dir"

  local port
  port=$(free_port)
  cat >"$dir/sshd_config" <<CONF
Port $port
ListenAddress 127.0.0.1
HostKey $dir/ssh_host_ed25519_key
PidFile $dir/sshd.pid
AuthorizedKeysFile $auth_dir/authorized_keys
AllowUsers $TEST_USER
PermitRootLogin no
PasswordAuthentication yes
PubkeyAuthentication yes
KbdInteractiveAuthentication no
PermitEmptyPasswords no
UsePAM no
StrictModes no
AllowTcpForwarding yes
AllowAgentForwarding no
X11Forwarding no
PermitTTY no
PrintMotd no
MaxStartups 100:30:200
MaxSessions 50
LogLevel VERBOSE
CONF

  as_root "$sshd" -t -f "$dir/sshd_config" || { echo "sshd refused its configuration" >&2; exit 1; }
  # sshd must be started with its absolute path (it re-executes itself).
  as_root "$sshd" -f "$dir/sshd_config" -E "$dir/sshd.log"

  local started=0
  for _ in $(seq 1 100); do
    if ssh-keyscan -T 1 -t ed25519 -p "$port" 127.0.0.1 >/dev/null 2>&1; then
      started=1
      break
    fi
    sleep 0.1
  done
  if [ "$started" -ne 1 ]; then
    echo "sshd did not start; its log:" >&2
    as_root tail -n 40 "$dir/sshd.log" >&2 || true
    exit 1
  fi

  local host_key other_host_key
  host_key=$(cut -d' ' -f1,2 "$dir/ssh_host_ed25519_key.pub")
  other_host_key=$(cut -d' ' -f1,2 "$dir/other_host_key.pub")
  cat >"$dir/env.sh" <<ENV
export PELVOR_TEST_SSH_HOST=127.0.0.1
export PELVOR_TEST_SSH_PORT=$port
export PELVOR_TEST_SSH_USER=$TEST_USER
export PELVOR_TEST_SSH_PASSWORD=$TEST_PASSWORD
export PELVOR_TEST_SSH_KEY=$dir/client_key
export PELVOR_TEST_SSH_OTHER_KEY=$dir/other_client_key
export PELVOR_TEST_SSH_HOST_KEY="$host_key"
export PELVOR_TEST_SSH_OTHER_HOST_KEY="$other_host_key"
ENV
}

case "$cmd" in
  start) start_server ;;
  stop)
    stop_server
    remove_auth_dir
    ;;
  destroy)
    stop_server
    remove_auth_dir
    rm -rf "$dir" 2>/dev/null || as_root rm -rf "$dir"
    ;;
  *) echo "usage: $0 start|stop|destroy DIR" >&2; exit 2 ;;
esac
