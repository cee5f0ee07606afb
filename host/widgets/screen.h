#pragma once

#include "hostwidgets_global.h"

// The global screen cursor. Values as the platform numbers them.
enum TCursor : int {
    crDefault = 0,
    crArrow = -2,
    crCross = -3,
    crIBeam = -4,
    crSizeNS = -7,
    crHourGlass = -11,
    crHandPoint = -21,
};

class HOSTWIDGETS_EXPORT Screen
{
public:
    // crDefault removes the override; anything else replaces it, so there is
    // never more than one override on the application's stack.
    static void setCursor(int cursor);
    static int cursor();
};
