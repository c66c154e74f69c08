#!/bin/sh
# Installs a built tree into a temporary prefix with `cmake --install` and
# runs the service from there, with nothing of the build tree: every program,
# library and file an install needs was built and is installed.
#   install_test.sh CMAKE BUILD-DIR
set -eu
cmake=$1
build=$2
prefix=$(mktemp -d "${TMPDIR:-/tmp}/corvane-install.XXXXXX")
pid=
cleanup() {
  if [ -n "$pid" ]; then kill -KILL "$pid" 2>/dev/null || true; fi
  rm -rf "$prefix"
}
trap cleanup EXIT
fail() {
  echo "FAILED: $*" >&2
  exit 1
}

"$cmake" --install "$build" --prefix "$prefix" >"$prefix/install.log" 2>&1 ||
  { cat "$prefix/install.log" >&2; fail "cmake --install"; }

for file in bin/wardel bin/corvane-reg bin/corvane-regsvr lib/corvane/corvane-runas \
            lib/corvane/libcorvane_advapi.so lib/corvane/libmarlock.so lib/corvane/quenby.so \
            etc/pam.d/corvane lib/sysusers.d/corvane.conf lib/sysctl.d/60-corvane-ping.conf \
            lib/sysctl.d/60-corvane-checks.conf \
            share/corvane/systemd/wardel.conf share/corvane/xslt/main.css; do
  [ -f "$prefix/$file" ] || fail "$file is not installed"
done
grep -q '^g corvane ' "$prefix/lib/sysusers.d/corvane.conf" || fail "sysusers.d makes no group corvane"

# The monitor in the desktop's menus: its entry names an installed program and
# an icon the hicolor theme holds at every size.
entry="$prefix/share/applications/corvane.desktop"
[ -f "$entry" ] || fail "share/applications/corvane.desktop is not installed"
desktop-file-validate "$entry" || fail "the installed desktop entry is not valid"
program=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$entry")
[ -x "$prefix/bin/$program" ] || fail "the desktop entry runs $program, which is not in bin"
icon=$(sed -n 's/^Icon=//p' "$entry")
[ -f "$prefix/share/icons/hicolor/scalable/apps/$icon.svg" ] || fail "no scalable icon $icon"
for size in 16 22 24 32 48 64 128 256; do
  png="$prefix/share/icons/hicolor/${size}x${size}/apps/$icon.png"
  [ -f "$png" ] || fail "no ${size}x${size} icon $icon"
  case "$(file -b "$png")" in
    "PNG image data, $size x $size,"*) ;;
    *) fail "$png is not a $size x $size picture: $(file -b "$png")" ;;
  esac
done

# Every library is found in the prefix, none in the build tree.
unset LD_LIBRARY_PATH
for elf in "$prefix"/bin/* "$prefix"/lib/corvane/*.so; do
  libs=$(ldd "$elf") || fail "ldd $elf"
  if echo "$libs" | grep -q 'not found'; then fail "$elf: $(echo "$libs" | grep 'not found')"; fi
  if echo "$libs" | grep -qF "$build"; then fail "$elf loads from the build tree"; fi
done

version=$("$prefix/bin/wardel" --version) || fail "wardel --version"
case "$version" in "wardel (Corvane) "*) ;; *) fail "wardel --version printed: $version" ;; esac

# The installed service on the example: loaded, exported with the installed
# style sheets (no CORVANE_DATA_DIR), stopped by SIGTERM with status 0.
unset CORVANE_DATA_DIR
export CORVANE_MACHINE_HIVE="$prefix/machine.db" CORVANE_USER_HIVE="$prefix/user.db"
"$prefix/bin/wardel" --make-example "$prefix/example.kvd" 9 || fail "wardel --make-example"
"$prefix/bin/corvane-reg" import - <<REG || fail "corvane-reg import"
Windows Registry Editor Version 5.00

[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\Corvane\\Parameters\\Program]
"Startup File Name"="$prefix/example.kvd"

[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\Corvane\\Parameters\\Export]
"HTML Enabled"=dword:00000001
"HTML Directory"="$prefix/site"

[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\Corvane\\Parameters\\Log]
"File log directory"="$prefix/log"
"File base"="wardel"
"Rotate"=dword:00000000
REG
"$prefix/bin/wardel" >"$prefix/wardel.out" 2>&1 &
pid=$!
# Waits up to 120 s for the export's last page.
i=0
until [ -f "$prefix/site/log.htm" ]; do
  kill -0 "$pid" 2>/dev/null || { cat "$prefix/wardel.out" >&2; fail "the installed service ended"; }
  i=$((i + 1))
  [ "$i" -le 1200 ] || fail "no site after 120 s"
  sleep 0.1
done
grep -q 'main.css' "$prefix/site/index.htm" || fail "the site has no style sheet"
[ -f "$prefix/site/main.css" ] || fail "the installed style sheet was not copied"
kill -TERM "$pid"
status=0
wait "$pid" || status=$?
pid=
[ "$status" -eq 0 ] || { cat "$prefix/wardel.out" >&2; fail "wardel stopped with status $status"; }
grep -q "File $prefix/example.kvd loaded." "$prefix/log/wardel.log" || fail "the log tells no load"
echo "installed and ran from $prefix"
