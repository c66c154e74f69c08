'''Test double of systemd's manager for python3-dbusmock.

Units carry the properties the service layer reads (Unit: Id, Description,
LoadState, ActiveState, SubState, FreezerState, Job; Service: Result,
ExecMainStatus). The manager answers LoadUnit, GetUnit, StartUnit, StopUnit,
FreezeUnit, ThawUnit, ListUnitsByPatterns, ListUnitFilesByPatterns, Reload,
EnableUnitFiles and DisableUnitFiles. Reload reads the "*.service" files of
the folder given as the parameter "unit_dir", as systemd reads its unit
folder.

The test steers it through the mock interface (JSON texts keep the calls
plain strings):
  AddUnit(name, json)           a loaded unit, properties as given
  SetUnit(name, json)           changes properties (PropertiesChanged)
  SetBehaviour(name, method, json)
      what a job call does: {"error": [name, text]} fails it; "now" sets
      properties at once; "later" sets them after "delay_ms" (never when
      the delay is negative). A "JobType" in "now" queues a job of that
      type until "later" is applied. The unit "*" with the method "Reload"
      makes Reload fail. The method "LoadUnit" takes only "error", and
      "after": that many loads of the unit pass before the failures begin.
  AddUnitFile(name, state)      a unit file that systemd has not loaded
  CallLog() -> as               "Method arg ..." of every manager call
'''

import fnmatch
import json
import os

import dbus
from gi.repository import GLib

from dbusmock import MOCK_IFACE, mockobject

BUS_NAME = 'org.freedesktop.systemd1'
MAIN_OBJ = '/org/freedesktop/systemd1'
MAIN_IFACE = 'org.freedesktop.systemd1.Manager'
SYSTEM_BUS = True

UNIT_IFACE = 'org.freedesktop.systemd1.Unit'
SERVICE_IFACE = 'org.freedesktop.systemd1.Service'
JOB_IFACE = 'org.freedesktop.systemd1.Job'
NO_SUCH_UNIT = 'org.freedesktop.systemd1.NoSuchUnit'

SERVICE_PROPS = {'Result': dbus.String, 'ExecMainStatus': dbus.Int32}
NO_JOB = dbus.Struct((dbus.UInt32(0), dbus.ObjectPath('/')), signature='uo')

DEFAULT_BEHAVIOUR = {
    'StartUnit': {'now': {'ActiveState': 'active', 'SubState': 'running', 'Result': 'success',
                          'ExecMainStatus': 0}},
    'StopUnit': {'now': {'ActiveState': 'inactive', 'SubState': 'dead'}},
    'FreezeUnit': {'now': {'FreezerState': 'frozen'}},
    'ThawUnit': {'now': {'FreezerState': 'running'}},
}


def load(mock, parameters):
    mock.units = {}
    mock.behaviour = {}
    mock.calls = []
    mock.next_job = 1
    mock.unit_dir = parameters.get('unit_dir', '')
    mock.file_units = set()
    mock.unit_files = {}
    mock.AddProperties(MAIN_IFACE, {'Version': dbus.String('252')})


def escape(name):
    return ''.join(c if c.isalnum() else '_%02x' % ord(c) for c in name)


def record(mock, *words):
    mock.calls.append(' '.join(str(w) for w in words))


def unit_object(mock, name):
    path = mock.units.get(str(name))
    return mockobject.objects[path] if path else None


def ensure_unit(mock, name, load_state='loaded'):
    name = str(name)
    obj = unit_object(mock, name)
    if obj is None:
        path = MAIN_OBJ + '/unit/' + escape(name)
        mock.AddObject(path, UNIT_IFACE, {
            'Id': dbus.String(name),
            'Names': dbus.Array([name], signature='s'),
            'Description': dbus.String(name),
            'LoadState': dbus.String(load_state),
            'ActiveState': dbus.String('inactive'),
            'SubState': dbus.String('dead'),
            'FreezerState': dbus.String('running'),
            'Job': NO_JOB,
        }, [])
        obj = mockobject.objects[path]
        obj.AddProperties(SERVICE_IFACE, {'Result': dbus.String('success'), 'ExecMainStatus': dbus.Int32(0)})
        mock.units[name] = path
    return obj


