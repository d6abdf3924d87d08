# The largest INVOICES conversion drawn on a real terminal (a tmux pane of
# 80x25) against the same conversion with output redirected to a file.
# Target: the terminal run within 2x of the redirected one.
# Usage: bash bench/terminal.sh KESTRAND_BINARY SOURCE_DIR [RUNS]
runs=${3:-3}
command -v tmux >/dev/null || { echo "tmux is not installed"; exit 1; }
. "$(dirname "$0")/largest-export.inc"
sock="kestrand-bench-$$"
# A killed server leaves its socket file behind: remove it at the end too.
sock_path="${TMUX_TMPDIR:-/tmp}/tmux-$(id -u)/$sock"
trap 'tmux -L "$sock" kill-server >/dev/null 2>&1 || true; rm -f "$sock_path"; rm -rf "$work"' EXIT
printf '3\033' > "$work/keys"

# One timed run; $1 is "file" or "tmux". Prints the wall time in seconds.
run_once() {
  cp "$work/template/INVOICES.DBF" "$work/INVOICES.DBF"
  rm -f "$work/time"
  if [ "$1" = file ]; then
    (cd "$work" && /usr/bin/time -f %e -o time "$bin" < keys > log)
  else
    tmux -L "$sock" -f /dev/null new-session -d -x 80 -y 25 \
      "cd '$work' && /usr/bin/time -f %e -o time.part '$bin' < keys; mv time.part time; exec sleep 600"
    local deadline=$((SECONDS + 120))
    until [ -s "$work/time" ] || [ $SECONDS -ge $deadline ]; do sleep 0.05; done
    tmux -L "$sock" capture-pane -p -t 0 | grep -q "INVOICES FILE CONVERTED" || echo "no completion message on the pane" >&2
    tmux -L "$sock" kill-server
  fi
  cat "$work/time"
}

best() { sort -n | head -1; }
file_time=$(for _ in $(seq "$runs"); do run_once file; done | best)
tmux_time=$(for _ in $(seq "$runs"); do run_once tmux; done | best)
echo "redirected to a file  ${file_time} s (best of $runs)"
echo "tmux pane 80x25       ${tmux_time} s (best of $runs)"
awk -v a="$tmux_time" -v b="$file_time" 'BEGIN { printf "ratio                 %.2f x   target <= 2.00 x\n", a / b }'
