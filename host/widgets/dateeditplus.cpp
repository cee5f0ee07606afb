/*
 * Edits a date as masked text and exchanges it with callers as an OLE day number, where 0 stands
 * for no date. The text in the line edit is the only store of the day: typing, setDate, setText
 * and a calendar pick all end there, and its textChanged signal then refreshes the look and emits
 * OnChange. The time of day can't be seen in the text, so it is kept beside it and added back when
 * the date is read. Keys reach the line edit through an event filter, which opens the calendar or
 * runs OnKeyPress first.
 */
#include "dateeditplus.h"

#include "colors.h"

#include <errors.h>
#include <formats.h>

#include <QCalendarWidget>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>

#include <cmath>
#include <memory>

namespace {
// Used for both writing and parsing, so text put in by setDate reads back as the same day. The
// input mask set in the constructor must keep the same layout.
const QString displayFormat = QStringLiteral("dd/MM/yyyy");
}

TDateEditPlus::TDateEditPlus(QWidget *parent)
    : QWidget(parent)
    , m_edit(new QLineEdit(this))
    , m_weekday(new QLabel(this))
    , m_button(new QToolButton(this))
{
    ensureFocusTracking();
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    m_edit->setInputMask(QStringLiteral("99/99/9999;_"));
    m_edit->setObjectName(QStringLiteral("edit"));
    m_edit->installEventFilter(this);
    m_weekday->setObjectName(QStringLiteral("weekday"));
    m_button->setObjectName(QStringLiteral("calendarButton"));
    m_button->setText(QStringLiteral("▾"));
    m_button->setToolTip(QStringLiteral("Calendário"));
    m_button->setAccessibleName(QStringLiteral("Calendário"));
    m_button->setFocusPolicy(Qt::NoFocus);
    layout->addWidget(m_edit, 1);
    layout->addWidget(m_weekday);
    layout->addWidget(m_button);
    // Focus given to the whole control lands in the line edit, and the button takes none, so a
    // click on it leaves the focus where it was.
    setFocusProxy(m_edit);
    setFocusPolicy(Qt::StrongFocus);
    connect(m_edit, &QLineEdit::textChanged, this, &TDateEditPlus::textEdited);
    connect(m_button, &QToolButton::clicked, this, &TDateEditPlus::showCalendar);
    // No textChanged has fired yet, so the first look is set by hand.
    updateLook();
}

QDate TDateEditPlus::typedDate() const
{
    // Null for text that fits the mask but names no day, such as 31/02/2024.
    return QDate::fromString(m_edit->text(), displayFormat);
}

bool TDateEditPlus::isEmpty() const
{
    // The mask's slashes stay in the text even when nothing is typed ("//"), so only digits count
    // as content.
    const QString t = m_edit->text();
    return std::none_of(t.begin(), t.end(), [](QChar c) { return c.isDigit(); });
}

double TDateEditPlus::Date() const
{
    if (isEmpty())
        return 0;
    const QDate d = typedDate();
    if (!d.isValid())
        throw EConvertError(
            QStringLiteral("\"%1\" não é uma data válida. Use o formato dd/mm/aaaa.")
                .arg(m_edit->text()));
    // The kept time is added to whatever day the text now holds, so typing or picking another day
    // keeps the time given by the last setDate.
    return DateToOle(d) + (m_saveTime ? m_time : 0.0);
}

double TDateEditPlus::dateOrZero() const
{
    const QDate d = isEmpty() ? QDate() : typedDate();
    return d.isValid() ? DateToOle(d) + (m_saveTime ? m_time : 0.0) : 0.0;
}

void TDateEditPlus::setDate(double oleDate)
{
    // NaN and infinity empty the edit just as 0 does.
    if (oleDate == 0 || !std::isfinite(oleDate)) {
        m_time = 0;
        m_edit->clear();
        return;
    }
    const QDateTime dt = OleToDateTime(oleDate);
    // With SaveTime on, 45000.25 keeps 0.25 here. It is set before the text because setText emits
    // OnChange, and a handler that reads Date() must find the new time.
    m_time = m_saveTime ? oleDate - std::floor(oleDate) : 0.0;
    m_edit->setText(dt.date().toString(displayFormat));
}

void TDateEditPlus::setSaveTime(bool save)
{
    // Turning it on brings no time back: the fraction is taken in setDate, so SaveTime must be set
    // before the date.
    m_saveTime = save;
    if (!save)
        m_time = 0;
}

QString TDateEditPlus::Text() const
{
    return isEmpty() ? QString() : m_edit->text();
}

void TDateEditPlus::setText(const QString &text)
{
    m_edit->setText(text);
}

QString TDateEditPlus::weekdayName(QDate d)
{
    static const char *const names[]
        = { "Segunda", "Terça", "Quarta", "Quinta", "Sexta", "Sábado", "Domingo" };
    // dayOfWeek() runs from 1 for Monday to 7 for Sunday, hence the minus one; Sunday gives
    // names[6]. An invalid date would give index -1, so it is caught first.
    return d.isValid() ? QString::fromUtf8(names[d.dayOfWeek() - 1]) : QString();
}

void TDateEditPlus::textEdited()
{
    updateLook();
    Q_EMIT OnChange(this);
}

void TDateEditPlus::updateLook()
{
    const QDate d = typedDate();
    QPalette p = m_edit->palette();
    p.setColor(QPalette::Text, d.isValid() ? clBlue : clWindowText.color());
    m_edit->setPalette(p);
    m_weekday->setText(weekdayName(d));
}

void TDateEditPlus::showCalendar()
{
    if (!m_calendar) {
        m_calendar = new QCalendarWidget(this);
        // A popup is a window of its own, which is why its position is given in global
        // coordinates.
        m_calendar->setWindowFlags(Qt::Popup);
        m_calendar->setLocale(QLocale(QLocale::Portuguese, QLocale::Brazil));
        m_calendar->setFirstDayOfWeek(Qt::Sunday);
        m_calendar->setGridVisible(true);
        connect(m_calendar, &QCalendarWidget::clicked, this, &TDateEditPlus::picked);
        connect(m_calendar, &QCalendarWidget::activated, this, &TDateEditPlus::picked);
    }
    const QDate d = typedDate();
    m_calendar->setSelectedDate(d.isValid() ? d : QDate::currentDate());
    m_calendar->move(mapToGlobal(QPoint(0, height())));
    m_calendar->show();
    m_calendar->setFocus();
}

void TDateEditPlus::picked(QDate d)
{
    if (m_calendar)
        m_calendar->hide();
    // Goes through textChanged like typing does, so the look and OnChange follow without further
    // calls.
    m_edit->setText(d.toString(displayFormat));
    m_edit->setFocus();
}

bool TDateEditPlus::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_edit || event->type() != QEvent::KeyPress)
        return false;
    auto *ke = static_cast<QKeyEvent *>(event);
    // Tested before the key filter, so OnKeyPress does not see the keys that open the calendar.
    if (ke->key() == Qt::Key_F4
        || (ke->key() == Qt::Key_Down && (ke->modifiers() & Qt::AltModifier))) {
        showCalendar();
        return true;
    }
    QKeyEvent *replacement = nullptr;
    if (!filterKeyPress(
            ke, [this](QChar *k) { Q_EMIT OnKeyPress(this, k); }, &replacement))
        return true;
    if (replacement) {
        std::unique_ptr<QKeyEvent> owned(replacement);
        // Calling event() directly passes by the event filters; sending the event would bring it
        // back here and emit OnKeyPress a second time. Returning true then drops the original key.
        m_edit->event(replacement);
        return true;
    }
    return false;
}
