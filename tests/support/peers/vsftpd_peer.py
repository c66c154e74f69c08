#!/usr/bin/python3
"""vsftpd for the FTP client's tests, on 127.0.0.1 with a configuration of
its own in WORKDIR; anonymous users read ANON_ROOT.

--local-user makes a local account (useradd) with --local-password and the
home --local-home for the time the server runs, and removes it afterwards.

Prints "PORT <n>" once the server answers, or "SKIP <why>" when it cannot run
here; then serves until its standard input ends.
"""
import argparse
import os
import shutil
import socket
import subprocess
import sys
import time

VSFTPD = "/usr/sbin/vsftpd"


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def answers(port):
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=1) as s:
            return s.recv(64).startswith(b"220")
    except OSError:
        return False


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("workdir")
    parser.add_argument("anon_root")
    parser.add_argument("--local-user")
    parser.add_argument("--local-password", default="secret")
    parser.add_argument("--local-home")
    args = parser.parse_args()

    if not os.path.exists(VSFTPD):
        print("SKIP vsftpd is not installed", flush=True)
        return
    if os.geteuid() != 0:
        print("SKIP vsftpd needs root here", flush=True)
        return
    if not os.path.isdir("/var/run/vsftpd/empty"):
        os.makedirs("/var/run/vsftpd/empty", mode=0o755, exist_ok=True)

    made_user = False
    if args.local_user:
        subprocess.run(["userdel", "-f", args.local_user], stderr=subprocess.DEVNULL, stdout=subprocess.DEVNULL)
        subprocess.run(["useradd", "-M", "-d", args.local_home, "-s", "/bin/sh", args.local_user], check=True)
        made_user = True
        subprocess.run(["chpasswd"], input=("%s:%s\n" % (args.local_user, args.local_password)).encode(), check=True)

    server = None
    try:
        for _ in range(5):
            port = free_port()
            conf = os.path.join(args.workdir, "vsftpd.conf")
            with open(conf, "w") as f:
                f.write("\n".join([
                    "listen=YES", "listen_ipv6=NO", "listen_address=127.0.0.1", "listen_port=%d" % port,
                    "background=NO", "anonymous_enable=YES", "anon_root=" + args.anon_root,
                    "local_enable=%s" % ("YES" if args.local_user else "NO"), "write_enable=NO",
                    "pasv_enable=YES", "pasv_address=127.0.0.1", "seccomp_sandbox=NO",
                    "secure_chroot_dir=/var/run/vsftpd/empty", "pam_service_name=vsftpd",
                    "xferlog_enable=NO", "dual_log_enable=NO", "syslog_enable=NO",
                    "vsftpd_log_file=" + os.path.join(args.workdir, "vsftpd.log"),
                    "ftpd_banner=vsftpd ready for the tests.", "max_per_ip=0", "max_clients=0", ""]))
            server = subprocess.Popen([VSFTPD, conf], stdin=subprocess.DEVNULL)
            deadline = time.monotonic() + 10
            while time.monotonic() < deadline and server.poll() is None and not answers(port):
                time.sleep(0.05)
            if server.poll() is None and answers(port):
                break
            server.kill()
            server.wait()
            server = None
        if server is None:
            print("SKIP vsftpd did not start", flush=True)
            return
        print("PORT %d" % port, flush=True)
        while os.read(sys.stdin.fileno(), 4096):
            pass
    finally:
        if server is not None:
            server.terminate()
            try:
                server.wait(timeout=10)
            except subprocess.TimeoutExpired:
                server.kill()
                server.wait()
        if made_user:
            subprocess.run(["userdel", "-f", args.local_user], stderr=subprocess.DEVNULL, stdout=subprocess.DEVNULL)


if __name__ == "__main__":
    main()
