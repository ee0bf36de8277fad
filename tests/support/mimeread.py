"""Reads a MIME message or entity from the file named on the command line with Python's email
parser under its strict default policy, and prints as JSON what a test checks of it: the
top-level type and headers, every defect found in it, its parts and their headers, and each
leaf part's decoded bytes (base64), declared charset and file name.

    /usr/bin/python3 mimeread.py FILE
"""

import base64
import email
import email.policy
import json
import sys


def main(path):
    with open(path, "rb") as f:
        raw = f.read()
    message = email.message_from_bytes(raw, policy=email.policy.default)
    defects, parts = [], []
    for part in message.walk():
        defects += [f"{part.get_content_type()}: {d!r}" for d in part.defects]
        for field, value in part.items():
            defects += [f"{field}: {d!r}" for d in getattr(value, "defects", ())]
        if part.is_multipart():
            continue
        parts.append({
            "content_type": part.get_content_type(),
            "charset": part.get_content_charset() or "",
            "filename": part.get_filename() or "",
            "disposition": part.get_content_disposition() or "",
            "payload": base64.b64encode(part.get_payload(decode=True) or b"").decode("ascii"),
        })
    headers = {field: str(message[field]) for field in ("Subject", "Message-ID", "From", "To") if field in message}
    print(json.dumps({"content_type": message.get_content_type(),
                      "protocol": message.get_param("protocol") or "",
                      "headers": headers, "defects": defects, "parts": parts}, ensure_ascii=False))


if __name__ == "__main__":
    main(sys.argv[1])
