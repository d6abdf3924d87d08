# Helpers for running kestrand inside a tmux pane of 80x25 and reading the
# screen back. Sourced by the terminal tests, which get the built program and
# the source directory as arguments; each test works in its own directory
# $dir, and records failures of `check` in $fail.
set -u
bin=$1
src=$2

command -v tmux >/dev/null 2>&1 || { echo "tmux is not installed: skipping"; exit 77; }

# Every pane gets a server of its own on a fresh socket: a server being killed
# can still hold its socket for a moment, and a new session started on that
# socket then dies with it ("server exited unexpectedly").
# A killed server leaves its socket file behind, so cleanup removes it too.
TMUX_SOCKET=
TMUX_SOCKET_PATH=
panes_started=0
tmx() { tmux -L "$TMUX_SOCKET" -f /dev/null "$@"; }
cleanup_tmux() {
  [ -z "$TMUX_SOCKET" ] || tmx kill-server >/dev/null 2>&1 || true
  [ -z "$TMUX_SOCKET_PATH" ] || rm -f "$TMUX_SOCKET_PATH"
  TMUX_SOCKET_PATH=
}

# start_pane DIR BINARY [ROWS COLUMNS]: runs BINARY in DIR in a fresh pane; when
# it ends its exit code goes to DIR/.status and the pane stays as it was.
# KESTRAND_TEST_TERM, when set, is the TERM the program gets instead of the
# pane's own (xterm, screen-256color, linux: the strings it writes are then
# that entry's).
start_pane() {
  local dir=$1 bin=$2 rows=${3:-25} cols=${4:-80}
  local term=""
  [ -z "${KESTRAND_TEST_TERM:-}" ] || term="export TERM='$KESTRAND_TEST_TERM' && "
  cleanup_tmux
  panes_started=$((panes_started + 1))
  TMUX_SOCKET="kestrand-test-$$-$panes_started-$RANDOM"
  tmx new-session -d -s k -x "$cols" -y "$rows" \
    "cd '$dir' && $term'$bin'; echo \$? > '$dir/.status'; exec sleep 600"
  TMUX_SOCKET_PATH=$(tmx display -p '#{socket_path}')
  tmx set-option -t k status off >/dev/null
  tmx resize-window -t k -x "$cols" -y "$rows" >/dev/null 2>&1 || true
}

# The pane's rows, one line each (trailing blanks trimmed by tmux).
screen_text() { tmx capture-pane -p -t k; }
# Row N of the pane (1-based).
screen_row() { screen_text | sed -n "${1}p"; }
cursor_visible() { tmx display -p -t k '#{cursor_flag}'; }
cursor_place() { tmx display -p -t k '#{cursor_y},#{cursor_x}'; }
# Lines the pane has scrolled into its scrollback.
history_size() { tmx display -p -t k '#{history_size}'; }
# 1 once the program rang the bell (the session is never attached).
bell_rung() { tmx display -p -t k '#{window_bell_flag}'; }
# write_to_pane BYTES: writes to the pane's terminal behind the program's
# back, as another program would (printf format).
write_to_pane() { printf "$1" > "$(tmx display -p -t k '#{pane_tty}')"; }

# wait_for DESCRIPTION COMMAND...: polls COMMAND until it succeeds, for at most
# 20 seconds.
wait_for() {
  local what=$1; shift
  local deadline=$((SECONDS + 20))
  until "$@"; do
    if [ $SECONDS -ge $deadline ]; then
      echo "FAIL: timed out waiting for: $what"
      echo "--- screen:"; screen_text
      return 1
    fi
    sleep 0.05
  done
}

row_is() { [ "$(screen_row "$1")" = "$2" ]; }
ended() { [ -s "$1/.status" ]; }
# start_from_shell DIR: the program started from an interactive bash in a
# fresh pane, in DIR; $pid is its process then. (A stop signal stops it as a
# job of that shell.)
start_from_shell() {
  printf '#!/bin/sh\nexec bash --norc --noprofile -i\n' > "$1/shell"
  chmod +x "$1/shell"
  rm -f "$1/shell.pid"
  start_pane "$1" "$1/shell"
  wait_for "the shell's prompt" eval 'screen_text | grep -q .' || return 1
  tmx send-keys -t k "cd '$1' && echo \$\$ > shell.pid && '$bin'" Enter
  wait_for "menu" row_is 12 "3 > CONVERT INVOICES FILE" || return 1
  pid=$(ps -o pid= --ppid "$(cat "$1/shell.pid")" | tr -d ' ')
  [ -n "$pid" ]
}
# key_until_ended DIR: the run in DIR has ended, or a key is typed for the
# prompt that waits for one (used with wait_for).
key_until_ended() { ended "$1" || { tmx send-keys -t k x; sleep 0.1; false; }; }

dir=$(mktemp -d)
trap 'cleanup_tmux; rm -rf "$dir"' EXIT
fail=0
# check COMMAND...: a failed check is reported with the screen and fails the test.
check() { if ! "$@"; then echo "FAIL: $*"; echo "--- screen:"; screen_text; fail=1; fi; }
