/*
 * Maps one cursor number to Qt's application-wide override: setCursor compares the new number with
 * g_cursor, then pushes, swaps or pops the override with the shape from shapeOf, and cursor()
 * reads the stored number back.
 */
#include "screen.h"

#include <QCursor>
#include <QGuiApplication>

namespace {
int g_cursor = crDefault;

Qt::CursorShape shapeOf(int cursor)
{
    switch (cursor) {
    case crCross:
        return Qt::CrossCursor;
    case crIBeam:
        return Qt::IBeamCursor;
    case crSizeNS:
        return Qt::SizeVerCursor;
    case crHourGlass:
        return Qt::WaitCursor;
    case crHandPoint:
        return Qt::PointingHandCursor;
    default:
        return Qt::ArrowCursor;
    }
}
} // namespace

void Screen::setCursor(int cursor)
{
    if (cursor == g_cursor)
        return;
    if (cursor == crDefault)
        QGuiApplication::restoreOverrideCursor();
    else if (g_cursor == crDefault)
        QGuiApplication::setOverrideCursor(QCursor(shapeOf(cursor)));
    else
        QGuiApplication::changeOverrideCursor(QCursor(shapeOf(cursor)));
    // Stored as given, so a number that shapeOf draws as an arrow still reads back unchanged.
    g_cursor = cursor;
}

int Screen::cursor()
{
    return g_cursor;
}
