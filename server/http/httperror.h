#pragma once

#include <QString>

#include <exception>

// A request that ends with a status other than 200. message goes to the
// client (Portuguese, for the person); detail only to the log.
class HttpError : public std::exception
{
public:
    HttpError(int status, QString message, QString detail = {})
        : m_status(status)
        , m_message(std::move(message))
        , m_detail(std::move(detail))
    { }
    int status() const noexcept { return m_status; }
    const QString &message() const noexcept { return m_message; }
    const QString &detail() const noexcept { return m_detail; }
    const char *what() const noexcept override { return "HttpError"; }
    // Seconds the client should wait before trying again (0: none said).
    int retryAfter() const noexcept { return m_retryAfter; }
    void setRetryAfter(int seconds) noexcept { m_retryAfter = seconds; }

private:
    int m_status;
    QString m_message;
    QString m_detail;
    int m_retryAfter = 0;
};
