#!/usr/bin/env bash
# The demonstration: the program's window as a page in any browser, with made-up data and no
# program behind it. Builds the page when ui/dist/ is missing or older than its sources (installing
# the page's packages first when needed) and serves ui/dist/ on 127.0.0.1, printing the address.
#   bash scripts/demo.sh [port]     (8080 when none is given; 0 takes any free port)
set -euo pipefail
ui="$(cd "$(dirname "$0")/../ui" && pwd)"
port="${1:-8080}"
if [[ ! "$port" =~ ^[0-9]+$ ]] || ((port > 65535)); then
  echo "demo: el puerto debe ser un número entre 0 y 65535, no «$port»." >&2
  exit 2
fi
if ! command -v node >/dev/null 2>&1 || ! command -v npm >/dev/null 2>&1; then
  echo "demo: se necesita Node.js 20.19 o más nuevo, con npm, para construir la página (ui/)." >&2
  exit 1
fi

cd "$ui"
if [[ ! -d node_modules || package-lock.json -nt node_modules ]]; then
  echo "demo: instalando los paquetes de la página…"
  npm ci --no-audit --no-fund --loglevel=error
  touch node_modules
fi
built=dist/index.html
if [[ ! -f "$built" ]] || [[ -n "$(find src public index.html vite.config.js package.json package-lock.json -newer "$built" -print -quit)" ]]; then
  echo "demo: construyendo la página…"
  npm run build --silent >/dev/null
fi

# Only this computer can reach it; the page asks nothing of anyone but this server.
exec python3 - "$ui/dist" "$port" <<'PY'
import functools
import http.server
import sys



class Page(http.server.SimpleHTTPRequestHandler):
    # Module scripts need a script type whatever the system's table says; folders are not listed.
    extensions_map = {**http.server.SimpleHTTPRequestHandler.extensions_map, ".js": "text/javascript"}

    def list_directory(self, path):
        self.send_error(404)


root, port = sys.argv[1], int(sys.argv[2])
handler = functools.partial(Page, directory=root)
try:
    server = http.server.ThreadingHTTPServer(("127.0.0.1", port), handler)
except OSError as error:
    sys.exit(f"demo: no se pudo escuchar en 127.0.0.1:{port}: {error.strerror}. Prueba con otro puerto.")
with server:
    print(f"Maqueta de Mercavo Connector en http://127.0.0.1:{server.server_address[1]}/ (Ctrl+C para terminar)", flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass
PY
