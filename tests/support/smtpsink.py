"""A handler for a real SMTP server in tests: keeps each received message, and each of its
parts as Python's own MIME parser decodes it, in a folder given on the command line.

    python3 -m aiosmtpd -n -l 127.0.0.1:PORT -c smtpsink.Keeper FOLDER

writes FOLDER/message-N/message.eml, content-type.txt, tls.txt (the TLS version the message
came under, or "none") and parts/NAME for each attachment (parts/text for the text part), before
it answers the end of data. strict.json holds what the parser reads under its strict default
policy: the decoded From, Komentarz and Subject, the attachments' names and every defect it found
in the message, its parts and their headers.
"""

import email
import email.header
import email.policy
import json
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
        keep_parts(raw, parts)
        (folder / "strict.json").write_text(json.dumps(strictly_read(raw), ensure_ascii=False), encoding="utf-8")
        return "250 OK kept"


def keep_parts(raw, parts):
    """Writes each part of the message, decoded from its transfer encoding, to the folder parts:
    an attachment under its file name, the text part as "text"."""
    message = email.message_from_bytes(raw, policy=email.policy.compat32)
    for part in message.walk():
        if part.is_multipart():
            continue
        name = part.get_filename() or "text"
        (pathlib.Path(parts) / name).write_bytes(part.get_payload(decode=True) or b"")


def strictly_read(raw):
    message = email.message_from_bytes(raw, policy=email.policy.default)
    defects, names = [], []
    for part in message.walk():
        defects += [f"{part.get_content_type()}: {d!r}" for d in part.defects]
        for field, value in part.items():
            defects += [f"{field}: {d!r}" for d in getattr(value, "defects", ())]
        if part.get_content_disposition() == "attachment":
            names.append(part.get_filename())
    texts = {field: str(message[field]) for field in ("From", "Komentarz", "Subject") if field in message}
    # The From line as RFC 2047 decodes it: this parser's address reader keeps the blanks between
    # two encoded-words of a name, which RFC 2047 6.2 says to drop.
    raw_from = email.message_from_bytes(raw, policy=email.policy.compat32)["From"]
    texts["From as RFC 2047 reads it"] = str(email.header.make_header(email.header.decode_header(raw_from)))
    return {**texts, "filenames": names, "defects": defects}
