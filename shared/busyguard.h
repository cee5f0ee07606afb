#pragma once

// TBusyGuard lives with the busy animation in hostforms; this header only
// keeps the screens that include it building until they include that one.
#include <busyanimation.h>
