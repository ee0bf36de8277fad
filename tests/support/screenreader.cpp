/*
 * Turns the output of a listening child process into an ordered list of events that a test can
 * search. The constructor connects the reading of lines, so that it already works while the start
 * waits for the line "ready"; every other line is taken as one JSON object. Indexes into the list
 * stay valid because it only grows: a test can note its size, act, and search from there.
 */
#include "screenreader.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>

namespace {
// The listener's start with Python and its bindings, under a loaded machine.
constexpr int kStartMilliseconds = 30000;
} // namespace

ScreenReader::ScreenReader()
{
    connect(&m_process, &QProcess::readyReadStandardOutput, this, &ScreenReader::read);
}

ScreenReader::~ScreenReader()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.kill();
    m_process.waitForFinished(kStartMilliseconds);
}

bool ScreenReader::start()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("PYTHONDONTWRITEBYTECODE", "1"); // nothing written into the source tree
    m_process.setProcessEnvironment(env);
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // Debian's own interpreter: it is the one that has the bindings.
    m_process.start("/usr/bin/python3", {QStringLiteral(VALDOR_TEST_SUPPORT_DIR "/screenreader.py")});
    QSignalSpy said(&m_process, &QProcess::readyReadStandardOutput);
    // The flag is set by read(), which the same signal calls while the spy's wait runs the event
    // loop.
    while (!m_ready) {
        if (m_process.state() == QProcess::NotRunning || !said.wait(kStartMilliseconds)) {
            m_error = QStringLiteral("the listener did not start: ") + m_process.errorString();
            return false;
        }
    }
    return true;
}

void ScreenReader::read()
{
    // Whole lines only: the start of a line stays in the process's buffer until its end arrives.
    while (m_process.canReadLine()) {
        const QByteArray line = m_process.readLine().trimmed();
        if (line == "ready") {
            m_ready = true;
            continue;
        }
        // A line that is no JSON object gives an empty one, and so an entry with empty texts and
        // detail1 0, which neither search matches as a shown or focused object.
        const QJsonObject o = QJsonDocument::fromJson(line).object();
        m_heard.append({o.value("event").toString(), o.value("detail1").toInt(), o.value("role").toString(),
                        o.value("name").toString()});
    }
}

qsizetype ScreenReader::findShown(qsizetype from, const QStringList &roles, const QString &name) const
{
    for (qsizetype i = from; i < m_heard.size(); ++i) {
        const Heard &h = m_heard[i];
        // The role may be any of the list, but the name must be equal in full, case included.
        if (h.event == "object:state-changed:showing" && h.detail1 == 1 && roles.contains(h.role) && h.name == name)
            return i;
    }
    return -1;
}

qsizetype ScreenReader::findFocus(qsizetype from) const
{
    for (qsizetype i = from; i < m_heard.size(); ++i) {
        if (isFocus(m_heard[i]))
            return i;
    }
    return -1;
}

bool ScreenReader::isFocus(const Heard &heard)
{
    return heard.event == "object:state-changed:focused" && heard.detail1 == 1;
}
