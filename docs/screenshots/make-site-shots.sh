#!/usr/bin/env bash
# Takes the pictures of the exported status site (README.md beside this file)
# with headless chromium. Run by the build target screenshots:
#   make-site-shots.sh DEMO_SITE WARDEL CORVANE_REG OUT_DIR
# DEMO_SITE writes the sample network's site and report; WARDEL is then run
# on the example data file as ./run runs it, for the service-* pictures. The
# data file is copied to a long path first, so that the log shows one wrapped.
set -euo pipefail
demo=$1
wardel=$2
reg=$3
out=$4
top=$(cd "$(dirname "$0")/../.." && pwd)
chromium=${CHROMIUM:-/usr/bin/chromium}
[ -x "$chromium" ] || { echo "make-site-shots: $chromium is missing (scripts/install-deps)" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/corvane-shots.XXXXXX")
pid=
cleanup() {
  if [ -n "$pid" ]; then kill -KILL "$pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$out"
export CORVANE_DATA_DIR="$top/share"

# shot <png> <width,height> <page>, each with a fresh, empty profile.
shot() {
  rm -rf "$work/profile" && mkdir "$work/profile"
  "$chromium" --headless --no-sandbox --disable-gpu --disable-quic --no-first-run \
    --disable-background-networking --disable-component-update --disable-sync --hide-scrollbars \
    --user-data-dir="$work/profile" --screenshot="$out/$1" --window-size="$2" "file://$3" 2>/dev/null
  [ -s "$out/$1" ] || { echo "make-site-shots: chromium wrote no $1" >&2; exit 1; }
  echo "make-site-shots: $out/$1"
}

# The sample network: item 5 is the failing check.
"$demo" "$work/demo/site" "$work/demo/report"
shot index.png 1280,1500 "$work/demo/site/index.htm"
shot check.png 1280,1250 "$work/demo/site/item5.htm"
shot group.png 1280,700 "$work/demo/site/item1.htm"
shot log.png 1280,600 "$work/demo/site/log.htm"
shot report.png 1280,1250 "$work/demo/report/report.htm"
shot report-check.png 1280,800 "$work/demo/report/report_item5.htm"
shot index-phone.png 390,1400 "$work/demo/site/index.htm"
shot check-phone.png 390,1400 "$work/demo/site/item5.htm"

# The service's own site; item 3 is the port check that fails.
data="$work/srv/corvane/monitoring/headoffice/corvane_example.kvd"
site="$work/srv/corvane/site"
mkdir -p "$(dirname "$data")" "$site"
cp "$top/examples/corvane-example.kvd" "$data"
export CORVANE_MACHINE_HIVE="$work/machine.db" CORVANE_USER_HIVE="$work/user.db"
"$reg" import - <<REG
Windows Registry Editor Version 5.00

[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\Corvane\\Parameters\\Program]
"Startup File Name"="$data"

[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\Corvane\\Parameters\\Export]
"HTML Enabled"=dword:00000001
"HTML Directory"="$site"
"HTML Period Type"=dword:00000000
"HTML Period"=dword:00000001
"HTML Auto Reload Enabled"=dword:00000001
"HTML Auto Reload"=dword:0000001e

[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\Corvane\\Parameters\\Log]
"File log directory"="$work/log"
"File base"="wardel"
REG
"$wardel" >"$work/wardel.out" 2>&1 &
pid=$!
# The first export comes at once, before the checks have run; the next one,
# a minute later, shows every check checked: times.js, which carries the
# statuses, counts none of the top group's (1) checks "not checked".
echo "make-site-shots: waiting for the service's second export (about a minute)"
i=0
until grep -q '^1:\[[0-9]*,[0-9]*,[0-9]*,0\]' "$site/times.js" 2>/dev/null; do
  kill -0 "$pid" 2>/dev/null || { cat "$work/wardel.out" >&2; echo "make-site-shots: wardel ended" >&2; exit 1; }
  i=$((i + 1))
  [ "$i" -le 1800 ] || { echo "make-site-shots: no site with every check checked after 180 s" >&2; exit 1; }
  sleep 0.1
done
shot service-site.png 1100,700 "$site/index.htm"
shot service-check.png 1280,1000 "$site/item3.htm"
shot service-log-phone.png 390,700 "$site/log.htm"
kill -TERM "$pid"
wait "$pid" || { cat "$work/wardel.out" >&2; echo "make-site-shots: wardel failed to stop" >&2; exit 1; }
pid=
shot service-stopped.png 1100,600 "$site/index.htm"
