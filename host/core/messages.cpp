/*
 * Finds a message by scanning the lines in order and logs a warning when no key matches.
 */
#include "messages.h"
#include "corelog_p.h"

#include <QLoggingCategory>

TMessages::TMessages(QObject *parent)
    : QObject(parent)
{ }

QString TMessages::Msg(const QString &key) const
{
    for (const QString &line : m_lines) {
        const qsizetype bar = line.indexOf(u'|');
        // A line without a bar has no key and is skipped.
        if (bar < 0)
            continue;
        if (QStringView(line).left(bar) == key)
            return line.mid(bar + 1);
    }
    qCWarning(lcHostCore, "TMessages %s: no message with key \"%s\"", qPrintable(objectName()),
              qPrintable(key));
    return QString();
}
