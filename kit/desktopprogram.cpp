#include "kit/desktopprogram.h"

#include <QProcess>
#include <QTimer>

#include <cstdio>
#include <utility>

namespace {

// What a desktop program says, passed on to the program's standard error as it came.
void forwardToStandardError(QProcess *program)
{
    const QByteArray said = program->readAllStandardOutput();
    std::fwrite(said.constData(), 1, size_t(said.size()), stderr);
}

} // namespace

TDesktopProgram::TDesktopProgram(const QString &name, QObject *parent) : QObject(parent), m_handOver(new QTimer(this))
{
    setObjectName(name);
    m_handOver->setObjectName(name + QStringLiteral("HandOver"));
    m_handOver->setSingleShot(true);
    m_handOver->setInterval(kHandOverMs);
    connect(m_handOver, &QTimer::timeout, this, [this] { end(false); });
}

// A program still open is the customer's: its process object is let go, never deleted, since
// deleting it would end the program.
TDesktopProgram::~TDesktopProgram()
{
    static QList<QProcess *> leftOpen;
    for (QProcess *program : findChildren<QProcess *>(Qt::FindDirectChildrenOnly)) {
        if (program->state() == QProcess::NotRunning)
            continue;
        program->disconnect(this);
        program->setParent(nullptr);
        leftOpen << program;
    }
}

void TDesktopProgram::Start(const QString &program, const QStringList &arguments)
{
    if (m_watched)
        return;
    m_watched = new QProcess(this);
    m_watched->setProcessChannelMode(QProcess::MergedChannels);
    QProcess *started = m_watched;
    connect(started, &QProcess::readyReadStandardOutput, started, [started] { forwardToStandardError(started); });
    connect(started, &QProcess::started, this, &TDesktopProgram::Started);
    connect(started, &QProcess::finished, this, [this](int code, QProcess::ExitStatus status) {
        end(status != QProcess::NormalExit || code != 0);
    });
    connect(started, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart) // no finished signal follows
            end(true);
    });
    m_handOver->start();
    started->start(program, arguments);
}

// The watch ends: the program failed, ended well, or took over. One that still runs goes on by
// itself; its process object goes when it ends.
void TDesktopProgram::end(bool failed)
{
    if (!m_watched)
        return;
    QProcess *program = std::exchange(m_watched, nullptr);
    m_handOver->stop();
    forwardToStandardError(program);
    program->disconnect(this);
    if (program->state() == QProcess::NotRunning)
        program->deleteLater();
    else
        connect(program, &QProcess::finished, program, &QObject::deleteLater);
    emit Ended(failed);
}
