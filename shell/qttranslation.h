#pragma once

class QCoreApplication;

// Qt's own texts (the standard buttons, the file, print and progress
// dialogs) in the person's language, from the distribution's translations.
// Returns false, and says so on stderr, when they are not installed.
bool installQtTranslation(QCoreApplication *app);
