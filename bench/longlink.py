"""A long line on 127.0.0.1 for bench/run: a mail server with TLS from the first byte, AUTH,
PIPELINING and CHUNKING, as Postfix offers them (Debian's aiosmtpd with BDAT added; it discards
what it takes), behind a relay that holds every
byte 25 ms in each direction and the start of each connection one round trip, as a home line to a
data centre does.

    python3 longlink.py CERT KEY USER PASSWORD

Prints "ready RELAY_PORT" once both listen; then, for each connection that ends, "turns N
SIZES": how many times the client spoke again after the server had answered (its round trips
of its own, the connection's start included), and the size of each of the client's flights.
"""

import asyncio
import ssl
import sys
import time

from aiosmtpd.smtp import SMTP, AuthResult, LoginPassword, syntax

ONE_WAY = 0.025  # seconds each direction is held


class Discard:
    async def handle_EHLO(self, server, session, envelope, hostname, responses):
        session.host_name = hostname
        # aiosmtpd reads one command after the other from what has come, so a client may send
        # the envelope in one flight: it is offered, as Postfix offers it.
        return responses[:-1] + ["250-PIPELINING", "250-CHUNKING", responses[-1]]

    async def handle_DATA(self, server, session, envelope):
        return "250 2.0.0 Ok: queued"


class ChunkingSMTP(SMTP):
    """aiosmtpd with BDAT (RFC 3030): each chunk read whole, the message taken at its LAST."""

    @syntax("BDAT <size> [LAST]")
    async def smtp_BDAT(self, arg):
        if await self.check_helo_needed() or await self.check_auth_needed("BDAT"):
            return
        words = (arg or "").split()
        if not words or not words[0].isdigit() or len(words) > 2 or (len(words) == 2 and words[1].upper() != "LAST"):
            await self.push("501 5.5.4 Syntax: BDAT <size> [LAST]")
            return
        await self._reader.readexactly(int(words[0]))
        if not self.envelope.rcpt_tos:
            await self.push("503 5.5.1 Error: need RCPT command")
            return
        if len(words) == 2:
            self._set_rset_state()
            await self.push("250 2.0.0 Ok: queued")
        else:
            await self.push("250 2.0.0 Ok")


def authenticator(user, password):
    def check(server, session, envelope, mechanism, auth_data):
        good = isinstance(auth_data, LoginPassword) and auth_data.login.decode() == user \
            and auth_data.password.decode() == password
        return AuthResult(success=good, handled=False, auth_data=auth_data)
    return check


async def pump(reader, writer, direction, state):
    """Forwards what `reader` gives to `writer`, each piece ONE_WAY after it came, in order."""
    queue = asyncio.Queue()

    async def deliver():
        while True:
            due, data = await queue.get()
            if data is None:
                writer.close()
                return
            await asyncio.sleep(max(0.0, due - time.monotonic()))
            writer.write(data)
            await writer.drain()

    sender = asyncio.create_task(deliver())
    while True:
        data = await reader.read(65536)
        if direction == "client":
            if state["last"] != "client":
                state["flights"].append(0)
            state["flights"][-1] += len(data)
        if data:
            state["last"] = direction
        await queue.put((time.monotonic() + ONE_WAY, data or None))
        if not data:
            break
    await sender


async def relay(server_port, client_reader, client_writer):
    state = {"last": None, "flights": []}
    await asyncio.sleep(2 * ONE_WAY)  # the connection's own handshake
    server_reader, server_writer = await asyncio.open_connection("127.0.0.1", server_port)
    try:
        await asyncio.gather(pump(client_reader, server_writer, "client", state),
                             pump(server_reader, client_writer, "server", state))
    except (ConnectionError, OSError):
        pass
    flights = state["flights"]
    print("turns %d %s" % (len(flights) + 1, ",".join(map(str, flights))), flush=True)


async def main(cert, key, user, password):
    context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
    context.load_cert_chain(cert, key)
    loop = asyncio.get_running_loop()
    server = await loop.create_server(
        lambda: ChunkingSMTP(Discard(), hostname="mail.valdor.example", authenticator=authenticator(user, password),
                     auth_required=True, auth_require_tls=False),
        "127.0.0.1", 0, ssl=context)
    server_port = server.sockets[0].getsockname()[1]
    front = await asyncio.start_server(lambda r, w: relay(server_port, r, w), "127.0.0.1", 0)
    print("ready %d" % front.sockets[0].getsockname()[1], flush=True)
    await asyncio.Event().wait()


if __name__ == "__main__":
    asyncio.run(main(*sys.argv[1:5]))
