// valdor-orders: the firm's received orders, from its mail folders to CSV or JSON Lines on
// standard output, one record an order. Reads only: the mail folders are never changed.
//
//   PATH... --> MessageFiles() --> ReadMail() (GMime, GPGME) --> ReadOrderMail() --> a record

#include "core/errors.h"
#include "importsettings.h"
#include "firm/csv.h"
#include "firm/mailread.h"
#include "firm/orderimport.h"
#include "firm/seenorders.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <unistd.h>

namespace {

// Exit statuses: every order read; some could not be; wrong usage (nothing read).
constexpr int kAllRead = 0;
// Also the status when the output or the state file could not be written, even if every order was
// read.
constexpr int kSomeUnread = 1;
// Also the status for a state file that cannot be read, since run() turns that error into a
// UsageError.
constexpr int kWrongUsage = 2;

// A run shorter than this shows no progress line; a longer one updates it this often.
constexpr int kProgressAfterMs = 1000;
constexpr int kProgressEveryMs = 200;

const char kUsage[] =
    "Użycie: valdor-orders [--format csv|json] [--new PLIK_STANU] [--account LOGIN] ŚCIEŻKA...\n"
    "Zamówienia z poczty (Maildir, folder plików .eml albo jeden plik wiadomości) na standardowe wyjście:\n"
    "CSV (RFC 4180, UTF-8, z nagłówkiem) albo JSON Lines, jeden rekord na zamówienie.\n"
    "  --format csv|json    postać rekordów (domyślnie csv)\n"
    "  --new PLIK_STANU     tylko zamówienia nie wypisane wcześniej; zapisane po pełnym przebiegu\n"
    "  --account LOGIN      konto programu na serwerze firmy (domyślnie to z budowy)\n"
    "Wynik: 0 wszystkie zamówienia odczytane, 1 niektórych nie dało się odczytać, 2 złe wywołanie.\n";

// An empty stateFile means that no state is kept: nothing is skipped as seen, and nothing is
// recorded.
struct Options {
    bool json = false;
    QString stateFile;
    QString account;
    QStringList paths;
};

// Thrown while the arguments, the paths and the state file are checked, which is before the first
// byte goes to standard output; main() prints the reason with the usage text.
struct UsageError {
    QString reason;
};

Options parseArguments(const QStringList &arguments)
{
    Options options;
    options.account = importSettings().OrderSmtpUser;
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString &argument = arguments[i];
        // Takes the argument after the option and moves `i` past it, so that the loop does not
        // read it as a path. `argument` still refers to the option itself, which the error message
        // names.
        const auto value = [&]() {
            if (i + 1 >= arguments.size())
                throw UsageError{QStringLiteral("%1 wymaga wartości").arg(argument)};
            return arguments[++i];
        };
        if (argument == u"--format") {
            const QString format = value();
            if (format != u"csv" && format != u"json")
                throw UsageError{QStringLiteral("nieznany format „%1”: csv albo json").arg(format)};
            options.json = format == u"json";
        } else if (argument == u"--new") {
            options.stateFile = value();
        } else if (argument == u"--account") {
            options.account = value();
        } else if (argument == u"--") {
            // Everything after "--" is a path, even when it begins with "-".
            options.paths += arguments.mid(i + 1);
            break;
        } else if (argument.startsWith(u'-') && argument != u"-") {
            throw UsageError{QStringLiteral("nieznana opcja %1").arg(argument)};
        } else {
            // A lone "-" ends up here too and is an ordinary path of that name, not standard
            // input.
            options.paths << argument;
        }
    }
    if (options.paths.isEmpty())
        throw UsageError{QStringLiteral("brak ścieżki do poczty")};
    return options;
}

