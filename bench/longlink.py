"""The long link of bench/run: a mail server on 127.0.0.1 reached through a relay that makes the
road as long as a home line to a data centre, and the certificates both clients trust.

    python3 longlink.py relay TARGET_PORT [CERTIFICATE KEY AUTHORITY]

runs the relay: it listens on a free port of 127.0.0.1, prints "ready PORT", and forwards every
connection to TARGET_PORT with each direction delayed by ONE_WAY and the connection's start by a
round trip (the SYN and SYN-ACK a real link would wait for). When a connection has ended on both
sides it prints one line of JSON: how the data flowed, as round trips (see flights()). With the
certificate files it also reads inside TLS, to name the steps of each round trip (see Inside).
It stops when its input ends."""

import asyncio
import json
import os
import pathlib
import queue
import shutil
import signal
import socket
import ssl
import subprocess
import sys
import tempfile
import threading
import time

# Half the round trip of the long link: a home line to a data centre in the same country.
ONE_WAY = 0.025
ROUND_TRIP = 2 * ONE_WAY
# How much of each read the relay keeps to tell what it carried: a TLS record's header.
KEPT_BYTES = 8
# TLS record types (RFC 8446 5.1): the handshake in the clear, and the ChangeCipherSpec record
# TLS 1.3 still sends for middleboxes. A client flight that holds one of them is the handshake's.
TLS_HANDSHAKE_RECORDS = (0x16, 0x14)


def flights(events, encrypted, said=None):
    """The round trips of one connection from the relay's reads in the order they came, each
    (direction "c" or "s", bytes, first bytes, when it reaches the other side): the connection's
    start is one, and each client flight (data towards the server with none back in between) that
    the server answers is one more. A flight is labelled "tls" when it carries TLS handshake
    records, and "smtp" otherwise: under TLS from the first byte the relay cannot read the
    commands. With `said`, what the client said inside the TLS session ((time, step) from
    steps()), each flight also gets the steps that reached the server with it, joined by "+"
    ("TLS" for none)."""
    runs = []
    for direction, size, head, due in events:
        if runs and runs[-1]["dir"] == direction:
            runs[-1]["bytes"] += size
        else:
            runs.append({"dir": direction, "bytes": size, "head": head, "due": due})
    answered, unanswered = [], 0
    client_runs = [run for run in runs if run["dir"] == "c"]
    for i, run in enumerate(runs):
        if run["dir"] != "c":
            continue
        label = "tls" if encrypted and run["head"] and run["head"][0] in TLS_HANDSHAKE_RECORDS else "smtp"
        if i + 1 < len(runs):
            flight = [label, run["bytes"], runs[i + 1]["bytes"]]
            if said is not None:
                # What reached the server from this flight on, before the next flight did.
                later = [r["due"] for r in client_runs if r["due"] > run["due"]]
                steps = [step for when, step in said if when >= run["due"] and (not later or when < later[0])]
                flight.append("+".join(dict.fromkeys(steps)) or "TLS")
            answered.append(flight)
        else:
            unanswered += 1
    return {"connect": 1, "flights": answered, "unanswered": unanswered,
            "round_trips": 1 + len(answered)}


# The commands of SMTP that name a step of the dialogue; any other line outside the message is
# an answer to AUTH's challenge.
STEPS = ("EHLO", "HELO", "STARTTLS", "AUTH", "MAIL", "RCPT", "DATA", "BDAT", "RSET", "NOOP", "QUIT")


