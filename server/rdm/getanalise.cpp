/*
 * Serves the analyses of a branch: the list of recorded ones, the projects of one analysis, and
 * the recording of a new one. Each entry point first checks that the branch is the one of the
 * operator's login. An analysis can be computed live or read from storage, and both paths write
 * rows with the same column order into the same packet layout. Recording is left to
 * Analyses::take, after which the new entry is read back from the database.
 */
#include "analyses.h"
#include "methods.h"
#include "packets.h"
#include "sqlcells.h"
#include "sqlvalues.h"

#include <packetrowwriter.h>

#include <QDateTime>

#include <algorithm>
#include <iterator>

namespace Rdm {

namespace {

    // Analyses are the branch's own: an operator reads and records those of
    // the branch of its login only.
    void requireOwnBranch(const MethodCall &call, const QString &branch)
    {
        if (branch != call.ctx.branch)
            throw Refusal { QStringLiteral("Somente operadores da filial %1 consultam e registram "
                                           "as análises dela.")
                                .arg(branch.left(4)) };
    }

    // The date is converted at midnight; an invalid one gives an empty cell.
    std::optional<double> oleOf(const QDate &d)
    {
        if (!d.isValid())
            return std::nullopt;
        return SqlValues::oleFromDateTime(QDateTime(d, {}));
    }

    // Writes a computed project as three texts, three dates, thirteen numbers and the forecast
    // date. The order must stay equal to that of storedSql, since both fill the same packet
    // fields.
    void writeFigures(PacketRowWriter &w, const Analyses::ProjectFigures &p)
    {
        w.beginRow();
        w.text(p.project);
        w.text(p.name);
        w.text(p.situation);
        w.dateTime(oleOf(p.plannedStart));
        w.dateTime(oleOf(p.plannedEnd));
        w.dateTime(oleOf(p.finished));
        for (const auto &v :
             { p.delay, p.plannedEffort, p.actualEffort, p.plannedCost, p.actualCost, p.costRatio,
               p.effortRatio, p.pv, p.ev, p.cpi, p.spi, p.eac, p.vac })
            w.number(v);
        w.dateTime(oleOf(p.forecastEnd));
        w.endRow();
    }

    // The stored columns in the packet's order.
    constexpr int storedDates[] = { 3, 4, 5, 19 };
    // writeStored picks a cell's type by its position here: columns 0 to 2 are text, those in
    // storedDates are dates and the rest are numbers. Adding or moving a column means changing
    // storedDates, storedColumns and writeFigures together.
    const QString storedSql = QStringLiteral(
        "SELECT CDPROJETO, NMPROJETO, IDSITPROJETO, CAST(DTINIPLANPRJ AS TEXT),"
        " CAST(DTFIMPLANPRJ AS TEXT), CAST(DTCONCPROJ AS TEXT), PERDTCONC, QTESFPREVPRJ,"
        " QTESFREALPRJ, VRCUSTOPLANPRJ, VRCUSTOREALPRJ, PERCUSTO, PERESFORCO, VRPV, VREV, VRCPI,"
        " VRSPI, VREAC, VRVAC, CAST(DTPREVCONC AS TEXT)"
        " FROM ANALISEPROJ WHERE CDFILIAL = ? AND NRANALISE = ? ORDER BY CDPROJETO");
    constexpr int storedColumns = 20;

    void writeStored(PacketRowWriter &w, const SqlCells &c)
    {
        w.beginRow();
        for (int column = 0; column < storedColumns; ++column) {
            if (column < 3)
                c.writeText(column, w);
            else if (std::find(std::begin(storedDates), std::end(storedDates), column)
                     != std::end(storedDates))
                w.cell(c.ole(column));
            else
                w.number(c.number(column));
        }
        w.endRow();
    }

    const QString listFailed = QStringLiteral("Não foi possível consultar as análises da filial.");

