#pragma once

#include "hostwidgets_global.h"

#include <QAction>

// A menu entry. Checked is the program's to set: a click runs OnClick and
// leaves the check mark alone unless AutoCheck is on. Click() runs OnClick
// when the item is enabled, as the shortcut does.
class HOSTWIDGETS_EXPORT TMenuItem : public QAction
{
    Q_OBJECT
    Q_PROPERTY(QString Caption READ text WRITE setText)
    Q_PROPERTY(bool Checked READ Checked WRITE setCheckedState)
    Q_PROPERTY(bool AutoCheck READ AutoCheck WRITE setAutoCheck)
    Q_PROPERTY(bool Enabled READ isEnabled WRITE setEnabled)
    Q_PROPERTY(QString ShortCut READ ShortCutText WRITE setShortCutText)
    Q_PROPERTY(QString Hint READ statusTip WRITE setStatusTip)
public:
    explicit TMenuItem(QObject *parent = nullptr);

    bool Checked() const { return m_checked; }
    void setCheckedState(bool checked);
    bool AutoCheck() const { return m_autoCheck; }
    void setAutoCheck(bool autoCheck);
    QString ShortCutText() const { return shortcut().toString(QKeySequence::PortableText); }
    void setShortCutText(const QString &text);

    void Click();

Q_SIGNALS:
    void OnClick(QObject *Sender);

private:
    void showCheck();

    bool m_checked = false;
    bool m_autoCheck = false;
};
