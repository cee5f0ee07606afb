#pragma once

#include "hostcore_global.h"

#include <QObject>
#include <QString>
#include <QStringList>

// A form's message catalogue: lines of key "|" text; code refers to messages by key.
class HOSTCORE_EXPORT TMessages : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QStringList Lines READ Lines WRITE setLines)
public:
    explicit TMessages(QObject *parent = nullptr);

    QStringList Lines() const { return m_lines; }
    void setLines(const QStringList &lines) { m_lines = lines; }

    // The text after the first "|" of the first line whose key is exactly key.
    // A missing key is a programming fault: it returns the empty text and warns.
    QString Msg(const QString &key) const;

private:
    QStringList m_lines;
};
