#!/usr/bin/env bash
# Opens FILE in Kate under Xvfb with the LSP Client set up as README.md says
# (recaser found on PATH), formats it with the Format action (Ctrl+T, F)
# and saves it (Ctrl+S), as a user would:
#   PATH=build:$PATH tests/lsp/kate_format.sh FILE
# The messages between Kate and the server are logged beside a copy of the
# server on PATH, so that each key is sent only once Kate can act on it.
# Exit code 0 when the file was formatted and saved.
set -euo pipefail
file=$(realpath "$1")
recaser=$(command -v recaser) || { echo "kate_format.sh: recaser is not on PATH" >&2; exit 1; }

state=$(mktemp -d)
xvfb_pid=
kate_pid=
cleanup() {
  # Kate runs in a process group of its own, with its session bus.
  if [ -n "$kate_pid" ]; then
    kill -- "-$kate_pid" 2>/dev/null || true
    for _ in $(seq 50); do
      kill -0 -- "-$kate_pid" 2>/dev/null || break
      sleep 0.1
    done
    kill -9 -- "-$kate_pid" 2>/dev/null || true
  fi
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$state"
}
trap cleanup EXIT
fail() {
  echo "kate_format.sh: $*" >&2
  exit 1
}

# Kate's settings and state in a home of their own: the plugin on, the
# user server settings of README.md, and the server's command line allowed
# (Kate asks before it starts a command line from the user's settings).
export HOME=$state/home XDG_CONFIG_HOME=$state/home/.config XDG_DATA_HOME=$state/home/.local/share
export XDG_CACHE_HOME=$state/home/.cache XDG_RUNTIME_DIR=$state/run
mkdir -p "$XDG_CONFIG_HOME/kate/lspclient" "$XDG_RUNTIME_DIR" "$state/bin"
chmod 700 "$XDG_RUNTIME_DIR"
cat >"$XDG_CONFIG_HOME/kate/lspclient/settings.json" <<'EOF'
{
  "servers": {
    "pascal": {
      "command": ["recaser", "--lsp"],
      "highlightingModeRegex": "^Pascal$"
    }
  }
}
EOF
cat >"$XDG_CONFIG_HOME/katerc" <<EOF
[Kate Plugins]
lspclientplugin=true

[lspclient]
AllowedServerCommandLines=$state/bin/recaser --lsp
EOF
# The server as Kate starts it, with what passes each way logged.
cat >"$state/bin/recaser" <<EOF
#!/usr/bin/env bash
tee -a "$state/to-server.log" | "$recaser" "\$@" | tee -a "$state/from-server.log"
EOF
chmod +x "$state/bin/recaser"
export PATH=$state/bin:$PATH

# The first free display from :90 on.
display=90
while [ -e "/tmp/.X11-unix/X$display" ] || [ -e "/tmp/.X$display-lock" ]; do display=$((display + 1)); done
Xvfb ":$display" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
export DISPLAY=:$display

# Waits up to 30 s (WAIT_TENTHS tenths of a second) for `test` to succeed.
wait_for() {
  local what=$1
  shift
  for _ in $(seq "${WAIT_TENTHS:-300}"); do
    if "$@"; then return 0; fi
    sleep 0.1
  done
  fail "no $what"
}
logged() { grep -q "$1" "$state/$2" 2>/dev/null; }

wait_for "display" xdotool getdisplaygeometry
setsid dbus-run-session -- kate -n "$file" >"$state/kate.log" 2>&1 &
kate_pid=$!
window=
find_window() { window=$(xdotool search --onlyvisible --class kate 2>/dev/null | head -1) && [ -n "$window" ]; }
# Kate's first start on a busy machine (the sanitizer stage runs tests side
# by side) can take longer than 30 s.
WAIT_TENTHS=900 wait_for "Kate window" find_window
wait_for "document opened in the server" logged textDocument/didOpen to-server.log
xdotool windowfocus --sync "$window"
before=$(cksum <"$file")
xdotool key --window "$window" ctrl+t
sleep 0.3
xdotool key --window "$window" f
wait_for "formatting request" logged textDocument/formatting to-server.log
wait_for "formatting answer" logged '"newText"' from-server.log
sleep 0.5
xdotool key --window "$window" ctrl+s
changed() { [ "$(cksum <"$file")" != "$before" ]; }
wait_for "saved file" changed
sleep 0.5
exit 0
