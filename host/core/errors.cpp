/*
 * Keeps each message with a UTF-8 copy that what() points into.
 */
#include "errors.h"

Exception::Exception(QString message)
    : m_message(std::move(message))
    , m_utf8(m_message.toUtf8())
{ }

EAbort::EAbort()
    : Exception(QStringLiteral("Operação cancelada"))
{ }

void Abort()
{
    throw EAbort();
}
