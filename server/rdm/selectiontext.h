#pragma once

#include <QString>
#include <QStringList>

// The list lookup's selection text: each key in single quotes, an embedded
// quote doubled, keys separated by commas, nothing else ('01','O''Brien').
namespace SelectionText {

struct Limits
{
    int maxKeys = 1000;
    int maxKeyLength = 0; // characters; 0 for no limit
};

// The keys in order, duplicates dropped; false and a Portuguese reason in
// *error for anything that is not exactly that form (the empty text too).
bool parse(const QString &text, const Limits &limits, QStringList *keys, QString *error);

// The text that parse() reads back into keys.
QString compose(const QStringList &keys);

} // namespace SelectionText
