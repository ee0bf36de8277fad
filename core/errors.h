#pragma once

#include <QByteArray>
#include <QString>
#include <exception>

// An error meant for the user: its message is what the standard error box shows.
class AppError : public std::exception {
public:
    explicit AppError(QString message) : m_message(std::move(message)), m_what(m_message.toUtf8()) {}
    const QString &message() const noexcept { return m_message; }
    const char *what() const noexcept override { return m_what.constData(); }

private:
    QString m_message;
    QByteArray m_what;
};

// A text that is not a number, or not a usable quantity.
class EConvertError : public AppError {
public:
    using AppError::AppError;
};

// A failed file operation; code is the system's error number (errno).
class EInOutError : public AppError {
public:
    EInOutError(int code, QString message) : AppError(std::move(message)), m_code(code) {}
    int code() const noexcept { return m_code; }

private:
    int m_code;
};

// Bytes that are no order file as the program writes it; line is the first line (1-based) that
// is not, and the message names it.
class OrderFileFormatError : public AppError {
public:
    OrderFileFormatError(int line, QString message) : AppError(std::move(message)), m_line(line) {}
    int line() const noexcept { return m_line; }

private:
    int m_line;
};
