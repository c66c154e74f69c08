#!/bin/sh
# Runs a test program on a private X server with a window manager, openbox:
# windows, popups, the focus and the clicks of xdotool (XTEST) go through
# the X server and the window manager as on a desktop, which the offscreen
# platform does not do. The desktop's name is cleared so that Qt takes its
# generic theme.
unset XDG_CURRENT_DESKTOP DESKTOP_SESSION KDE_FULL_SESSION GNOME_DESKTOP_SESSION_ID
export QT_QPA_PLATFORM=xcb
if [ -z "$CORVANE_UNDER_OPENBOX" ]; then
  export CORVANE_UNDER_OPENBOX=1
  # Qt is built without frame pointers: LeakSanitizer needs the slow
  # unwinder to see the Qt frames its suppressions name.
  export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}fast_unwind_on_malloc=0"
  exec xvfb-run -a -s "-screen 0 1280x1024x24" "$0" "$@"
fi
# On the X server: openbox first, the program once openbox manages the
# screen (it runs its start-up command then), openbox stopped afterwards.
ready=$(mktemp -u "${TMPDIR:-/tmp}/corvane-openbox.XXXXXX")
openbox --config-file /etc/xdg/openbox/rc.xml --startup "touch $ready" >/dev/null 2>&1 &
wm=$!
tries=0
while [ ! -e "$ready" ] && [ "$tries" -lt 300 ]; do
  sleep 0.1
  tries=$((tries + 1))
done
rm -f "$ready"
"$@"
status=$?
kill "$wm" 2>/dev/null
wait "$wm" 2>/dev/null
exit $status
