# Sourced by the demo scripts: start_web_server FOLDER serves FOLDER with
# Debian's nginx on a free port of 127.0.0.1, as a studio's CDN would serve
# packages, and sets WEB_SERVER_URL (no "/" at the end) and WEB_SERVER_LOG
# (its access log). Its configuration and logs live in a new temporary
# folder; its PID goes into "started" (scripts/processes.sh), which stops it.
start_web_server() {
  local folder=$1 work port i
  work=$(mktemp -d)
  WEB_SERVER_LOG=$work/access.log
  for ((i = 0; i < 20; i++)); do
    port=$((20000 + RANDOM % 20000))
    cat >"$work/nginx.conf" <<CONF
daemon off;
master_process off;
worker_processes 1;
pid $work/nginx.pid;
error_log $work/error.log warn;
events { worker_connections 64; }
http {
  access_log $WEB_SERVER_LOG;
  client_body_temp_path $work/body;
  proxy_temp_path $work/proxy;
  fastcgi_temp_path $work/fastcgi;
  uwsgi_temp_path $work/uwsgi;
  scgi_temp_path $work/scgi;
  types { application/zip zip; }
  server {
    listen 127.0.0.1:$port;
    root $folder;
  }
}
CONF
    /usr/sbin/nginx -p "$work" -e "$work/error.log" -c "$work/nginx.conf" &
    local pid=$!
    local j
    for ((j = 0; j < 50; j++)); do
      kill -0 "$pid" 2>/dev/null || break
      if curl -s -o /dev/null "http://127.0.0.1:$port/"; then
        started+=("$pid")
        WEB_SERVER_URL=http://127.0.0.1:$port
        return 0
      fi
      sleep 0.1
    done
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  echo "nginx did not start; its log:" >&2
  cat "$work/error.log" >&2
  return 1
}