def set_props(mock, obj, props):
    unit_props = {}
    service_props = {}
    for key, value in props.items():
        if key in SERVICE_PROPS:
            service_props[key] = SERVICE_PROPS[key](value)
        elif key == 'JobType':
            job_id = mock.next_job
            mock.next_job += 1
            job_path = MAIN_OBJ + '/job/' + str(job_id)
            mock.AddObject(job_path, JOB_IFACE, {
                'Id': dbus.UInt32(job_id),
                'JobType': dbus.String(value),
                'State': dbus.String('waiting'),
            }, [])
            set_job(obj, dbus.Struct((dbus.UInt32(job_id), dbus.ObjectPath(job_path)), signature='uo'))
        else:
            unit_props[key] = dbus.String(value)
    if unit_props:
        obj.UpdateProperties(UNIT_IFACE, unit_props)
    if service_props:
        obj.UpdateProperties(SERVICE_IFACE, service_props)


def set_job(obj, job):
    # dbusmock cannot announce a struct; the service layer reads, it does not listen.
    obj.props[UNIT_IFACE]['Job'] = job


def clear_job(mock, obj):
    job_id, job_path = obj.props[UNIT_IFACE]['Job']
    if job_id != 0:
        set_job(obj, NO_JOB)
        if str(job_path) in mockobject.objects:
            mock.RemoveObject(job_path)


def known_unit(mock, name):
    obj = unit_object(mock, name)
    if obj is None or obj.props[UNIT_IFACE]['LoadState'] == 'not-found':
        raise dbus.exceptions.DBusException(f'Unit {name} not found.', name=NO_SUCH_UNIT)
    return obj


def run_job(mock, method, name):
    obj = known_unit(mock, name)
    spec = mock.behaviour.get(str(name), {}).get(method, DEFAULT_BEHAVIOUR[method])
    if 'error' in spec:
        raise dbus.exceptions.DBusException(spec['error'][1], name=spec['error'][0])
    set_props(mock, obj, spec.get('now', {}))
    if 'later' in spec and spec.get('delay_ms', 0) >= 0:
        def apply_later():
            clear_job(mock, obj)
            set_props(mock, obj, spec['later'])
            return False
        GLib.timeout_add(spec.get('delay_ms', 0), apply_later)
    job_id = mock.next_job
    mock.next_job += 1
    return dbus.ObjectPath(MAIN_OBJ + '/job/' + str(job_id))


def injected_load_failure(mock, name):
    spec = mock.behaviour.get(str(name), {}).get('LoadUnit')
    if not spec or 'error' not in spec:
        return
    if spec.get('after', 0) > 0:
        spec['after'] -= 1
        return
    raise dbus.exceptions.DBusException(spec['error'][1], name=spec['error'][0])


@dbus.service.method(MAIN_IFACE, in_signature='s', out_signature='o')
def LoadUnit(self, name):
    record(self, 'LoadUnit', name)
    injected_load_failure(self, name)
    if unit_object(self, name) is None:
        ensure_unit(self, name, 'not-found')
    return dbus.ObjectPath(self.units[str(name)])


@dbus.service.method(MAIN_IFACE, in_signature='s', out_signature='o')
def GetUnit(self, name):
    record(self, 'GetUnit', name)
    if unit_object(self, name) is None:
        raise dbus.exceptions.DBusException(f'Unit {name} not loaded.', name=NO_SUCH_UNIT)
    return dbus.ObjectPath(self.units[str(name)])


@dbus.service.method(MAIN_IFACE, in_signature='ss', out_signature='o')
def StartUnit(self, name, mode):
    record(self, 'StartUnit', name, mode)
    return run_job(self, 'StartUnit', name)


@dbus.service.method(MAIN_IFACE, in_signature='ss', out_signature='o')
def StopUnit(self, name, mode):
    record(self, 'StopUnit', name, mode)
    return run_job(self, 'StopUnit', name)


@dbus.service.method(MAIN_IFACE, in_signature='s', out_signature='')
def FreezeUnit(self, name):
    record(self, 'FreezeUnit', name)
    run_job(self, 'FreezeUnit', name)


@dbus.service.method(MAIN_IFACE, in_signature='s', out_signature='')
def ThawUnit(self, name):
    record(self, 'ThawUnit', name)
    run_job(self, 'ThawUnit', name)


def matches(patterns, name):
    return not patterns or any(fnmatch.fnmatchcase(name, p) for p in patterns)


