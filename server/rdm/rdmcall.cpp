/*
 * Words the refusal for an unknown project, quoting at most 10 and 4 key characters.
 */
#include "rdmcall.h"

namespace Rdm {

Refusal projectNotFound(const QString &branch, const QString &project)
{
    return { QStringLiteral(
                 "O projeto %1 da filial %2 não foi encontrado. Atualize a lista de projetos.")
                 .arg(project.left(10), branch.left(4)) };
}

} // namespace Rdm
