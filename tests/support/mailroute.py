"""Real mail servers on 127.0.0.1 for the tests of a mail road with several endpoints (aiosmtpd
and Python's own TLS), one listener per argument:

    python3 mailroute.py FOLDER NAME:KIND:PORT[:CERT:KEY] ...

KIND is one of
    implicit-auth   TLS from the first byte, AUTH (PLAIN, LOGIN) required
    starttls-auth   STARTTLS required, then AUTH required
    starttls        STARTTLS required, no AUTH mechanism offered
    drop            a listener whose queue is full and never taken, so the system drops further
                    SYNs: the client sees a connection that never completes
ROUTE_USER and ROUTE_PASSWORD in the environment are the one account the servers accept. Each message goes
to FOLDER/NAME/message-N as smtpsink.Keeper keeps it, with envelope.txt (the envelope sender)
and auth.txt (the authenticated user, or "none"). Prints "ready" when every listener listens.
"""

import asyncio
import os
import pathlib
import socket
import ssl
import sys

from aiosmtpd.smtp import SMTP, AuthResult, LoginPassword

from smtpsink import Keeper


class RouteKeeper(Keeper):
    def __init__(self, folder, tls_label=None):
        super().__init__(folder)
        self.tls_label = tls_label

    async def handle_DATA(self, server, session, envelope):
        reply = await super().handle_DATA(server, session, envelope)
        folder = self.folder / f"message-{self.count}"
        (folder / "envelope.txt").write_text(envelope.mail_from or "")
        user = session.auth_data.login.decode() if session.authenticated else "none"
        (folder / "auth.txt").write_text(user)
        if self.tls_label:  # an implicit TLS session is not in session.ssl
            (folder / "tls.txt").write_text(self.tls_label)
        return reply


def authenticator(server, session, envelope, mechanism, auth_data):
    good = isinstance(auth_data, LoginPassword) and auth_data.login.decode() == os.environ["ROUTE_USER"] \
        and auth_data.password.decode() == os.environ["ROUTE_PASSWORD"]
    return AuthResult(success=good, handled=False, auth_data=auth_data)


def tls_context(cert, key):
    context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
    context.load_cert_chain(cert, key)
    return context


async def serve(folder, listeners):
    servers, held = [], []
    loop = asyncio.get_running_loop()
    for listener in listeners:
        name, kind, port, *files = listener.split(":")
        port = int(port)
        keeper_folder = pathlib.Path(folder) / name
        if kind == "drop":
            sock = socket.socket()
            sock.bind(("127.0.0.1", port))
            sock.listen(0)
            # Fill the queue: with a backlog of 0 the system keeps one connection waiting, and
            # drops the SYNs that come after it.
            fillers = []
            for _ in range(2):
                filler = socket.socket()
                filler.setblocking(False)
                filler.connect_ex(("127.0.0.1", port))
                fillers.append(filler)
            held += [sock] + fillers
            continue
        context = tls_context(*files)
        if kind == "implicit-auth":
            factory = lambda k=keeper_folder: SMTP(RouteKeeper(k, "TLS (implicit)"), authenticator=authenticator,
                                                   auth_required=True, auth_require_tls=False)
            servers.append(await loop.create_server(factory, "127.0.0.1", port, ssl=context))
        elif kind == "starttls-auth":
            factory = lambda k=keeper_folder, c=context: SMTP(RouteKeeper(k), tls_context=c, require_starttls=True,
                                                              authenticator=authenticator, auth_required=True)
            servers.append(await loop.create_server(factory, "127.0.0.1", port))
        elif kind == "starttls":
            factory = lambda k=keeper_folder, c=context: SMTP(RouteKeeper(k), tls_context=c, require_starttls=True,
                                                              auth_exclude_mechanism=["PLAIN", "LOGIN"])
            servers.append(await loop.create_server(factory, "127.0.0.1", port))
        else:
            sys.exit(f"unknown kind {kind}")
    print("ready", flush=True)
    await asyncio.Event().wait()


if __name__ == "__main__":
    asyncio.run(serve(sys.argv[1], sys.argv[2:]))
