# Listens on the AT-SPI bus as a screen reader does, and prints what it hears: one JSON line per
# event of an object becoming showing or hidden, or taking or losing the keyboard, with the
# object's role and name as the program answers them over the bus. Prints "ready" once the bus
# has taken its registration. Runs until it is ended.
import json
import sys

import pyatspi


def heard(event):
    try:
        role = event.source.getRoleName()
        name = event.source.name
    except Exception as error:  # the object may be gone by the time it is asked
        role, name = "", "(gone: %s)" % error
    print(json.dumps({"event": event.type, "detail1": event.detail1, "role": role, "name": name}),
          flush=True)


# A reader keeps the names it has asked for, and learns of a new name from the program's own
# event, which a program sends only to a reader registered for it: registered as a reader is.
pyatspi.Registry.registerEventListener(
    heard, "object:state-changed:showing", "object:state-changed:focused", "focus:",
    "object:property-change:accessible-name")
# A call the registry answers only after it has taken the registration sent before it.
pyatspi.Registry.getDesktop(0).childCount
print("ready", flush=True)
pyatspi.Registry.start()
