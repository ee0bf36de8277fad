#pragma once

// An attachment's file, opened and read as the message carries it: base64 lines.

#include <QFile>
#include <QString>

// Opens `fileName` for reading into `file`, regular files only and without blocking (a FIFO
// would hold the session open for good); raises EInOutError "Can't open file '…': …" otherwise.
void OpenAttachmentFile(QFile &file, const QString &fileName);

// The next chunk of at most kBase64LineBytes bytes as one base64 line; `more` is false at the
// end. Raises EInOutError "Can't read file '…': …" when the file fails.
void ReadAttachmentLine(QFile &file, QString &line, bool &more);
