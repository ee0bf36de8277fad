#include "orca.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTest>

namespace {
// Orca's start with Python, GTK and its scripts, under a loaded machine.
constexpr int kStartMilliseconds = 60000;
constexpr int kEndMilliseconds = 10000;
constexpr char kProgram[] = "/usr/bin/orca";
// The line Orca logs once its listeners are registered and it waits for events.
constexpr char kListening[] = "ORCA: Starting registry";
// Orca's settings hook, run as it starts: its debug log is written a line at a time, so that the
// test reads each utterance as soon as Orca has it.
constexpr char kCustomizations[] = "import orca.debug\n"
                                   "orca.debug.debugFile.reconfigure(line_buffering=True)\n";
} // namespace

Orca::Orca()
{
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
}

Orca::~Orca()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.terminate();
    if (!m_process.waitForFinished(kEndMilliseconds)) {
        m_process.kill();
        m_process.waitForFinished(kEndMilliseconds);
    }
}

bool Orca::start()
{
    if (!QFileInfo(QString::fromLatin1(kProgram)).isExecutable()) {
        m_error = QStringLiteral("Orca is not installed (Debian package orca)");
        return false;
    }
    if (!m_home.isValid()) {
        m_error = QStringLiteral("no temporary folder for Orca's settings");
        return false;
    }
    const QString prefs = m_home.filePath("prefs");
    QFile custom(prefs + "/orca-customizations.py");
    if (!QDir().mkpath(prefs) || !custom.open(QIODevice::WriteOnly) || custom.write(kCustomizations) < 0) {
        m_error = QStringLiteral("Orca's settings could not be written: ") + custom.errorString();
        return false;
    }
    custom.close();

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", m_home.path()); // nothing of the machine's own Orca settings
    env.insert("XDG_CONFIG_HOME", m_home.filePath("config"));
    env.insert("XDG_DATA_HOME", m_home.filePath("data"));
    env.insert("PYTHONDONTWRITEBYTECODE", "1");
    m_process.setProcessEnvironment(env);
    m_process.setStandardOutputFile(QProcess::nullDevice());
    m_process.start(QString::fromLatin1(kProgram),
                    {"--disable=speech", "--disable=braille", "--user-prefs=" + prefs,
                     "--debug-file=" + m_home.filePath("debug.out")});
    const bool listening = QTest::qWaitFor(
        [this] { return m_process.state() == QProcess::NotRunning || logText().contains(kListening); },
        kStartMilliseconds);
    if (listening && m_process.state() != QProcess::NotRunning)
        return true;
    m_error = QStringLiteral("Orca did not start: ") + m_process.errorString() + "\n" + logText().right(2000);
    return false;
}

QString Orca::logText() const
{
    QFile log(m_home.filePath("debug.out"));
    return log.open(QIODevice::ReadOnly) ? QString::fromUtf8(log.readAll()) : QString();
}

namespace {

QStringList captured(const QRegularExpression &pattern, const QString &text)
{
    QStringList all;
    auto it = pattern.globalMatch(text);
    while (it.hasNext())
        all << it.next().captured(1);
    return all;
}

} // namespace

QStringList Orca::spoken(qsizetype from) const
{
    // "SPEECH OUTPUT: 'text'", then the voice it is spoken with: "{'established': False}".
    static const QRegularExpression utterance(QStringLiteral("SPEECH OUTPUT: '(.*)'(?: voice=\\S+)?\\s*(?:\\{.*)?$"),
                                              QRegularExpression::MultilineOption);
    return captured(utterance, logText().mid(from));
}

QStringList Orca::foci(qsizetype from) const
{
    static const QRegularExpression focus(QStringLiteral("EVENT MANAGER: locusOfFocus: (\\[.*?\\]) activeScript"));
    return captured(focus, logText().mid(from));
}
