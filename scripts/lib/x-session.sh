# shellcheck shell=bash
# A virtual X server (Xvfb) with a small window manager (openbox) on a display of their own, for
# the scripts that show the program's windows on a real X server, frames and title bars included
# (scripts/screenshots, scripts/xwindow-test). Source it, then:
#
#   start_x_session FOLDER  starts both, with their logs in FOLDER (xvfb.log, openbox.log), and
#                           exports DISPLAY; fails, saying which did not come up
#   stop_x_session          stops them; safe to call when they did not start, and from a trap
#   wait_until COMMAND...   polls a command for up to 20 seconds (longer under the sanitizers,
#                           which start the program slowly)

x_session_pids=()

wait_until() {
  for _ in $(seq 200); do "$@" >/dev/null 2>&1 && return 0; sleep 0.1; done
  return 1
}

x_session_has_window_manager() {
  xprop -root _NET_SUPPORTING_WM_CHECK | grep -q 'window id'
}

start_x_session() {
  local folder=$1
  # The X server picks a free display and writes its number to fd 3. -noreset keeps it from
  # restarting when its last client leaves, which would refuse the next one for a moment.
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset 3>"$folder/display" \
    2>"$folder/xvfb.log" &
  x_session_pids+=($!)
  wait_until grep -q '^[0-9][0-9]*$' "$folder/display" ||
    { echo "the X server did not start" >&2; return 1; }
  DISPLAY=":$(cat "$folder/display")"
  export DISPLAY
  wait_until xprop -root || { echo "the X server takes no connection" >&2; return 1; }
  openbox --sm-disable >"$folder/openbox.log" 2>&1 &
  x_session_pids+=($!)
  wait_until x_session_has_window_manager ||
    { echo "the window manager did not start" >&2; return 1; }
}

stop_x_session() {
  local pid
  for pid in "${x_session_pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${x_session_pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  x_session_pids=()
}
