"""A handler for a real SMTP server in tests: keeps each received message, and each of its
parts as Python's own MIME parser decodes it, in a folder given on the command line.

    python3 -m aiosmtpd -n -l 127.0.0.1:PORT -c smtpsink.Keeper FOLDER

writes FOLDER/message-N/message.eml, content-type.txt, tls.txt (the TLS version the message
came under, or "none") and parts/NAME for each attachment (parts/text for the text part), before
it answers the end of data.
"""

import email
import email.policy
import pathlib


def tls_version(session):
    """The TLS version of the session ("TLSv1.3"), or "none" in the clear."""
    if not session.ssl:
        return "none"
    tls = session.ssl.get("ssl_object")
    return tls.version() if tls else session.ssl.get("cipher")[1]


class Keeper:
    def __init__(self, folder):
        self.folder = pathlib.Path(folder)
        self.count = 0

    @classmethod
    def from_cli(cls, parser, *args):
        if len(args) != 1:
            parser.error("Keeper needs the folder to write to")
        return cls(args[0])

    async def handle_DATA(self, server, session, envelope):
        self.count += 1
        folder = self.folder / f"message-{self.count}"
        parts = folder / "parts"
        parts.mkdir(parents=True)
        raw = envelope.original_content or envelope.content
        (folder / "message.eml").write_bytes(raw)
        message = email.message_from_bytes(raw, policy=email.policy.compat32)
        (folder / "content-type.txt").write_text(message.get_content_type())
        (folder / "tls.txt").write_text(tls_version(session))
        for part in message.walk():
            if part.is_multipart():
                continue
            name = part.get_filename() or "text"
            (parts / name).write_bytes(part.get_payload(decode=True) or b"")
        return "250 OK kept"