// The message files of one PATH: a Maildir's delivered messages (new/ and cur/, not tmp/, where
// a message is still being written), a folder's .eml files, or the one file. Sorted by name, so
// that a Maildir's come in the order they arrived (its names begin with the time of delivery).
QStringList messageFiles(const QString &path)
{
    const QFileInfo info(path);
    if (!info.exists())
        throw UsageError{QStringLiteral("%1 nie istnieje").arg(path)};
    // A file named directly is taken whatever its suffix; the .eml filter holds only for folders.
    if (!info.isDir())
        return {path};
    const QDir folder(path);
    QFileInfoList found;
    if (folder.exists(QStringLiteral("new")) && folder.exists(QStringLiteral("cur"))) {
        for (const char *sub : {"new", "cur"})
            found += QDir(folder.filePath(QLatin1StringView(sub))).entryInfoList(QDir::Files | QDir::Hidden);
    } else {
        found = folder.entryInfoList({QStringLiteral("*.eml")}, QDir::Files);
    }
    // Only the file name is compared, not the folder, so that new/ and cur/ are merged:
    // new/1700000100.a comes before cur/1700000200.b, which whole paths would put the other way
    // round.
    std::sort(found.begin(), found.end(), [](const QFileInfo &a, const QFileInfo &b) { return a.fileName() < b.fileName(); });
    QStringList files;
    for (const QFileInfo &file : found)
        files << file.filePath();
    return files;
}

// The bytes of a message file, or why it cannot be read.
std::optional<QByteArray> readMessage(const QString &path, QString &problem)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        problem = QStringLiteral("nie można otworzyć: ") + file.errorString();
        return std::nullopt;
    }
    // One byte over the limit is asked for: 16777216 bytes are still a message, 16777217 show that
    // the file is too large, and the rest of it need not be read.
    QByteArray bytes = file.read(kLargestMessageBytes + 1);
    if (bytes.size() > kLargestMessageBytes) {
        problem = QStringLiteral("większa niż %1 MiB, nie jest zamówieniem").arg(kLargestMessageBytes / (1024 * 1024));
        return std::nullopt;
    }
    return bytes;
}

// Standard output written whole, or the run does not count as complete.
bool writeOut(const QByteArray &bytes)
{
    // A full count only means that stdio took the bytes, some perhaps into its buffer; run()
    // flushes at the end before it judges the output.
    return std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout) == size_t(bytes.size());
}

// The progress line on a terminal: rewritten in place, and wiped before any other line.
class Progress {
public:
    explicit Progress(qsizetype total) : m_total(total), m_shown(isatty(STDERR_FILENO)) {}
    void step(qsizetype done)
    {
        // Nothing is drawn when standard error is no terminal, or in the first second. After that
        // a line appears at 1000 ms at the earliest, the next not before 1200 ms, and only when a
        // file is finished.
        if (!m_shown || !m_start.hasExpired(kProgressAfterMs) || !m_next.hasExpired())
            return;
        std::fprintf(stderr, "\r\033[KWiadomości: %lld z %lld", qlonglong(done), qlonglong(m_total));
        std::fflush(stderr);
        m_next = QDeadlineTimer(kProgressEveryMs);
        m_onScreen = true;
    }
    void wipe()
    {
        // Without a line on the screen nothing is written, so the escape sequence stays out of a
        // redirected standard error.
        if (m_onScreen)
            std::fputs("\r\033[K", stderr);
        m_onScreen = false;
    }

private:
    qsizetype m_total;
    bool m_shown;
    bool m_onScreen = false;
    QElapsedTimer m_start = [] { QElapsedTimer t; t.start(); return t; }();
    QDeadlineTimer m_next{0};
};

void complain(Progress &progress, const QString &line)
{
    progress.wipe();
    std::fprintf(stderr, "valdor-orders: %s\n", qUtf8Printable(line));
}