    // Lists the branch's analyses, highest number first, or just the one numbered `only`. No match
    // gives a packet without rows, which getAnalise uses as its existence test.
    std::shared_ptr<DataPacket> analysesOf(const MethodCall &call, const QString &branch,
                                           std::optional<int> only = std::nullopt)
    {
        QString sql = QStringLiteral("SELECT NRANALISE, CAST(DTANALISE AS TEXT),"
                                     " CAST(DTREGISTRO AS TEXT), CDOPERADOR, QTPROJETOS, VRCPI,"
                                     " VRSPI FROM ANALISE WHERE CDFILIAL = ?");
        QVariantList binds { branch };
        if (only) {
            sql += QStringLiteral(" AND NRANALISE = ?");
            // Binds are positional, so the number is appended after the branch, as its placeholder
            // is.
            binds << *only;
        }
        sql += QStringLiteral(" ORDER BY NRANALISE DESC");
        QSqlQuery &q = run(call.ctx, sql, binds, listFailed);
        auto p = packet(AnCritProj::CamposAnalises());
        while (q.next())
            addRow(*p,
                   { Variant(q.value(0).toString()), SqlValues::oleFromSql(q.value(1)),
                     SqlValues::oleFromSql(q.value(2)), text(q.value(3)), cell(number(q.value(4))),
                     cell(number(q.value(5))), cell(number(q.value(6))) });
        return p;
    }

} // namespace

Variant getAnalises(const MethodCall &call)
{
    const QString branch = call.text(AnCritProj::AnalisesArg::Filial);
    requireOwnBranch(call, branch);
    return result(analysesOf(call, branch));
}

Variant getAnalise(const MethodCall &call)
{
    using namespace AnCritProj::AnaliseArg;
    const QString branch = call.text(Filial);
    requireOwnBranch(call, branch);
    const QString which = call.text(Analise).trimmed();
    PacketRowWriter rows(AnCritProj::packetFields(AnCritProj::CamposAnalise()));
    // An empty analysis argument asks for today's figures, computed on the spot without recording
    // anything.
    if (which.isEmpty()) {
        for (const Analyses::ProjectFigures &p : Analyses::compute(call.ctx.db, branch, call.today))
            writeFigures(rows, p);
        return result(rows.finish());
    }
    bool ok = false;
    const int number = which.toInt(&ok);
    // Built ahead because one message covers text that is not a number, a number below 1 and an
    // analysis that is not stored.
    const Refusal missing { QStringLiteral("A análise %1 da filial %2 não existe (pode ter passado "
                                           "do prazo de guarda). Atualize a lista de análises.")
                                .arg(which.left(10), branch.left(4)) };
    // The database is asked only once the number is valid. Existence is tested on the list of
    // analyses, not on project rows, so an analysis recorded with no projects returns an empty
    // packet instead of a refusal.
    if (!ok || number <= 0 || analysesOf(call, branch, number)->rowCount() == 0)
        throw missing;
    const QString failed = QStringLiteral("Não foi possível ler a análise %1.").arg(number);
    QSqlQuery &q = run(call.ctx, storedSql, { branch, number }, failed);
    SqlCells cells(q);
    while (cells.next())
        writeStored(rows, cells);
    // The loop ends on a read error as well as after the last row; without this test a partial
    // analysis would be returned as a complete one.
    if (!cells.error().isEmpty())
        throw DbFailure { failed, cells.error() };
    return result(rows.finish());
}

Variant setAnalise(const MethodCall &call)
{
    const QString branch = call.text(AnCritProj::SetAnaliseArg::Filial);
    requireOwnBranch(call, branch);
    // Belonging to the branch is enough to read, but recording also requires managing one of its
    // projects. The test comes before take(), which writes and deletes.
    if (!Analyses::managesBranch(call.ctx.db, call.ctx.operatorCode, branch))
        throw Refusal { QStringLiteral("Somente um gerente de projeto da filial %1 registra a "
                                       "análise dela.")
                            .arg(branch.left(4)) };
    const Analyses::Taken taken = Analyses::take(call.ctx.db, branch, call.today,
                                                 call.ctx.operatorCode, call.retentionMonths);
    // The reply is the single list row of the new analysis, in the same layout as getAnalises.
    return result(analysesOf(call, branch, taken.number));
}

} // namespace Rdm
