/*
 * Gives Qt's label and line edit a focus control that can be resolved late, key handlers that run
 * ahead of the edit, and translated edit masks. The translation first cuts the mask from the parts
 * behind it, then maps it character by character; both passes must treat a backslash the same way.
 */
#include "edits.h"

#include "keyhandlers.h"

#include <QKeyEvent>

#include <memory>

TLabel::TLabel(QWidget *parent)
    : QLabel(parent)
{ }

void TLabel::setFocusControlVariant(const QVariant &v)
{
    m_focusControl.set(this, v);
    setBuddy(m_focusControl.object);
}

void TLabel::showEvent(QShowEvent *event)
{
    if (m_focusControl.resolve(this))
        setBuddy(m_focusControl.object);
    QLabel::showEvent(event);
}

TEdit::TEdit(QWidget *parent)
    : QLineEdit(parent)
{
    ensureFocusTracking();
    connect(this, &QLineEdit::textChanged, this, [this] { Q_EMIT OnChange(this); });
}

void TEdit::keyPressEvent(QKeyEvent *event)
{
    std::unique_ptr<QKeyEvent> replacement;
    QKeyEvent *e = runKeyHandlers(this, event, replacement);
    // No event back means that a handler dropped the key, so the line edit must not see it.
    if (!e)
        return;
    QLineEdit::keyPressEvent(e);
    // The base class marks the replacement, but Qt looks at the event it sent; without this copy
    // it could not tell whether the key was used.
    if (replacement)
        event->setAccepted(replacement->isAccepted());
}

QString qtInputMask(const QString &editMask)
{
    if (editMask.isEmpty())
        return QString();
    // The mask ends at the first ';' that is not escaped.
    QString mask;
    QStringList rest;
    {
        int i = 0;
        for (; i < editMask.size(); ++i) {
            // The pair keeps its backslash for the second pass, so an escaped ';' stays in the
            // mask instead of ending it.
            if (editMask.at(i) == u'\\' && i + 1 < editMask.size()) {
                mask += editMask.mid(i, 2);
                ++i;
                continue;
            }
            if (editMask.at(i) == u';')
                break;
            mask += editMask.at(i);
        }
        if (i < editMask.size())
            rest = editMask.mid(i + 1).split(u';');
    }
    // For "00/00;1;_" the mask is "00/00" and rest holds "1" and "_", so the blank is '_'. Without
    // that last part it is a space.
    const QChar blank = rest.size() >= 2 && !rest.at(1).isEmpty() ? rest.at(1).at(0) : u' ';

    static const QString qtMeta = QStringLiteral("AaNnXx90Dd#HhBb><!\\[]{}");
    QString out;
    for (int i = 0; i < mask.size(); ++i) {
        const QChar c = mask.at(i);
        switch (c.unicode()) {
        case '!':
            break; // trimming of leading blanks: Qt has no equivalent
        case '<':
            // "<>" ends case conversion, which Qt writes as '!'; it has to be tested before a lone
            // '<'.
            if (i + 1 < mask.size() && mask.at(i + 1) == u'>') {
                out += u'!';
                ++i;
            } else {
                out += u'<';
            }
            break;
        case '>':
            out += u'>';
            break;
        case '\\':
            if (i + 1 < mask.size()) {
                out += u'\\';
                out += mask.at(++i);
            }
            break;
        case 'L':
            out += u'A';
            break;
        case 'l':
            out += u'a';
            break;
        case 'A':
            out += u'N';
            break;
        case 'a':
            out += u'n';
            break;
        case 'C':
            out += u'X';
            break;
        case 'c':
            out += u'x';
            break;
        // The digits trade places: in Qt, 9 requires a digit and 0 merely permits one.
        case '0':
            out += u'9';
            break;
        case '9':
            out += u'0';
            break;
        case '#':
            out += u'#';
            break;
        case '_':
            out += u' ';
            break;
        default:
            // A literal that Qt would read as a mask character needs a backslash: 'H' becomes
            // "\H", while '/' passes as it is.
            if (qtMeta.contains(c))
                out += u'\\';
            out += c;
            break;
        }
    }
    return out + u';' + blank;
}

TMaskEdit::TMaskEdit(QWidget *parent)
    : TEdit(parent)
{ }

void TMaskEdit::setEditMask(const QString &mask)
{
    m_editMask = mask;
    setInputMask(qtInputMask(mask));
}
