#!/usr/bin/env bash
# Starts the built system on the sample libraries (or $KIVO_LIBRARIES): the
# library daemon, the document server, the suggestion server and the front
# server, in that order,
# each counted as ready once its pid file appears. Ctrl-C stops them again.
set -euo pipefail
cd "$(dirname "$0")"
bin="$PWD/build/bin"
tmp="${KIVO_TMP:-${USERPROFILE:+$USERPROFILE/KIVO_TMP}}"
tmp="${tmp:-$HOME/KIVO_TMP}"
export KIVO_TMP="$tmp"
mkdir -p -m 0700 "$tmp"
libraries="${KIVO_LIBRARIES:-$bin/libraries}"
annotations="${KIVO_ANNOTATIONS:-$tmp/annotations}"
mkdir -p -m 0700 "$annotations"

# The page servers and the front server read kivo.conf from the temp folder.
[ -f "$tmp/kivo.conf" ] || cp "$bin/kivo.conf" "$tmp/kivo.conf"
# The daemon gets a configuration of its own that names the library folder.
conf="$tmp/vexadaemon.conf"
sed -e "s|^LibraryPath .*|LibraryPath \"$libraries\"|" \
    -e "s|^ServerComment .*|ServerComment \"#Libraries in $libraries\"|" \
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

start() {  # start NAME WAIT_SECONDS ARGS...
  local name=$1 secs=$2; shift 2
  rm -f "$tmp/$name.pid"
  "$bin/$name" "$@" >>"$tmp/$name.out" 2>&1 &
  pids+=($!)
  for ((n=0; n<secs*10; n++)); do
    [ -f "$tmp/$name.pid" ] && return 0
    kill -0 "${pids[-1]}" 2>/dev/null || { echo "$name failed to start; see $tmp"; exit 1; }
    sleep 0.1
  done
  echo "$name did not become ready in $secs s; see $tmp"; exit 1
}

start kivovexa 60 -d -c "$conf"
start kivoserv 10
start kivohint 10
start kivoweb 10
port=$(awk 'tolower($1)=="httpdport" {sub(/^.*:/,"",$2); print $2}' "$tmp/kivo.conf")
# Until the library view server runs, the document server's page of the
# sample documentation set lists the libraries.
echo "Kivo is running. Open http://localhost:${port:-9032}/kivoserv?DB=docset.kvo&FN=index.html in a browser. Ctrl-C stops it."
wait -n "${pids[@]}" || true
