#include "menuitem.h"

TMenuItem::TMenuItem(QObject *parent)
    : QAction(parent)
{
    // Always checkable so a check mark can be shown; the state is ours.
    setCheckable(true);
    setShortcutContext(Qt::WindowShortcut);
    connect(this, &QAction::triggered, this, [this] {
        if (m_autoCheck)
            m_checked = !m_checked;
        setChecked(m_checked);
        Q_EMIT OnClick(this);
    });
}

void TMenuItem::setCheckedState(bool checked)
{
    m_checked = checked;
    setChecked(checked);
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
