#include "colors.h"

#include <QApplication>
#include <QWidget>

QColor TSystemColor::color() const
{
    return QApplication::palette().color(QPalette::Active, role);
}

void setWidgetColor(QWidget *w, const QColor &color)
{
    QPalette p = w->palette();
    p.setColor(QPalette::Window, color);
    p.setColor(QPalette::Base, color);
    w->setPalette(p);
    w->setAutoFillBackground(true);
}

QColor widgetColor(const QWidget *w)
{
    return w->palette().color(w->backgroundRole());
}
