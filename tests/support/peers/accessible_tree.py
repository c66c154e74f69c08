'''Prints what a program shows, as its accessible objects tell it (AT-SPI).

    accessible_tree.py BUS_ADDRESS PID [WINDOW...]

Reads the objects of the program with process id PID on the bus (the
accessibility bus of accessibility_bus.py), one line per object, parents
before their children:

    depth <TAB> role <TAB> states <TAB> x <TAB> y <TAB> width <TAB> height <TAB> text <TAB> name

depth 0 is the application, 1 its windows. The states are AT-SPI's bits as
one hexadecimal number; x and y are screen coordinates; text is what a text
field holds (empty for other objects). With WINDOW names,
only the windows whose name begins with one of them are read. Objects that
are not on the screen are listed without their children. Exits with 2 when
the program has no accessible objects on the bus (yet).
'''

import sys

import dbus

ROOT = '/org/a11y/atspi/accessible/root'
ACCESSIBLE = 'org.a11y.atspi.Accessible'
SHOWING = 1 << 25


def application(bus, pid):
    daemon = bus.get_object('org.freedesktop.DBus', '/org/freedesktop/DBus')
    for name in daemon.ListNames(dbus_interface='org.freedesktop.DBus'):
        if not name.startswith(':'):
            continue
        try:
            if int(daemon.GetConnectionUnixProcessID(name, dbus_interface='org.freedesktop.DBus')) != pid:
                continue
            bus.get_object(name, ROOT, introspect=False).GetChildren(dbus_interface=ACCESSIBLE)
            return name
        except dbus.exceptions.DBusException:
            continue
    return None


def flat(text):
    return ' '.join(str(text).split())


def walk(bus, app, path, depth, windows, out):
    try:
        node = bus.get_object(app, path, introspect=False)
        name = node.Get(ACCESSIBLE, 'Name', dbus_interface='org.freedesktop.DBus.Properties')
        if depth == 1 and windows and not any(str(name).startswith(w) for w in windows):
            return
        role = node.GetRoleName(dbus_interface=ACCESSIBLE)
        low, high = node.GetState(dbus_interface=ACCESSIBLE)
        states = int(low) | (int(high) << 32)
        try:
            x, y, width, height = node.GetExtents(dbus.UInt32(0), dbus_interface='org.a11y.atspi.Component')
        except dbus.exceptions.DBusException:
            x = y = width = height = 0
        text = ''
        if role == 'text':
            text = node.GetText(0, -1, dbus_interface='org.a11y.atspi.Text')
        children = node.GetChildren(dbus_interface=ACCESSIBLE) if depth == 0 or states & SHOWING else []
    except dbus.exceptions.DBusException:
        return  # gone while it was read
    out.append('%d\t%s\t%x\t%d\t%d\t%d\t%d\t%s\t%s' %
               (depth, flat(role), states, x, y, width, height, flat(text), flat(name)))
    for _, child in children:
        walk(bus, app, child, depth + 1, windows, out)


def main():
    bus = dbus.bus.BusConnection(sys.argv[1])
    app = application(bus, int(sys.argv[2]))
    if app is None:
        return 2
    out = []
    walk(bus, app, ROOT, 0, sys.argv[3:], out)
    print('\n'.join(out))
    return 0


if __name__ == '__main__':
    sys.exit(main())
