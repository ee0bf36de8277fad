#include "mail/smtpstep.h"

SmtpFailure FailureAt(SmtpStep step)
{
    switch (step) {
    case SmtpStep::Tls:
    case SmtpStep::StartTls:
        return SmtpFailure::Tls;
    case SmtpStep::Greeting:
        return SmtpFailure::Greeting;
    case SmtpStep::Hello:
        return SmtpFailure::Hello;
    case SmtpStep::Auth:
        return SmtpFailure::Auth;
    case SmtpStep::Mail:
        return SmtpFailure::Sender;
    case SmtpStep::Rcpt:
        return SmtpFailure::Recipient;
    case SmtpStep::Data:
        return SmtpFailure::Data;
    case SmtpStep::Body:
        return SmtpFailure::Attachment;
    case SmtpStep::DataEnded:
        return SmtpFailure::EndOfData;
    case SmtpStep::Closed:
    case SmtpStep::Quit:
    case SmtpStep::Ready:
    case SmtpStep::Delivered:
    case SmtpStep::QuitAfterMessage:
    case SmtpStep::ClosedAfterMessage:
        break;
    }
    return SmtpFailure::ConnectionLost;
}

// Before the session is ready, a server that refuses leaves nothing to go on with: the
// connection ends. A refused login ends it politely (QUIT); a refused transaction keeps it.
bool ClosesOnRefusal(SmtpStep step)
{
    return step == SmtpStep::Greeting || step == SmtpStep::Hello || step == SmtpStep::StartTls;
}

// Until the whole message has gone out, a stop drops the connection and the server keeps
// nothing. While its reply is awaited, a stop ends the wait, and what became of the message stays
// unknown. Once the reply is in, it has decided: nothing is left to stop.
bool Stoppable(SmtpStep step)
{
    switch (step) {
    case SmtpStep::Closed:
    case SmtpStep::Delivered:
    case SmtpStep::QuitAfterMessage:
    case SmtpStep::ClosedAfterMessage:
        return false;
    default:
        return true;
    }
}

bool MessageOut(SmtpStep step)
{
    switch (step) {
    case SmtpStep::DataEnded:
    case SmtpStep::Delivered:
    case SmtpStep::QuitAfterMessage:
    case SmtpStep::ClosedAfterMessage:
        return true;
    default:
        return false;
    }
}

SmtpStep ClosedFrom(SmtpStep step)
{
    return MessageOut(step) ? SmtpStep::ClosedAfterMessage : SmtpStep::Closed;
}

TSmtpStage StageOf(SmtpStep step)
{
    switch (step) {
    case SmtpStep::Closed:
    case SmtpStep::ClosedAfterMessage:
    case SmtpStep::Tls:
        return TSmtpStage::NotConnected;
    case SmtpStep::Greeting:
    case SmtpStep::Hello:
    case SmtpStep::StartTls:
    case SmtpStep::Auth:
    case SmtpStep::Quit:
    case SmtpStep::QuitAfterMessage:
        return TSmtpStage::Connected;
    default:
        return TSmtpStage::Ready;
    }
}
