# Shared helpers of scripts/test and scripts/run. Sourced, not run.

tq_descendants() { # prints every descendant pid of $1, children first
  local child
  for child in $(ps -o pid= --ppid "$1" 2>/dev/null); do
    tq_descendants "$child"
    echo "$child"
  done
}

TQ_OWN_BUS_PID=""

tq_stop_all() { # ends every process this script started, then the display and its bus
  local pids
  pids=$(tq_descendants $$)
  if [[ -n "$pids" ]]; then
    kill -TERM $pids 2>/dev/null || true
    sleep 0.3
    kill -KILL $pids 2>/dev/null || true
  fi
  # dbus-launch's daemon leaves this script's tree when it forks.
  if [[ -n "$TQ_OWN_BUS_PID" ]]; then
    kill -TERM "$TQ_OWN_BUS_PID" 2>/dev/null || true
  fi
}
trap tq_stop_all EXIT
trap 'exit 130' INT TERM

# Starts Xvfb (and a session bus) when there is no display. Exports DISPLAY.
tq_start_display() {
  if [[ -n "${DISPLAY:-}" ]]; then
    return 0
  fi
  local n
  for n in $(seq 90 140); do
    [[ -e /tmp/.X11-unix/X$n || -e /tmp/.X$n-lock ]] && continue
    Xvfb ":$n" -screen 0 1920x1080x24 -nolisten tcp >/dev/null 2>&1 &
    local pid=$! i
    for i in $(seq 1 50); do
      # Another run may have taken the same display a moment earlier: then
      # its server holds the lock and ours has gone, so try the next one.
      kill -0 "$pid" 2>/dev/null || continue 2
      if [[ -e /tmp/.X11-unix/X$n && "$(tr -d ' \n' < "/tmp/.X$n-lock" 2>/dev/null)" == "$pid" ]]; then
        export DISPLAY=":$n"
        echo "No DISPLAY: started Xvfb on $DISPLAY"
        if [[ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ]] && command -v dbus-launch >/dev/null; then
          eval "$(dbus-launch --sh-syntax)"
          export DBUS_SESSION_BUS_ADDRESS
          TQ_OWN_BUS_PID=${DBUS_SESSION_BUS_PID:-}
        fi
        return 0
      fi
      sleep 0.1
    done
    kill -TERM "$pid" 2>/dev/null || true
  done
  echo "could not start Xvfb" >&2
  return 1
}

# tq_build_native <build dir> [cmake args] [-- <targets>]: configure, then build
# (everything, or the targets named after "--").
tq_build_native() {
  local dir=$1; shift
  local args=() targets=()
  while (($#)); do
    if [[ $1 == -- ]]; then shift; targets=("$@"); break; fi
    args+=("$1"); shift
  done
  cmake -S "$root" -B "$root/$dir" -G Ninja "${args[@]}" >/dev/null || return 1
  if ((${#targets[@]})); then
    cmake --build "$root/$dir" --parallel "$(nproc)" --target "${targets[@]}"
  else
    cmake --build "$root/$dir" --parallel "$(nproc)"
  fi
}

# tq_reserve_fixed_ports: adds the development server's and the engine's fixed
# ports to the kernel's reserved ports (where this user may), so that no
# outgoing connection of the test run is given one of them as its local port
# and a server that starts a moment later finds it taken. Best effort: the
# entries already there stay, and nothing happens where the list is read-only.
tq_reserve_fixed_ports() {
  local file=/proc/sys/net/ipv4/ip_local_reserved_ports current
  [[ -w $file ]] || return 0
  current=$(<"$file") || return 0
  local wanted=() port
  for port in 1420 38420; do
    [[ ",$current," == *",$port,"* ]] || wanted+=("$port")
  done
  ((${#wanted[@]})) || return 0
  local joined
  joined=$(IFS=,; echo "${wanted[*]}")
  { echo "${current:+$current,}$joined" > "$file"; } 2>/dev/null || true
}

