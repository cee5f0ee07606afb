#pragma once

#include "control.h"
#include "hostwidgets_global.h"

#include <QDate>
#include <QWidget>

class QCalendarWidget;
class QLabel;
class QLineEdit;
class QToolButton;

// Date edit where 0 means no date. Typed as dd/MM/yyyy or picked from a
// calendar (the button, Alt+Down or F4); a valid date shows in blue with its
// weekday name. With SaveTime false only the day is kept.
class HOSTWIDGETS_EXPORT TDateEditPlus : public QWidget, public TFocusEvents
{
    Q_OBJECT
    Q_PROPERTY(bool Enabled READ isEnabled WRITE setEnabled)
    Q_PROPERTY(bool Visible READ Visible WRITE setVisible)
    Q_PROPERTY(double Date READ dateOrZero WRITE setDate)
    Q_PROPERTY(bool SaveTime READ SaveTime WRITE setSaveTime)
    Q_PROPERTY(QString Text READ Text WRITE setText)
    Q_PROPERTY(QString Hint READ toolTip WRITE setToolTip)
public:
    bool Visible() const { return !isHidden(); } // the control's own flag
    explicit TDateEditPlus(QWidget *parent = nullptr);

    // OLE date; 0 when empty. Text that is not a date throws EConvertError
    // with a Portuguese message, so a half-typed date is never read as none.
    double Date() const;
    double dateOrZero() const; // 0 also for text that is not a date
    void setDate(double oleDate); // 0 empties the edit
    bool SaveTime() const { return m_saveTime; }
    void setSaveTime(bool save);
    bool isEmpty() const;
    QString Text() const;
    void setText(const QString &text);

    static QString weekdayName(QDate d); // "Domingo" ... "Sábado"

    QLineEdit *lineEdit() const { return m_edit; }
    QCalendarWidget *calendar() const { return m_calendar; }
    void showCalendar();

    void focusEntered() override { Q_EMIT OnEnter(this); }
    void focusExited() override { Q_EMIT OnExit(this); }

Q_SIGNALS:
    void OnChange(QObject *Sender);
    void OnEnter(QObject *Sender);
    void OnExit(QObject *Sender);
    void OnKeyPress(QObject *Sender, QChar *Key);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QDate typedDate() const; // null when empty or not a date
    void textEdited();
    void updateLook();
    void picked(QDate d);

    QLineEdit *m_edit;
    QLabel *m_weekday;
    QToolButton *m_button;
    QCalendarWidget *m_calendar = nullptr;
    bool m_saveTime = false;
    double m_time = 0; // fraction of a day kept with SaveTime
};