@dbus.service.method(MAIN_IFACE, in_signature='asas', out_signature='a(ssssssouso)')
def ListUnitsByPatterns(self, states, patterns):
    record(self, 'ListUnitsByPatterns', ','.join(states), ','.join(patterns))
    result = []
    for name, path in sorted(self.units.items()):
        p = mockobject.objects[path].props[UNIT_IFACE]
        if not matches(patterns, name):
            continue
        if states and not {str(p['LoadState']), str(p['ActiveState']), str(p['SubState'])} & set(states):
            continue
        job_id, job_path = p['Job']
        job_type = ''
        if job_id != 0 and str(job_path) in mockobject.objects:
            job_type = mockobject.objects[str(job_path)].props[JOB_IFACE]['JobType']
        result.append((name, p['Description'], p['LoadState'], p['ActiveState'], p['SubState'], '',
                       dbus.ObjectPath(path), dbus.UInt32(job_id), job_type, dbus.ObjectPath(job_path)))
    return dbus.Array(result, signature='(ssssssouso)')


@dbus.service.method(MAIN_IFACE, in_signature='asas', out_signature='a(ss)')
def ListUnitFilesByPatterns(self, states, patterns):
    record(self, 'ListUnitFilesByPatterns', ','.join(states), ','.join(patterns))
    files = dict(self.unit_files)
    if self.unit_dir and os.path.isdir(self.unit_dir):
        for entry in os.listdir(self.unit_dir):
            if entry.endswith('.service'):
                files[entry] = 'static'
    result = [(os.path.join(self.unit_dir or '/lib/systemd/system', name), state)
              for name, state in sorted(files.items())
              if matches(patterns, name) and (not states or state in states)]
    return dbus.Array(result, signature='(ss)')


def read_description(path, default):
    with open(path, encoding='utf-8') as f:
        for line in f:
            if line.startswith('Description='):
                return line[len('Description='):].rstrip('\n').replace('%%', '%')
    return default


@dbus.service.method(MAIN_IFACE, in_signature='', out_signature='')
def Reload(self):
    record(self, 'Reload')
    spec = self.behaviour.get('*', {}).get('Reload', {})
    if 'error' in spec:
        raise dbus.exceptions.DBusException(spec['error'][1], name=spec['error'][0])
    if not self.unit_dir:
        return
    present = set()
    if os.path.isdir(self.unit_dir):
        for entry in os.listdir(self.unit_dir):
            if entry.endswith('.service'):
                present.add(entry)
                obj = ensure_unit(self, entry)
                obj.UpdateProperties(UNIT_IFACE, {
                    'LoadState': dbus.String('loaded'),
                    'Description': dbus.String(read_description(os.path.join(self.unit_dir, entry), entry)),
                })
    for name in self.file_units - present:
        unit_object(self, name).UpdateProperties(UNIT_IFACE, {'LoadState': dbus.String('not-found')})
    self.file_units = present


@dbus.service.method(MAIN_IFACE, in_signature='asbb', out_signature='ba(sss)')
def EnableUnitFiles(self, files, runtime, force):
    record(self, 'EnableUnitFiles', ','.join(files), bool(runtime), bool(force))
    changes = [('symlink', '/etc/systemd/system/multi-user.target.wants/' + f, '/etc/systemd/system/' + f)
               for f in files]
    return (True, dbus.Array(changes, signature='(sss)'))


@dbus.service.method(MAIN_IFACE, in_signature='asb', out_signature='a(sss)')
def DisableUnitFiles(self, files, runtime):
    record(self, 'DisableUnitFiles', ','.join(files), bool(runtime))
    return dbus.Array([], signature='(sss)')


@dbus.service.method(MOCK_IFACE, in_signature='ss', out_signature='')
def AddUnit(self, name, props):
    set_props(self, ensure_unit(self, name), json.loads(props or '{}'))


@dbus.service.method(MOCK_IFACE, in_signature='ss', out_signature='')
def SetUnit(self, name, props):
    obj = unit_object(self, name)
    if obj is None:
        raise dbus.exceptions.DBusException(f'no unit {name}', name=NO_SUCH_UNIT)
    values = json.loads(props)
    if 'JobType' not in values:
        clear_job(self, obj)
    set_props(self, obj, values)


@dbus.service.method(MOCK_IFACE, in_signature='sss', out_signature='')
def SetBehaviour(self, name, method, spec):
    self.behaviour.setdefault(str(name), {})[str(method)] = json.loads(spec)


@dbus.service.method(MOCK_IFACE, in_signature='ss', out_signature='')
def AddUnitFile(self, name, state):
    self.unit_files[str(name)] = str(state)


@dbus.service.method(MOCK_IFACE, in_signature='', out_signature='as')
def CallLog(self):
    return dbus.Array(self.calls, signature='s')
