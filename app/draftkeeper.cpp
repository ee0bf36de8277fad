/*
 * Keeps the draft file current through a single-shot timer and a pending flag. A reported change
 * raises the flag and starts the timer; the timer or an early flush leads to the write, which
 * fetches the form's values only then and signals the outcome. The start reads the previous run's
 * file, so it must come before the first write.
 */
#include "app/draftkeeper.h"

#include "core/errors.h"

#include <QDateTime>
#include <QFileInfo>
#include <cstdio>

DraftKeeper::DraftKeeper(QString folder, std::function<OrderValues()> order)
    : m_path(DraftPath(folder)), m_order(std::move(order))
{
    m_timer.setSingleShot(true);
    m_timer.setInterval(kWriteDelayMs);
    connect(&m_timer, &QTimer::timeout, this, &DraftKeeper::write);
}

DraftKeeper::Start DraftKeeper::takeStartDraft()
{
    Start start;
    try {
        const std::optional<QByteArray> bytes = ReadDraftFile(m_path);
        if (bytes)
            start.draft = ReadDraft(*bytes);
    } catch (const AppError &error) {
        start.problem = error.message();
        // If this throws as well, asidePath stays empty and problem holds both reasons, one per
        // line.
        try {
            start.asidePath = SetDraftAside(m_path, QDateTime::currentDateTimeUtc());
        } catch (const AppError &aside) {
            start.problem += QLatin1Char('\n') + aside.message();
        }
        // The customer's note names the file; the reason goes where a technician looks.
        std::fprintf(stderr, "valdor: %s\n", qUtf8Printable(start.problem));
    }
    return start;
}

QString DraftKeeper::restoredNote(const QDateTime &saved)
{
    return tr("The form holds the order as you left it on %1.")
        .arg(saved.toLocalTime().toString(QStringLiteral("dd.MM.yyyy, HH:mm")));
}

QString DraftKeeper::setAsideNote(const QString &asidePath)
{
    return tr("The kept form could not be read and was set aside as %1.").arg(QFileInfo(asidePath).fileName());
}

QString DraftKeeper::failedNote()
{
    return tr("The form cannot be kept now; the copy kept before stays.");
}

void DraftKeeper::changed()
{
    m_pending = true;
    // A running timer is not restarted: changes at 0, 400 and 900 ms share one write at about 1000
    // ms, so steady typing cannot postpone it.
    if (!m_timer.isActive())
        m_timer.start();
}

void DraftKeeper::flush()
{
    if (m_pending)
        write();
}

void DraftKeeper::discard()
{
    // A write still waiting would bring the removed file back.
    m_timer.stop();
    m_pending = false;
    try {
        RemoveDraftFile(m_path);
    } catch (const AppError &error) {
        emit writeFailed(error.message());
    }
}

void DraftKeeper::write()
{
    m_timer.stop();
    m_pending = false;
    try {
        WriteDraftFile(m_path, DraftBytes({m_order(), QDateTime::currentDateTimeUtc()}));
    } catch (const AppError &error) {
        emit writeFailed(error.message());
        return;
    }
    emit written();
}
