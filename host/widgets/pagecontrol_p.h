#pragma once

// The page control's tab accessibility (pagetabaccessible.cpp).

class QTabBar;

// Installs, once, the interfaces of the page controls' tab bars.
void ensurePageTabAccessibility();
// Tells a listening screen reader that a tab was enabled or disabled.
void notifyPageTabState(QTabBar *bar, int index);
