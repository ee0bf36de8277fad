/*
 * Turns a file on disk into base64 lines for a message, one chunk a call. OpenAttachmentFile has
 * to come first: it stores the name that ReadAttachmentLine puts into its error texts. The QFile
 * keeps the read position between calls, so a caller repeats ReadAttachmentLine while `more` is
 * true.
 */
#include "core/attachmentfile.h"

#include "core/errors.h"
#include "core/mailmessage.h"
#include "core/orderfile.h"

#include <QCoreApplication>

#include <cerrno>
#include <unistd.h>

void OpenAttachmentFile(QFile &file, const QString &fileName)
{
    const int fd = OpenRegularFile(fileName);
    if (fd < 0) {
        // Saved before the calls below, which may change errno.
        const int code = errno;
        const QString reason = code == kNotRegularFile ? QCoreApplication::translate("AttachmentFile", "not a regular file")
                                                       : qt_error_string(code);
        throw EInOutError(code, QCoreApplication::translate("AttachmentFile", "Can't open file '%1': %2").arg(fileName, reason));
    }
    // A file opened from its descriptor has no name of its own: the texts of read errors use this.
    file.setObjectName(fileName);
    // AutoCloseHandle takes over the descriptor only when open succeeds; after a failure it has to
    // be closed here.
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        throw EInOutError(EIO, QCoreApplication::translate("AttachmentFile", "Can't open file '%1': %2")
                                   .arg(fileName, file.errorString()));
    }
}

void ReadAttachmentLine(QFile &file, QString &line, bool &more)
{
    QByteArray chunk(kBase64LineBytes, Qt::Uninitialized);
    qint64 filled = 0;
    // A read may return fewer bytes than asked; a chunk left short in mid-file could put "="
    // padding before the end of the data.
    while (filled < kBase64LineBytes && !file.atEnd()) {
        const qint64 got = file.read(chunk.data() + filled, kBase64LineBytes - filled);
        if (got < 0) {
            const int code = errno;
            throw EInOutError(code, QCoreApplication::translate("AttachmentFile", "Can't read file '%1': %2")
                                        .arg(file.objectName(), file.errorString()));
        }
        filled += got;
    }
    chunk.truncate(filled);
    line = Base64Line(chunk);
    more = !file.atEnd();
}
