#include "menuitem.h"

TMenuItem::TMenuItem(QObject *parent)
    : QAction(parent)
{
    setShortcutContext(Qt::WindowShortcut);
    connect(this, &QAction::triggered, this, [this] {
        if (m_autoCheck)
            m_checked = !m_checked;
        showCheck();
        Q_EMIT OnClick(this);
    });
}

void TMenuItem::setCheckedState(bool checked)
{
    m_checked = checked;
    showCheck();
}

void TMenuItem::setAutoCheck(bool autoCheck)
{
    m_autoCheck = autoCheck;
    showCheck();
}

// A command is checkable only while it has a mark to show (or toggles one):
// otherwise styles draw an empty box beside it and screen readers announce
// "not checked" for what is no option at all. The state is ours, not Qt's.
void TMenuItem::showCheck()
{
    if (m_checked || m_autoCheck)
        setCheckable(true);
    setChecked(m_checked);
    if (!m_checked && !m_autoCheck)
        setCheckable(false);
}

void TMenuItem::setShortCutText(const QString &text)
{
    setShortcut(QKeySequence::fromString(text, QKeySequence::PortableText));
}

void TMenuItem::Click()
{
    if (isEnabled())
        Q_EMIT OnClick(this);
}
