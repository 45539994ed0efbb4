# Sourced by scripts/test-env and scripts/demo: starts the local servers in a folder of
# their own on 127.0.0.1 and free ports, and stops them by pid.

free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }

# start_mariadb DIR PASSWORD: sets TW_MYSQL_PORT, TW_MYSQL_SOCKET, TW_MYSQL_PID.
start_mariadb() {
  local dir=$1 password=$2
  mkdir -p "$dir"
  mariadb-install-db --no-defaults --datadir="$dir/data" --user=root \
    --auth-root-authentication-method=normal --skip-test-db >"$dir/install.log" 2>&1 \
    || { echo "mariadb-install-db failed:" >&2; cat "$dir/install.log" >&2; return 1; }
  TW_MYSQL_PORT=$(free_port)
  TW_MYSQL_SOCKET=$dir/mysqld.sock
  /usr/sbin/mariadbd --no-defaults --datadir="$dir/data" --user=root --bind-address=127.0.0.1 \
    --port="$TW_MYSQL_PORT" --socket="$TW_MYSQL_SOCKET" --pid-file="$dir/mysqld.pid" \
    --log-error="$dir/error.log" --character-set-server=utf8mb4 \
    --collation-server=utf8mb4_general_ci --max-allowed-packet=256M >/dev/null 2>&1 &
  TW_MYSQL_PID=$!
  local i
  for i in $(seq 1 300); do
    mariadb-admin --no-defaults --protocol=TCP -h127.0.0.1 -P"$TW_MYSQL_PORT" -uroot ping >/dev/null 2>&1 && break
    sleep 0.1
  done
  local quoted=${password//\\/\\\\}; quoted=${quoted//\'/\\\'}
  mysql --no-defaults --protocol=TCP -h127.0.0.1 -P"$TW_MYSQL_PORT" -uroot -e "
    CREATE USER IF NOT EXISTS 'root'@'127.0.0.1'; CREATE USER IF NOT EXISTS 'root'@'::1';
    GRANT ALL ON *.* TO 'root'@'127.0.0.1' WITH GRANT OPTION; GRANT ALL ON *.* TO 'root'@'::1' WITH GRANT OPTION;
    ALTER USER 'root'@'localhost' IDENTIFIED BY '$quoted';
    ALTER USER 'root'@'127.0.0.1' IDENTIFIED BY '$quoted';
    ALTER USER 'root'@'::1' IDENTIFIED BY '$quoted';"
}

# start_s3 DIR: sets TW_S3_PORT, TW_S3_PID. Access key and secret are both S3RVER.
start_s3() {
  local dir=$1 root
  root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
  mkdir -p "$dir/s3"
  node --openssl-legacy-provider "$root/tests/servers/s3rver.js" -d "$dir/s3" -a 127.0.0.1 -p 0 \
    >"$dir/s3.log" 2>&1 &
  TW_S3_PID=$!
  local i
  for i in $(seq 1 200); do
    TW_S3_PORT=$(sed -n 's/.*listening on 127.0.0.1:\([0-9]*\).*/\1/p' "$dir/s3.log")
    [[ -n $TW_S3_PORT ]] && break
    sleep 0.1
  done
  [[ -n $TW_S3_PORT ]] || { echo "S3 test server did not start:" >&2; cat "$dir/s3.log" >&2; return 1; }
}

stop_pid() {
  local pid=$1 i
  [[ -n $pid ]] || return 0
  kill "$pid" 2>/dev/null || return 0
  for i in $(seq 1 100); do kill -0 "$pid" 2>/dev/null || return 0; sleep 0.1; done
  kill -9 "$pid" 2>/dev/null || true
}
