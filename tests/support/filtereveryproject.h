#pragma once

// The filter as a person confirms it to list every project of a branch: all
// dates, managers, situations, types, clients and sizes.

#include <Cli_mqa08010.h>

#include <QString>

namespace testsupport {

inline void filterEveryProject(const QString &branch)
{
    using namespace Cli_mqa08010;
    stFilial = branch;
    dtInicial = dtFinal = 0;
    stTData = stTCdOperador = stTCdCliente = QStringLiteral("T");
    stCdOperador.clear();
    stCdCliente.clear();
    stSit1 = QStringLiteral("A");
    stSit2 = QStringLiteral("P");
    stSit3 = QStringLiteral("C");
    stSit4 = QStringLiteral("S");
    stSit5 = QStringLiteral("E");
    stIdp1 = QStringLiteral("1");
    stIdp2 = QStringLiteral("2");
    stIdp3 = QStringLiteral("3");
    stIdp4 = QStringLiteral("4");
    stIdp5 = QStringLiteral("5");
    stPequeno = QStringLiteral("P");
    stMedio = QStringLiteral("M");
    stGrande = QStringLiteral("G");
}

} // namespace testsupport
