/*
 * Parses a mail with GMime and copies what an order can need into a MailFacts. ReadMail has GMime
 * made ready, builds the message and takes its header fields, then decrypts an encrypted body or
 * uses the body as it stands. collectParts walks the resulting entity, and keepPart adds a
 * MessagePart for each leaf it is given. Bytes that give no message raise an error, whereas a
 * failed decryption is reported in the facts.
 */
#include "firm/mailread.h"

#include <gmime/gmime.h>

#include <memory>

namespace {

// Owns one GObject reference.
struct Unref {
    void operator()(void *object) const { g_object_unref(object); }
};
// For objects GMime hands over as new, such as a stream or a decrypted entity. What its get
// functions return is borrowed and must not go in here, or it would be released twice.
template <typename T>
using Owned = std::unique_ptr<T, Unref>;

// GMime answers null for a missing field; that becomes an empty string here, so callers can pass
// its results straight in.
QString text(const char *value)
{
    return value ? QString::fromUtf8(value) : QString();
}

QDateTime dateTime(GDateTime *date)
{
    if (!date)
        return {};
    // With the sender's offset from UTC, as the field gives it.
    return QDateTime::fromSecsSinceEpoch(g_date_time_to_unix(date), Qt::OffsetFromUTC,
                                         int(g_date_time_get_utc_offset(date) / G_TIME_SPAN_SECOND));
}

// The date after the last ";" of a Received field (RFC 5322 3.6.7).
QDateTime receivedDate(const QString &received)
{
    const qsizetype semicolon = received.lastIndexOf(u';');
    if (semicolon < 0)
        return {};
    GDateTime *date = g_mime_utils_header_decode_date(received.mid(semicolon + 1).trimmed().toUtf8().constData());
    const QDateTime when = dateTime(date);
    // The decoded date belongs to this function, unlike the one g_mime_message_get_date() lends to
    // ReadMail, so it is released here.
    if (date)
        g_date_time_unref(date);
    return when;
}

QByteArray content(GMimePart *part)
{
    GMimeDataWrapper *wrapper = g_mime_part_get_content(part);
    if (!wrapper)
        return {};
    Owned<GMimeStream> stream(g_mime_stream_mem_new());
    if (g_mime_data_wrapper_write_to_stream(wrapper, stream.get()) < 0)
        return {};
    GByteArray *bytes = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(stream.get()));
    // This copies the bytes, as it must: the array belongs to the stream, which is released on
    // return.
    return QByteArray(reinterpret_cast<const char *>(bytes->data), qsizetype(bytes->len));
}

// The first mailbox's address of a list; empty when it names none.
QString firstAddress(InternetAddressList *list)
{
    for (int i = 0; list && i < internet_address_list_length(list); ++i) {
        InternetAddress *address = internet_address_list_get_address(list, i);
        if (INTERNET_ADDRESS_IS_MAILBOX(address))
            return text(internet_address_mailbox_get_addr(INTERNET_ADDRESS_MAILBOX(address)));
    }
    return {};
}

// The signature is that of GMime's callback. The parent is not used, so collectParts can pass null
// for it when the body is a single part.
void keepPart(GMimeObject *, GMimeObject *object, gpointer data)
{
    if (!GMIME_IS_PART(object))
        return; // a multipart's own entity, or an attached message, whose parts are no order's
    auto *parts = static_cast<QList<MessagePart> *>(data);
    GMimePart *part = GMIME_PART(object);
    GMimeContentType *type = g_mime_object_get_content_type(object);
    MessagePart kept;
    if (type) {
        gchar *mimeType = g_mime_content_type_get_mime_type(type);
        kept.mimeType = text(mimeType).toLower();
        g_free(mimeType);
    }
    kept.charset = text(g_mime_object_get_content_type_parameter(object, "charset")).toLower();
    kept.fileName = text(g_mime_part_get_filename(part));
    kept.attachment = g_mime_part_is_attachment(part);
    // Only the order's data and files are read; other parts stay where they are.
    if (kept.mimeType == u"application/json" || !kept.fileName.isEmpty()) {
        kept.content = content(part);
        // A part of exactly 1048576 bytes is kept; one byte more empties the content and sets
        // tooLarge, which tells it from a part that was empty all along.
        if (kept.content.size() > kLargestKeptPartBytes) {
            kept.content.clear();
            kept.tooLarge = true;
        }
    }
    parts->append(kept);
}

void collectParts(GMimeObject *entity, QList<MessagePart> &parts)
{
    if (GMIME_IS_MULTIPART(entity))
        g_mime_multipart_foreach(GMIME_MULTIPART(entity), keepPart, &parts);
    else
        keepPart(nullptr, entity, &parts);
}

} // namespace

void StartMailReading()
{
    // The initialiser of a local static runs on the first call only, so later calls cost nothing.
    // GMime must be initialised before a crypto context is registered with it.
    static const bool started = [] {
        g_mime_init();
        // PGP/MIME's protocol read by GnuPG through GPGME (RFC 3156 4).
        g_mime_crypto_context_register("application/pgp-encrypted", g_mime_gpg_context_new);
        return true;
    }();
    Q_UNUSED(started);
}

MailFacts ReadMail(const QByteArray &bytes)
{
    StartMailReading();
    Owned<GMimeStream> stream(g_mime_stream_mem_new_with_buffer(bytes.constData(), size_t(bytes.size())));
    Owned<GMimeParser> parser(g_mime_parser_new_with_stream(stream.get()));
    g_mime_parser_set_format(parser.get(), GMIME_FORMAT_MESSAGE);
    Owned<GMimeMessage> message(g_mime_parser_construct_message(parser.get(), nullptr));
    if (!message)
        throw MailReadError{QStringLiteral("to nie jest wiadomość pocztowa")};

    MailFacts facts;
    GMimeObject *object = GMIME_OBJECT(message.get());
    facts.messageId = text(g_mime_message_get_message_id(message.get()));
    facts.subject = text(g_mime_message_get_subject(message.get()));
    facts.from = firstAddress(g_mime_message_get_reply_to(message.get()));
    // From is the fallback, used also when Reply-To is there but names no mailbox.
    if (facts.from.isEmpty())
        facts.from = firstAddress(g_mime_message_get_from(message.get()));
    facts.date = dateTime(g_mime_message_get_date(message.get()));
    facts.firstReceived = text(g_mime_object_get_header(object, "Received")).simplified();
    facts.received = receivedDate(facts.firstReceived);

    GMimeObject *body = g_mime_message_get_mime_part(message.get());
    if (!body)
        return facts;
    // Only an encrypted entity that is the whole body is decrypted; one nested in another
    // multipart goes through collectParts like the rest.
    if (GMIME_IS_MULTIPART_ENCRYPTED(body)) {
        facts.encrypted = true;
        GError *error = nullptr;
        Owned<GMimeObject> decrypted(g_mime_multipart_encrypted_decrypt(GMIME_MULTIPART_ENCRYPTED(body),
                                                                        GMIME_DECRYPT_NONE, nullptr, nullptr, &error));
        // The header fields read so far are still returned, with no parts, so the caller can name
        // the message and the reason. The error's text is copied before the error is freed.
        if (!decrypted) {
            facts.decryptError = error ? text(error->message) : QStringLiteral("nieznany błąd");
            if (error)
                g_error_free(error);
            return facts;
        }
        facts.innerSubject = text(g_mime_object_get_header(decrypted.get(), "Subject"));
        collectParts(decrypted.get(), facts.parts);
    } else {
        collectParts(body, facts.parts);
    }
    return facts;
}
