#pragma once

#include <QString>

class TField;

// Errors about one field, worded the same wherever the client tables raise them.
[[noreturn]] void fieldError(const TField *f, const QString &what);