def steps(chunks):
    """The steps of the dialogue in what a client sent, as (time, step) from (time, bytes): its
    commands, "AUTH" for an answer to a challenge, and "message" for the message's lines after
    DATA up to "." and the bytes a BDAT announces."""
    found, pending, in_data, chunk_left = [], b"", False, 0
    for when, chunk in chunks:
        pending += chunk
        while pending:
            if chunk_left:
                taken = min(chunk_left, len(pending))
                chunk_left -= taken
                pending = pending[taken:]
                found.append((when, "message"))
                continue
            end = pending.find(b"\n")
            if end < 0:
                break
            line, pending = pending[:end].rstrip(b"\r"), pending[end + 1:]
            if in_data:
                in_data = line != b"."
                found.append((when, "message"))
                continue
            words = line.split()
            verb = words[0].upper().decode("ascii", "replace") if words else ""
            found.append((when, verb if verb in STEPS else "AUTH"))
            in_data = verb == "DATA"
            if verb == "BDAT" and len(words) > 1 and words[1].isdigit():
                chunk_left = int(words[1])
    return found


class Inside:
    """Where the relay reads what TLS hides, for an account of the round trips by step: it ends
    the client's TLS session itself, with a certificate of the same authority, and speaks to the
    server in a TLS session of its own, opened while the client's handshake runs. It sits at the
    server's end of the long link, so the link's round trips stay as they were."""

    def __init__(self, target_port, certificate, key, ca):
        self.target_port = target_port
        self.server_tls = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
        self.server_tls.load_cert_chain(certificate, key)
        self.server_tls.num_tickets = 1  # as many as Postfix hands out
        self.client_tls = ssl.create_default_context(cafile=ca)
        self.upstreams = {}  # the server's session for a connection, by the relay's own port
        self.said = {}       # what the client said in it, as (time, bytes), by the same port

    async def start(self):
        self.server = await asyncio.start_server(self.connection, "127.0.0.1", 0, ssl=self.server_tls)
        self.port = self.server.sockets[0].getsockname()[1]

    async def open(self):
        """A connection towards the server through the relay's TLS end; the relay's port of it."""
        reader, writer = await asyncio.open_connection("127.0.0.1", self.port)
        port = writer.get_extra_info("sockname")[1]
        self.upstreams[port] = asyncio.ensure_future(asyncio.open_connection(
            "127.0.0.1", self.target_port, ssl=self.client_tls, server_hostname="localhost"))
        return reader, writer, port

    async def connection(self, reader, writer):
        port = writer.get_extra_info("peername")[1]
        said = self.said.setdefault(port, [])
        loop = asyncio.get_running_loop()
        server_reader, server_writer = await self.upstreams.pop(port)

        async def pass_on(source, sink, kept):
            try:
                while data := await source.read(65536):
                    if kept is not None:
                        kept.append((loop.time(), data))
                    sink.write(data)
                    await sink.drain()
                # A TLS session ends whole, as the server ends it: its close_notify, then the
                # connection.
                sink.close()
            except (OSError, ssl.SSLError):
                pass

        try:
            await asyncio.gather(pass_on(reader, server_writer, said), pass_on(server_reader, writer, None))
        finally:
            writer.close()
            server_writer.close()


async def relay_connection(target_port, inside, client_reader, client_writer):
    loop = asyncio.get_running_loop()
    start = loop.time()
    # What the client sends before its SYN-ACK would have come leaves then; the server takes the
    # connection when the client's ACK would arrive.
    client_may_send = start + ROUND_TRIP
    events = []
    towards_server, towards_client = asyncio.Queue(), asyncio.Queue()
    upstream = asyncio.get_running_loop().create_future()

    async def take(reader, queue, direction, earliest):
        try:
            while True:
                data = await reader.read(65536)
                now = loop.time()
                due = max(now, earliest) + ONE_WAY
                if data:
                    events.append((direction, len(data), list(data[:KEPT_BYTES]), due))
                await queue.put((due, data))
                if not data:
                    return
        except OSError:
            await queue.put((loop.time(), b""))

    async def give(queue, writer):
        try:
            while True:
                due, data = await queue.get()
                wait = due - loop.time()
                if wait > 0:
                    await asyncio.sleep(wait)
                if not data:
                    if writer.can_write_eof():
                        writer.write_eof()
                    return
                writer.write(data)
                await writer.drain()
        except OSError:
            return

    async def server_side():
        await asyncio.sleep(client_may_send + ONE_WAY - loop.time())
        if inside:
            reader, writer, inside_port = await inside.open()
            upstream.set_result((writer, inside_port))
        else:
            reader, writer = await asyncio.open_connection("127.0.0.1", target_port)
            upstream.set_result((writer, None))
        await asyncio.gather(take(reader, towards_client, "s", 0), give(towards_server, writer))

    try:
        await asyncio.gather(take(client_reader, towards_server, "c", client_may_send),
                             give(towards_client, client_writer), server_side())
    finally:
        client_writer.close()
        said = None
        if upstream.done():
            writer, inside_port = upstream.result()
            writer.close()
            if inside_port is not None:
                await asyncio.sleep(ONE_WAY)  # the relay's TLS end has passed on the last bytes
                said = steps(inside.said.pop(inside_port, []))
        encrypted = bool(events) and events[0][0] == "c" and events[0][2][:1] == [0x16]
        report = flights(events, encrypted, said)
        report["encrypted"] = encrypted
        print(json.dumps(report), flush=True)


