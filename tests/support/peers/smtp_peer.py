#!/usr/bin/python3
"""A mail server for the mail client's tests: aiosmtpd on 127.0.0.1.

Prints "PORT <n>" on standard output once it listens, then serves until its
standard input ends (the test closed it, or the test died). Every message is
kept in SPOOL as <n>.eml (the content as delivered, dot-stuffing undone) and
<n>.env (one "key value" per line: greeting, from, rcpt..., auth, and
"wire <command>" for each MAIL and RCPT command as it came).

Like a server that reads RFC 5321 strictly, it refuses a MAIL or RCPT whose
path does not follow the colon at once ("RCPT TO: <a@b>").

AUTH LOGIN and PLAIN are aiosmtpd's own, CRAM-MD5 is this handler's; each
checks the user and password given here. --mechanisms limits what the EHLO
reply offers; --no-ehlo makes the server refuse EHLO like an old one.
"""
import argparse
import asyncio
import hashlib
import hmac
import os
import re
import sys

from aiosmtpd.smtp import MISSING, SMTP, AuthResult, LoginPassword

KNOWN = ["CRAM-MD5", "LOGIN", "PLAIN"]


class StrictServer(SMTP):
    """Keeps the MAIL and RCPT commands as sent and refuses a blank before the path."""

    async def strict(self, verb, keyword, arg):
        wire = getattr(self.session, "corvane_wire", None)
        if wire is None:
            wire = self.session.corvane_wire = []
        wire.append(verb + " " + (arg or ""))
        if arg is None or not re.match(re.escape(keyword) + "<", arg, re.IGNORECASE):
            await self.push("501 5.5.4 Syntax: %s %s<address>" % (verb, keyword))
            return False
        return True

    async def smtp_MAIL(self, arg):
        if await self.strict("MAIL", "FROM:", arg):
            await super().smtp_MAIL(arg)

    async def smtp_RCPT(self, arg):
        if await self.strict("RCPT", "TO:", arg):
            await super().smtp_RCPT(arg)


class OldServer(StrictServer):
    async def smtp_EHLO(self, hostname):
        await self.push("502 5.5.1 Command not implemented")


class Handler:
    def __init__(self, spool, user, password):
        self.spool = spool
        self.user = user.encode()
        self.password = password.encode()
        self.count = 0

    def authenticate(self, server, session, envelope, mechanism, auth_data):
        ok = auth_data.login == self.user and auth_data.password == self.password
        if ok:
            session.corvane_mechanism = mechanism
        return AuthResult(success=ok, handled=False, auth_data=auth_data if ok else None)

    async def auth_CRAM__MD5(self, server, args):
        challenge = b"<%d.%d@corvane.test>" % (os.getpid(), self.count)
        response = await server.challenge_auth(challenge)
        if response is MISSING:
            return AuthResult(success=False)
        user, _, digest = response.partition(b" ")
        expected = hmac.new(self.password, challenge, hashlib.md5).hexdigest().encode()
        ok = user == self.user and hmac.compare_digest(digest, expected)
        if ok:
            server.session.corvane_mechanism = "CRAM-MD5"
        return AuthResult(success=ok, handled=False, auth_data=LoginPassword(user, b"") if ok else None)

    async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
        if "reject" in address:
            return "550 5.1.1 No such user here"
        envelope.rcpt_tos.append(address)
        return "250 OK"

    async def handle_DATA(self, server, session, envelope):
        self.count += 1
        base = os.path.join(self.spool, str(self.count))
        with open(base + ".eml", "wb") as f:
            f.write(envelope.original_content or envelope.content)
        lines = ["greeting " + ("EHLO" if session.extended_smtp else "HELO") + " " + (session.host_name or "")]
        lines.append("from " + (envelope.mail_from or ""))
        lines += ["rcpt " + r for r in envelope.rcpt_tos]
        auth = session.auth_data if session.authenticated else None
        if auth is not None:
            lines.append("auth %s %s" % (getattr(session, "corvane_mechanism", "?"), auth.login.decode()))
        else:
            lines.append("auth -")
        lines += ["wire " + w for w in getattr(session, "corvane_wire", [])]
        tmp = base + ".env.tmp"
        with open(tmp, "w") as f:
            f.write("\n".join(lines) + "\n")
        os.rename(tmp, base + ".env")
        return "250 OK: queued"


async def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("spool")
    parser.add_argument("--user", default="mailer")
    parser.add_argument("--password", default="secret")
    parser.add_argument("--mechanisms", default=",".join(KNOWN))
    parser.add_argument("--no-ehlo", action="store_true")
    args = parser.parse_args()

    offered = [m for m in args.mechanisms.split(",") if m]
    excluded = [m for m in KNOWN if m not in offered]
    handler = Handler(args.spool, args.user, args.password)
    factory = OldServer if args.no_ehlo else StrictServer
    loop = asyncio.get_running_loop()
    server = await loop.create_server(
        lambda: factory(handler, hostname="corvane.test", authenticator=handler.authenticate,
                        auth_require_tls=False, auth_exclude_mechanism=excluded),
        "127.0.0.1", 0)
    print("PORT %d" % server.sockets[0].getsockname()[1], flush=True)

    done = asyncio.Event()

    def on_input():
        if not os.read(sys.stdin.fileno(), 4096):
            done.set()

    loop.add_reader(sys.stdin.fileno(), on_input)
    await done.wait()
    server.close()


if __name__ == "__main__":
    asyncio.run(main())
