#!/usr/bin/env bash
# Starts the built system on the sample libraries (or $KIVO_LIBRARIES): the
# library daemon, the library view server, the document server, the
# suggestion server and the front server, in that order,
# each counted as ready once its pid file appears. Ctrl-C stops them again.
# A system that runs already, or a port that another program holds, is
# reported before anything is started or rewritten.
set -euo pipefail
cd "$(dirname "$0")"
bin="${KIVO_BIN:-$PWD/build/bin}"
tmp="${KIVO_TMP:-${USERPROFILE:+$USERPROFILE/KIVO_TMP}}"
tmp="${tmp:-$HOME/KIVO_TMP}"
export KIVO_TMP="$tmp"
mkdir -p -m 0700 "$tmp"
libraries="${KIVO_LIBRARIES:-$bin/libraries}"
annotations="${KIVO_ANNOTATIONS:-$tmp/annotations}"

# The page servers and the front server read kivo.conf from the temp folder.
kivoconf="$tmp/kivo.conf"
[ -f "$kivoconf" ] || cp "$bin/kivo.conf" "$kivoconf"
# So does the instant search's vocabulary.
for vocabulary in instant_synonyms.txt instant_deprecated.txt; do
  [ -f "$tmp/$vocabulary" ] || [ ! -f "$bin/$vocabulary" ] || cp "$bin/$vocabulary" "$tmp/$vocabulary"
done

# The port of a "Key :port" or "Key host:port" line of kivo.conf.
conf_port() {
  awk -v key="${1,,}" 'tolower($1) == key { sub(/^.*:/, "", $2); print $2; exit }' "$kivoconf"
}
webport=$(conf_port httpdport); webport=${webport:-9032}
viewport=$(conf_port kivoport); viewport=${viewport:-9034}
servport=$(conf_port kivoservport); servport=${servport:-9035}
hintport=$(conf_port kivohintport); hintport=${hintport:-9036}
daemonport=$(conf_port vexadaemon); daemonport=${daemonport:-9239}

# The pid of a program whose pid file names a live process of that program.
running_pid() {
  local pid
  pid=$(cat "$tmp/$1.pid" 2>/dev/null) || return 1
  [[ $pid =~ ^[0-9]+$ ]] && [ "$(cat "/proc/$pid/comm" 2>/dev/null)" = "$1" ] && echo "$pid"
}
port_in_use() { (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }

for name in kivoweb kivohint kivoserv kivo kivovexa; do
  if pid=$(running_pid "$name"); then
    echo "Kivo is running already ($name has pid $pid): open http://localhost:$webport/kivo in a browser."
    echo "Nothing was started. Stop the running system first to start it again."
    exit 1
  fi
done
for entry in "HttpdPort $webport" "KivoPort $viewport" "KivoservPort $servport" "KivohintPort $hintport" "VexaDaemon $daemonport"; do
  set -- $entry
  if port_in_use "$2"; then
    echo "Port $2 is in use by another program (Kivo itself, started from another folder, or something else)."
    echo "Nothing was started. To use another port, change $1 in $kivoconf and start again."
    exit 1
  fi
done

mkdir -p -m 0700 "$annotations"
# The daemon gets a configuration of its own that names the library folder
# and listens where kivo.conf's VexaDaemon looks for it.
conf="$tmp/vexadaemon.conf"
sed -e "s|^LibraryPath .*|LibraryPath \"$libraries\"|" \
    -e "s|^ServerComment .*|ServerComment \"#Libraries in $libraries\"|" \
    -e "s|^WellKnownPort .*|WellKnownPort $daemonport|" \
    -e "s|^# *AnnotationDb .*|AnnotationDb \"$annotations\"|" \
    "$bin/vexadaemon.conf" > "$conf.tmp"
grep -q '^AnnotationDb' "$conf.tmp" || echo "AnnotationDb \"$annotations\"" >> "$conf.tmp"
mv "$conf.tmp" "$conf"

pids=()
stop_all() {
  trap - INT TERM EXIT
  for ((i=${#pids[@]}-1; i>=0; i--)); do kill -TERM "${pids[i]}" 2>/dev/null || true; done
  for p in "${pids[@]}"; do wait "$p" 2>/dev/null || true; done
  echo "Stopped."
}
trap stop_all INT TERM EXIT

# What a program wrote to its output and log since its start.
show_reason() {  # show_reason NAME OUTPUT_SIZE LOG_SIZE
  echo "Its last messages (all logs are in $tmp):"
  { tail -c +"$(($2 + 1))" "$tmp/$1.out" 2>/dev/null
    tail -c +"$(($3 + 1))" "$tmp/$1.log" 2>/dev/null; } | tail -n 12 | sed 's/^/  /'
}

start() {  # start NAME WAIT_SECONDS ARGS...
  local name=$1 secs=$2; shift 2
  local out_size log_size
  out_size=$(stat -c %s "$tmp/$name.out" 2>/dev/null || echo 0)
  log_size=$(stat -c %s "$tmp/$name.log" 2>/dev/null || echo 0)
  rm -f "$tmp/$name.pid"  # stale: no live process holds it (checked above)
  "$bin/$name" "$@" >>"$tmp/$name.out" 2>&1 &
  pids+=($!)
  for ((n=0; n<secs*10; n++)); do
    [ -f "$tmp/$name.pid" ] && return 0
    if ! kill -0 "${pids[-1]}" 2>/dev/null; then
      echo "$name failed to start."
      show_reason "$name" "$out_size" "$log_size"
      exit 1
    fi
    sleep 0.1
  done
  echo "$name did not become ready in $secs s."
  show_reason "$name" "$out_size" "$log_size"
  exit 1
}

start kivovexa 60 -d -c "$conf"
start kivo 10
start kivoserv 10
start kivohint 10
start kivoweb 10
echo "Kivo is running. Open http://localhost:$webport/kivo in a browser. Ctrl-C stops it."
wait -n "${pids[@]}" || true
