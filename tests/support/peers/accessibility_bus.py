'''Test double of the desktop's accessibility bus launcher for python3-dbusmock.

Accessibility is on (org.a11y.Status: IsEnabled and ScreenReaderEnabled), and
GetAddress names the session bus itself as the accessibility bus: the
programs' accessible objects are then read on the test's one private bus
(accessible_tree.py beside this file).
'''

import os

import dbus

BUS_NAME = 'org.a11y.Bus'
MAIN_OBJ = '/org/a11y/bus'
MAIN_IFACE = 'org.a11y.Bus'
SYSTEM_BUS = False


def load(mock, parameters):
    address = os.environ['DBUS_SESSION_BUS_ADDRESS']
    mock.AddMethods(MAIN_IFACE, [('GetAddress', '', 's', 'ret = %r' % address)])
    mock.AddProperties('org.a11y.Status', dbus.Dictionary({
        'IsEnabled': dbus.Boolean(True),
        'ScreenReaderEnabled': dbus.Boolean(True),
    }, signature='sv'))
