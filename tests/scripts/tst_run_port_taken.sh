#!/usr/bin/env bash
# scripts/run with 127.0.0.1:8790 already held by another program of the same user, one that even
# lets others share the port (SO_REUSEPORT): run must stop with a clear message, and the squatter
# must never see a connection (no token, no text).
# Runs inside tests/harness/desktop-session.sh, so that a run that went ahead would really start the
# app and send it a request. Needs QUORVANE_BUILD_DIR.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
t=$(mktemp -d)
trap 'kill $squatter_pid 2>/dev/null || true; rm -rf "$t"' EXIT

python3 - "$t" <<'PY' &
import http.server, os, socket, sys
out = sys.argv[1]
class Squatter(http.server.HTTPServer):
    def server_bind(self):
        self.socket.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.socket.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEPORT, 1)
        super().server_bind()
    def get_request(self):
        conn = super().get_request()
        with open(os.path.join(out, "connections"), "a") as f:
            f.write("connection\n")
        return conn
class Answer(http.server.BaseHTTPRequestHandler):
    def do_POST(self):
        body = b'{"result":"SQUATTED"}'
        self.send_response(200)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)
    do_GET = do_POST
try:
    server = Squatter(("127.0.0.1", 8790), Answer)
except OSError as e:
    open(os.path.join(out, "bind-failed"), "w").write(str(e))
    sys.exit(0)
open(os.path.join(out, "listening"), "w").close()
server.serve_forever()
PY
squatter_pid=$!
deadline=$((SECONDS + 30))
until [ -e "$t/listening" ] || [ -e "$t/bind-failed" ]; do
  if [ $SECONDS -ge $deadline ]; then echo "the squatter did not start" >&2; exit 1; fi
  sleep 0.05
done
if [ -e "$t/bind-failed" ]; then
  echo "SKIP: port 8790 is held by a program that shares it with no one: $(cat "$t/bind-failed")"
  exit 77
fi

rc=0
QUORVANE_RUN_INNER=1 timeout 300 "$root/scripts/run" >"$t/run.out" 2>"$t/run.err" || rc=$?
cat "$t/run.out" "$t/run.err"
connections=0
if [ -e "$t/connections" ]; then connections=$(wc -l <"$t/connections"); fi
fail=0
if [ "$rc" = 0 ]; then echo "FAIL: run exited 0 with the port taken" >&2; fail=1; fi
if ! grep -q "could not listen on 127.0.0.1:8790" "$t/run.err"; then
  echo "FAIL: run did not say the port is taken" >&2; fail=1
fi
if [ "$connections" != 0 ]; then echo "FAIL: the squatter saw $connections connection(s)" >&2; fail=1; fi
[ $fail = 0 ] && echo "PASS: run stopped (exit $rc) and the squatter saw nothing"
exit $fail
