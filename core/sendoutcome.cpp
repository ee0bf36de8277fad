/*
 * Turns the end of a send into the one Polish sentence the customer reads. SendOutcomeText picks
 * the sentence by the delivery, and FailureReason supplies the reason where the sentence has one.
 * NotSent leaves the switch and ends in SendFailedText, so its sentence and that of a send that
 * broke off earlier begin with the same words. The functions keep no state and may be called in
 * any order.
 */
#include "core/sendoutcome.h"

#include "core/ordermail.h"

namespace {

// Why a send did not end in the server's acceptance, in the customer's words.
QString FailureReason(SmtpFailure failure)
{
    // Stays empty for a value without a case, as the switch has no default: a new failure needs
    // its own case, or the sentence ends without a reason.
    QString reason;
    switch (failure) {
    case SmtpFailure::None:
        reason = QStringLiteral("błąd programu"); // a send that failed without a failure named
        break;
    // The client's own words are English; the server messages box keeps them.
    case SmtpFailure::Setup:
        reason = QStringLiteral("błąd ustawień połączenia z serwerem poczty");
        break;
    case SmtpFailure::Message:
        reason = QStringLiteral("niedozwolony tekst w nagłówku wiadomości");
        break;
    case SmtpFailure::Attachment:
        reason = QStringLiteral("nie można odczytać pliku formularza");
        break;
    case SmtpFailure::Compose:
        reason = QStringLiteral("nie można przygotować wiadomości");
        break;
    case SmtpFailure::Lookup:
        reason = QStringLiteral("nie znaleziono serwera poczty");
        break;
    case SmtpFailure::Connect:
        reason = QStringLiteral("brak połączenia z serwerem");
        break;
    case SmtpFailure::Tls:
        reason = QStringLiteral("nieudane szyfrowanie połączenia (TLS)");
        break;
    case SmtpFailure::Greeting:
    case SmtpFailure::Hello:
        reason = QStringLiteral("serwer odmówił obsługi");
        break;
    case SmtpFailure::Auth:
        reason = QStringLiteral("serwer odrzucił logowanie");
        break;
    case SmtpFailure::Sender:
        reason = QStringLiteral("serwer odrzucił adres nadawcy");
        break;
    case SmtpFailure::Recipient:
        reason = QStringLiteral("serwer odrzucił adres odbiorcy");
        break;
    case SmtpFailure::Data:
    case SmtpFailure::EndOfData:
        reason = QStringLiteral("serwer odrzucił wiadomość");
        break;
    case SmtpFailure::TimeOut:
        reason = QStringLiteral("serwer nie odpowiedział na czas");
        break;
    case SmtpFailure::ConnectionLost:
        reason = QStringLiteral("połączenie zostało przerwane");
        break;
    case SmtpFailure::Stopped:
        reason = QStringLiteral("przerwano na żądanie");
        break;
    }
    return reason;
}

} // namespace

QString SendOutcomeText(Delivery delivery, SmtpFailure failure, const QString &number)
{
    switch (delivery) {
    case Delivery::Sent:
        // The failure is not looked at once the server has taken the message.
        return number.isEmpty() ? QStringLiteral("Formularz został wysłany.") : SentWithNumberText(number);
    case Delivery::Unknown:
        // Both texts go in with one arg call, so a percent sign and digit in the number are not
        // taken for the place of the reason. With number 12 the sentence has "formularz (nr 12)
        // doszedł"; without one the place vanishes, blank included.
        return QStringLiteral("Nie wiadomo, czy formularz%1 doszedł do firmy: %2.")
            .arg(number.isEmpty() ? QString() : QStringLiteral(" (nr %1)").arg(number), FailureReason(failure));
    case Delivery::NotSent:
        break;
    }
    return SendFailedText(FailureReason(failure));
}

QString SendFailedText(const QString &reason)
{
    return QStringLiteral("Nie udało się wysłać formularza: ") + reason;
}
