#pragma once

#include "hostcore_global.h"

#include <QByteArray>
#include <QString>

#include <exception>

// Base of every error that carries a message for the person. The message is
// Portuguese and safe to show (no SQL, paths or stack traces).
class HOSTCORE_EXPORT Exception : public std::exception
{
public:
    explicit Exception(QString message);
    const QString &Message() const noexcept { return m_message; }
    const char *what() const noexcept override { return m_utf8.constData(); }

private:
    QString m_message;
    QByteArray m_utf8;
};

// The silent abort: ends the current action with no message.
class HOSTCORE_EXPORT EAbort : public Exception
{
public:
    EAbort();
};

[[noreturn]] HOSTCORE_EXPORT void Abort();

class HOSTCORE_EXPORT EConvertError : public Exception
{
public:
    using Exception::Exception;
};

class HOSTCORE_EXPORT ECborError : public Exception
{
public:
    using Exception::Exception;
};

class HOSTCORE_EXPORT EDatabaseError : public Exception
{
public:
    using Exception::Exception;
};

// Transport failures and failure results of remote calls.
class HOSTCORE_EXPORT ENetError : public Exception
{
public:
    using Exception::Exception;
};

class HOSTCORE_EXPORT EServerError : public Exception
{
public:
    using Exception::Exception;
};

// A streamed answer the server broke off after some of its rows went out;
// the message is the failure it reports (Envelope::brokenOff). Wherever no
// answer is expected it is just malformed input.
class HOSTCORE_EXPORT EAnswerBrokenOff : public ECborError
{
public:
    using ECborError::ECborError;
};

// What MensErro raises: an error shown to the person as is.
class HOSTCORE_EXPORT EMensErro : public Exception
{
public:
    using Exception::Exception;
};
