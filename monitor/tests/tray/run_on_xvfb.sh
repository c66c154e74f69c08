#!/bin/sh
# Runs a test program on a private X server: the notification area is an
# X11 (xcb) matter, which the offscreen platform does not have. The
# desktop's name is cleared so that Qt takes its generic theme, which looks
# for the tray watcher on the session bus the test starts.
unset XDG_CURRENT_DESKTOP DESKTOP_SESSION KDE_FULL_SESSION GNOME_DESKTOP_SESSION_ID
export QT_QPA_PLATFORM=xcb
# Qt is built without frame pointers: LeakSanitizer needs the slow unwinder
# to see the Qt frames its suppressions name.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}fast_unwind_on_malloc=0"
exec xvfb-run -a -s "-screen 0 1280x1024x24" "$@"
