"""Mail handler for the local SMTP server of ./run: every message received is stored in the
outbox folder as an .eml file that a mail program can open."""

import os
import time


class Outbox:
    def __init__(self, folder="outbox"):
        self.folder = os.path.abspath(folder)
        os.makedirs(self.folder, exist_ok=True)
        self.count = 0

    @classmethod
    def from_cli(cls, parser, *args):
        if len(args) > 1:
            parser.error("Outbox takes one argument: the folder")
        return cls(*args)

    async def handle_DATA(self, server, session, envelope):
        self.count += 1
        name = time.strftime("%Y%m%d-%H%M%S") + "-%d.eml" % self.count
        path = os.path.join(self.folder, name)
        content = envelope.original_content or envelope.content
        if isinstance(content, str):
            content = content.encode("utf-8", "surrogateescape")
        with open(path + ".part", "wb") as f:
            f.write(content)
        os.replace(path + ".part", path)
        print("stored", path, flush=True)
        return "250 Message accepted for delivery"
