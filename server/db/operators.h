#pragma once

#include "database.h"

#include <QString>

#include <stdexcept>

// The operators who may log in, kept by the administrator on an installed
// server: the first one of an empty database, and a new password for an
// existing one.
namespace Operators {

// A refusal the administrator can act on; the text is Portuguese.
class Refusal : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

struct NewOperator
{
    QString code; // 1 to 12 characters, as the login takes it
    QString name; // 1 to 40 characters
    QString branch; // FILIAL.CDFILIAL
    QString branchName; // creates the branch when it is missing; empty: it must exist
    QString password; // 1 to 1024 bytes of UTF-8
};

// An Argon2id hash as the login checks it.
QString hashPassword(const QString &password);

// Adds an active operator with its password. Refuses an existing code, a
// missing branch without branchName and values out of bounds; needs the
// schema at this program's version.
void add(const DbSettings &settings, const NewOperator &op);

// Replaces the password of an existing operator.
void setPassword(const DbSettings &settings, const QString &code, const QString &password);

} // namespace Operators