int run(const Options &options)
{
    // All paths are listed before any output, so a path that does not exist stops the run with
    // nothing written.
    QStringList files;
    for (const QString &path : options.paths)
        files += messageFiles(path);
    SeenOrders seen;
    if (!options.stateFile.isEmpty()) {
        try {
            seen = ReadSeenOrders(options.stateFile);
        } catch (const AppError &e) {
            throw UsageError{e.message()};
        }
    }
    // Order numbers from earlier runs count as well, so with a state file an order sent again
    // later is still marked as a duplicate.
    QSet<QString> numbers(seen.cbegin(), seen.cend());
    const Settings settings = importSettings();
    const QStringList columns = CsvColumns();
    // The CSV header is written even when no order follows; JSON Lines has none.
    bool complete = !options.json ? writeOut(CsvRecord(columns)) : true;
    int unread = 0;
    Progress progress(files.size());
    // The step stands in the loop's own increment so that it also runs after each `continue`; it
    // passes the number of files done, one more than the index just handled.
    for (qsizetype i = 0; i < files.size(); progress.step(++i)) {
        const QString &path = files[i];
        QString problem;
        const std::optional<QByteArray> bytes = readMessage(path, problem);
        if (!bytes) {
            complain(progress, path + QStringLiteral(": ") + problem);
            ++unread;
            continue;
        }
        MailFacts mail;
        try {
            mail = ReadMail(*bytes);
        } catch (const MailReadError &) {
            // Not counted as unread, so a stray file in a mail folder does not change the exit
            // status.
            continue; // no message, so no order
        }
        const QString identity = MessageIdentity(mail.messageId, *bytes);
        // `seen` also grows during this run, so with a state file a second message of the same
        // identity is skipped. Without one it is written again, marked as a duplicate by its order
        // number.
        if (!options.stateFile.isEmpty() && seen.contains(identity))
            continue;
        const ImportedOrder order = ReadOrderMail(mail, settings);
        if (order.kind == ImportedOrder::NotAnOrder)
            continue;
        // The message is not put into `seen`, so the next run with the same state file tries it
        // again and complains again if it still fails.
        if (order.kind == ImportedOrder::Unreadable) {
            complain(progress, path + QStringLiteral(": ") + order.reason);
            ++unread;
            continue;
        }
        ImportMarks marks;
        marks.messageId = mail.messageId;
        marks.received = mail.received.isValid() ? mail.received : mail.date;
        marks.encrypted = mail.encrypted;
        marks.withoutLogin = order.withoutLogin;
        marks.throughMailProgram = order.fromFile;
        marks.throughAccount = ThroughAccount(mail.firstReceived, options.account);
        // The test must come before the insert, or every order would be its own duplicate.
        marks.duplicate = numbers.contains(order.number);
        numbers.insert(order.number);
        if (!options.stateFile.isEmpty())
            seen.insert(identity, order.number);
        const QJsonObject record = OrderRecord(marks, order);
        // The write stands left of `&& complete`, so records are still tried after a failure,
        // while one failure keeps `complete` false to the end.
        complete = (options.json ? writeOut(QJsonDocument(record).toJson(QJsonDocument::Compact) + '\n')
                                 : writeOut(CsvRecord(CsvTexts(record, columns))))
                   && complete;
    }
    progress.wipe();
    // The flush comes first, because a full disk or a closed pipe may show only when the buffer is
    // emptied.
    complete = std::fflush(stdout) == 0 && !std::ferror(stdout) && complete;
    if (!complete) {
        complain(progress, QStringLiteral("nie udało się zapisać wyniku na standardowe wyjście"));
        return kSomeUnread;
    }
    // Reached only when the output is complete; otherwise orders that never got out would be
    // recorded and skipped next time. Unreadable messages do not prevent it, as they are not in
    // `seen`.
    if (!options.stateFile.isEmpty()) {
        try {
            WriteSeenOrders(options.stateFile, seen);
        } catch (const AppError &e) {
            // The records are already out, but the state is not updated, so a later run may write
            // the same orders again.
            complain(progress, e.message());
            return kSomeUnread;
        }
    }
    return unread == 0 ? kAllRead : kSomeUnread;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    try {
        return run(parseArguments(application.arguments()));
    } catch (const UsageError &e) {
        std::fprintf(stderr, "valdor-orders: %s\n%s", qUtf8Printable(e.reason), kUsage);
        return kWrongUsage;
    }
}