async def relay(target_port, inside_files):
    inside = None
    if inside_files:
        inside = Inside(target_port, *inside_files)
        await inside.start()
    server = await asyncio.start_server(lambda r, w: relay_connection(target_port, inside, r, w), "127.0.0.1", 0)
    print("ready %d" % server.sockets[0].getsockname()[1], flush=True)
    # Ends with its input: when the run that started it is gone, so is the relay.
    loop = asyncio.get_running_loop()
    said = asyncio.StreamReader()
    await loop.connect_read_pipe(lambda: asyncio.StreamReaderProtocol(said), sys.stdin)
    async with server:
        await said.read()


class Relay:
    """The relay as a process of its own, stopped on leaving; next() is the account of the next
    connection that ended. With `inside` (the certificate, its key and the authority's
    certificate), it also tells the steps of each flight (see Inside)."""

    def __init__(self, target_port, inside=()):
        self.target_port = target_port
        self.inside = list(inside)

    def __enter__(self):
        self.proc = subprocess.Popen([sys.executable, os.path.abspath(__file__), "relay", str(self.target_port),
                                      *self.inside], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        said = self.proc.stdout.readline().split()
        if len(said) != 2 or said[0] != "ready":
            self.__exit__()
            sys.exit("the relay did not start")
        self.port = int(said[1])
        self.accounts = queue.Queue()
        threading.Thread(target=self.read, daemon=True).start()
        return self

    def read(self):
        for line in self.proc.stdout:
            self.accounts.put(json.loads(line))
        self.accounts.put(None)

    def next(self, seconds=60, required=True):
        """The account of the next connection that ends within `seconds`; None when none did and
        it is not required."""
        try:
            account = self.accounts.get(timeout=seconds)
        except queue.Empty:
            account = False
        if account is None or (account is False and required):
            sys.exit("the relay stopped" if account is None else "no connection ended at the relay")
        return account or None

    def __exit__(self, *_):
        self.proc.stdin.close()
        try:
            self.proc.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()


def make_certificates(folder):
    """A certificate authority of the run's own and a certificate it issued for localhost and
    127.0.0.1, as the tests' authority makes them; returns the files (ca, certificate, key)."""
    folder = pathlib.Path(folder)
    new_key = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"]
    ca, ca_key, cert, key = (str(folder / name) for name in ("ca.pem", "ca.key", "host.pem", "host.key"))
    (folder / "host.ext").write_text("subjectAltName=DNS:localhost,IP:127.0.0.1\nbasicConstraints=CA:FALSE\n"
                                     "keyUsage=digitalSignature\nextendedKeyUsage=serverAuth\n")
    for command in (["req", "-x509", *new_key, "-keyout", ca_key, "-out", ca, "-days", "2",
                     "-subj", "/CN=Valdor bench authority", "-addext", "basicConstraints=critical,CA:TRUE",
                     "-addext", "keyUsage=critical,keyCertSign,cRLSign"],
                    ["req", *new_key, "-keyout", key, "-out", str(folder / "host.csr"), "-subj", "/CN=localhost"],
                    ["x509", "-req", "-in", str(folder / "host.csr"), "-CA", ca, "-CAkey", ca_key,
                     "-CAcreateserial", "-out", cert, "-days", "2", "-extfile", str(folder / "host.ext")]):
        subprocess.run(["openssl", *command], check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return ca, cert, key


# The private Postfix's names: its host name (Cyrus's realm) and the order mailbox it takes.
POSTFIX_HOST = "mail.valdor.test"
MAILBOX = "zamowienia@valdor.test"
# Postfix's services, outside the chroot (it would need copies of system files).
POSTFIX_SERVICES = """\
pickup unix n - n 60 1 pickup
cleanup unix n - n - 0 cleanup
qmgr unix n - n 300 1 qmgr
tlsmgr unix - - n 1000? 1 tlsmgr
rewrite unix - - n - - trivial-rewrite
bounce unix - - n - 0 bounce
defer unix - - n - 0 bounce
trace unix - - n - 0 bounce
verify unix - - n - 1 verify
flush unix n - n 1000? 0 flush
proxymap unix - - n - - proxymap
proxywrite unix - - n - 1 proxymap
showq unix n - n - - showq
error unix - - n - - error
retry unix - - n - - error
discard unix - - n - - discard
anvil unix - - n - 1 anvil
scache unix - - n - 1 scache
postlog unix-dgram n - n - 1 postlogd
"""
# How long Postfix may take to start or stop on a busy machine.
POSTFIX_SECONDS = 30


class PrivatePostfix:
    """A private Postfix instance on a free port of 127.0.0.1 (its own folders, started and
    stopped here; it needs root): TLS from the first byte, AUTH through Cyrus SASL with one
    account, and every message it takes discarded. It offers PIPELINING and CHUNKING as a firm's
    Postfix does."""

    def __init__(self, port, certificate, key, user, password):
        self.port, self.certificate, self.key = port, certificate, key
        self.user, self.password = user, password
        self.watcher = None

    def postfix(self, *arguments, check=True):
        env = dict(os.environ, MAIL_CONFIG=self.conf,
                   PATH="/usr/sbin:/sbin:" + os.environ.get("PATH", ""))
        return subprocess.run(arguments, env=env, check=check, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                              input=b"" if arguments[0] != "/usr/sbin/saslpasswd2" else self.password.encode(),
                              timeout=POSTFIX_SECONDS)

    def __enter__(self):
        self.folder = tempfile.mkdtemp(prefix="valdor-postfix-")
        os.chmod(self.folder, 0o755)  # Postfix's user needs a way in
        base = pathlib.Path(self.folder)
        self.conf = str(base / "conf")
        for sub in ("conf/sasl", "queue", "data", "log"):
            (base / sub).mkdir(parents=True)
        shutil.chown(base / "data", "postfix", "postfix")
        (base / "conf/main.cf").write_text(f"""\
compatibility_level = 3.6
queue_directory = {base}/queue
data_directory = {base}/data
inet_interfaces = 127.0.0.1
inet_protocols = ipv4
myhostname = {POSTFIX_HOST}
mydestination =
alias_maps =
alias_database =
default_transport = discard:bench
maillog_file = {base}/log/maillog
maillog_file_prefixes = {base}
smtpd_tls_cert_file = {self.certificate}
smtpd_tls_key_file = {self.key}
smtpd_tls_security_level = may
smtpd_sasl_type = cyrus
smtpd_sasl_path = smtpd
cyrus_sasl_config_path = {base}/conf/sasl
smtpd_sasl_security_options = noanonymous
smtpd_tls_auth_only = yes
smtpd_sasl_local_domain =
""")
        (base / "conf/master.cf").write_text(
            f"127.0.0.1:{self.port} inet n - n - - smtpd\n"
            "  -o smtpd_tls_wrappermode=yes\n  -o smtpd_sasl_auth_enable=yes\n"
            "  -o smtpd_recipient_restrictions=permit_sasl_authenticated,reject\n" + POSTFIX_SERVICES)
        (base / "conf/sasl/smtpd.conf").write_text(
            f"pwcheck_method: auxprop\nauxprop_plugin: sasldb\nsasldb_path: {base}/conf/sasl/sasldb2\n"
            "mech_list: PLAIN LOGIN\n")
        try:
            self.postfix("/usr/sbin/saslpasswd2", "-p", "-c", "-f", f"{base}/conf/sasl/sasldb2", "-u", POSTFIX_HOST,
                         self.user)
            shutil.chown(base / "conf/sasl/sasldb2", "root", "postfix")
            os.chmod(base / "conf/sasl/sasldb2", 0o640)
            # Should this run be killed, a watcher stops the instance once the run is gone.
            self.watcher = subprocess.Popen(["/bin/sh", "-c", 'tail --pid="$1" -f /dev/null; '
                                             'MAIL_CONFIG="$2" /usr/sbin/postfix stop; rm -rf "$3"',
                                             "watcher", str(os.getpid()), self.conf, self.folder],
                                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                            start_new_session=True)
            self.postfix("/usr/sbin/postfix", "start")
        except BaseException:
            self.__exit__()
            raise
        return self

    def version(self):
        return self.postfix("/usr/sbin/postconf", "-h", "mail_version").stdout.decode().strip()

    def offers(self, ca):
        """Waits until the service greets under TLS; the keywords of its reply to EHLO."""
        context = ssl.create_default_context(cafile=ca)
        deadline = time.monotonic() + POSTFIX_SECONDS
        while True:
            try:
                with socket.create_connection(("127.0.0.1", self.port), timeout=5) as plain, \
                        context.wrap_socket(plain, server_hostname="localhost") as tls:
                    replies = tls.makefile("rb")
                    if replies.readline().startswith(b"220 "):
                        tls.sendall(b"EHLO bench.valdor.test\r\n")
                        keywords = []
                        while (line := replies.readline()).startswith(b"250-") or line.startswith(b"250 "):
                            keywords.append(line[4:].split()[0].decode() if len(line) > 6 else "")
                            if line.startswith(b"250 "):
                                break
                        tls.sendall(b"QUIT\r\n")
                        return keywords[1:]
            except OSError:
                pass
            if time.monotonic() > deadline:
                sys.exit("Postfix did not start on port %d:\n%s" % (self.port, self.log()))
            time.sleep(0.1)

    def log(self):
        try:
            return (pathlib.Path(self.folder) / "log/maillog").read_text(errors="replace")
        except OSError:
            return ""

    def __exit__(self, *_):
        self.postfix("/usr/sbin/postfix", "stop", check=False)
        deadline = time.monotonic() + POSTFIX_SECONDS / 3
        while self.processes() and time.monotonic() < deadline:
            time.sleep(0.1)
        for pid in self.processes():
            os.kill(pid, signal.SIGKILL)
        shutil.rmtree(self.folder, ignore_errors=True)
        if self.watcher:  # its work is done: it and its tail go
            os.killpg(self.watcher.pid, signal.SIGTERM)
            self.watcher.wait(timeout=10)

    def processes(self):
        """The instance's processes: Postfix's master hands MAIL_CONFIG to every process it starts."""
        mark = b"MAIL_CONFIG=" + self.conf.encode()
        found = []
        for entry in os.listdir("/proc"):
            try:
                if entry.isdigit() and mark in pathlib.Path("/proc", entry, "environ").read_bytes().split(b"\0"):
                    found.append(int(entry))
            except OSError:
                pass
        return found


if __name__ == "__main__":
    if len(sys.argv) not in (3, 6) or sys.argv[1] != "relay":
        sys.exit("usage: longlink.py relay TARGET_PORT [CERTIFICATE KEY AUTHORITY]")
    try:
        asyncio.run(relay(int(sys.argv[2]), sys.argv[3:]))
    except KeyboardInterrupt:
        pass
