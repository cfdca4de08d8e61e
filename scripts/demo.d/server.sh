# shellcheck shell=bash
# The local update and statistics server. Sourced by scripts/demo.

server_pid=""

start_server() {
  local port_file="$work/server.port"
  rm -f "$port_file"
  python3 "$update_server" --tree "$server_tree" --base "$server_base" --port 0 \
    --port-file "$port_file" --log "$server_log" --statistics real --store "$statistics" \
    >/dev/null 2>"$work/server.err" &
  server_pid=$!
  local tries=0
  while [ ! -s "$port_file" ]; do
    if ! kill -0 "$server_pid" 2>/dev/null || [ "$tries" -ge 100 ]; then
      echo "demo: the update server did not start:" >&2
      cat "$work/server.err" >&2
      exit 1
    fi
    sleep 0.1
    tries=$((tries + 1))
  done
  server_port="$(cat "$port_file")"
  server_url="http://127.0.0.1:$server_port$server_base"
  echo "demo: update server on $server_url (statistics stored in $statistics)"
}

stop_server() {
  if [ -n "$server_pid" ] && kill -0 "$server_pid" 2>/dev/null; then
    kill "$server_pid" 2>/dev/null || true
    wait "$server_pid" 2>/dev/null || true
    echo "demo: update server stopped."
  fi
  server_pid=""
}
