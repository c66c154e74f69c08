#!/usr/bin/python3
"""A stand-in for pppd, for machines without PPP in the kernel.

Run as `pppd call <entry> nodetach file <options> logfd <fd>`. The entry is a
file in the folder CORVANE_PPP_PEERS names; each of its lines is one step:

  say <text>        write a log line, as pppd logs
  password <secret> "PAP authentication succeeded" when the options gave
                    that password, else "PAP authentication failed", exit 19
  hold              wait for SIGTERM, then exit 5 as pppd does
  deaf              from now on SIGTERM is ignored
  linger <seconds>  on SIGTERM, wait that long before exiting
  exit <status>     end with that status
A script that runs out ends with status 0. A missing entry ends with 2.

It appends to <peers>/journal: "start <pid> <entry>", "overlap" when another
stand-in is still running, "term <pid>" on SIGTERM, "end <pid>"; and writes
<peers>/<entry>.seen with its arguments, environment and the options read.
"""
import json
import os
import signal
import sys
import time

peers = os.environ["CORVANE_PPP_PEERS"]
journal_path = os.path.join(peers, "journal")
pid = os.getpid()


def journal(text):
    with open(journal_path, "a") as f:
        f.write(text + "\n")


def running_others():
    if not os.path.exists(journal_path):
        return False
    alive = set()
    for line in open(journal_path):
        words = line.split()
        if words[0] == "start":
            alive.add(int(words[1]))
        elif words[0] == "end":
            alive.discard(int(words[1]))
    alive.discard(pid)
    for other in alive:
        try:
            with open("/proc/%d/stat" % other) as f:
                if f.read().rsplit(")", 1)[1].split()[0] != "Z":
                    return True
        except OSError:
            pass
    return False


args = sys.argv[1:]
options = {}
i = 0
while i < len(args):
    if args[i] in ("call", "file", "logfd"):
        options[args[i]] = args[i + 1]
        i += 2
    else:
        i += 1
entry = options["call"]
log = os.fdopen(int(options["logfd"]), "w")
read = open(options["file"]).read()



def words(text):
    """The words of an options file: blanks part them, double quotes group,
    a backslash takes the next character as it is."""
    out, word, quoted, escaped, any_ = [], "", False, False, False
    for c in text:
        if escaped:
            word, escaped, any_ = word + c, False, True
        elif c == "\\":
            escaped = True
        elif c == '"':
            quoted, any_ = not quoted, True
        elif c.isspace() and not quoted:
            if any_:
                out.append(word)
            word, any_ = "", False
        else:
            word, any_ = word + c, True
    if any_:
        out.append(word)
    return out


given = {}
option_words = words(read)
for k in range(0, len(option_words) - 1, 2):
    given[option_words[k]] = option_words[k + 1]


def finish(status):
    journal("end %d" % pid)
    log.flush()
    os._exit(status)


linger = 0.0


def on_term(signum, frame):
    signal.signal(signal.SIGTERM, signal.SIG_IGN)  # once is enough, as for pppd
    journal("term %d" % pid)
    # Straight to the descriptor: the signal may come in the middle of a
    # write to log, which a buffered file refuses to re-enter.
    os.write(log.fileno(), b"Terminating on signal 15.\n")
    time.sleep(linger)
    journal("end %d" % pid)
    os._exit(5)


# Heard before the start is journalled: whoever waits for "start" and then
# hangs up must find the hang-up journalled too.
signal.signal(signal.SIGTERM, on_term)

journal("start %d %s" % (pid, entry))
if running_others():
    journal("overlap")
with open(os.path.join(peers, entry + ".seen"), "w") as f:
    json.dump({"argv": sys.argv, "environ": dict(os.environ), "options": read}, f)


def say(text):
    log.write(text + "\n")
    log.flush()


try:
    steps = open(os.path.join(peers, entry)).read().splitlines()
except OSError:
    say("In file %s: unable to open" % entry)
    finish(2)

for step in steps:
    word, _, rest = step.partition(" ")
    if word == "say":
        say(rest)
    elif word == "password":
        if given.get("password") == rest:
            say("PAP authentication succeeded")
        else:
            say("PAP authentication failed")
            finish(19)
    elif word == "hold":
        while True:
            signal.pause()
    elif word == "deaf":
        signal.signal(signal.SIGTERM, signal.SIG_IGN)
    elif word == "linger":
        linger = float(rest)
    elif word == "exit":
        finish(int(rest))
finish(0)
