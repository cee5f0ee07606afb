/*
 * Computes two report packets that set the branch's figures of today against its recorded
 * analyses. Both public functions return a ReportQuery whose compute callback does the work, in
 * place of SQL and a row builder. The project comparison first checks the branch, then picks the
 * analysis, reads today's list and the stored projects, and joins them by project code in memory;
 * projects that dropped out follow as a second group of rows. The index series takes the last
 * recorded analyses and ends with a point computed for today. Cells are positional, so each row
 * must keep the order of the fields its query declares.
 */
#include "comparedreport.h"

#include "analyses.h"
#include "reportqueries.h"
#include "sqlcells.h"
#include "sqlvalues.h"

#include <formats.h>

#include <QHash>
#include <QSet>

#include <algorithm>
#include <cmath>
#include <optional>

namespace {

using Rdm::Refusal;

// The analyses a chart page shows, the latest last.
constexpr int chartedAnalyses = 12;

PacketField str(const char *name, int size)
{
    return PacketField { QString::fromLatin1(name), FieldKind::String, size };
}
PacketField flt(const char *name)
{
    return PacketField { QString::fromLatin1(name), FieldKind::Float, 0 };
}

// An absent figure becomes a null cell, not 0, so the report can tell "not known" from a real
// zero.
Variant cell(std::optional<double> d)
{
    return d ? Variant(*d) : Variant();
}

// Only a parameter that was not sent at all is refused; a blank one is returned as it is, and
// chosenAnalysis() relies on that. The lookup is case-sensitive, so the names asked for here must
// be in upper case like the keys of the map.
QString parameter(const QHash<QString, QString> &values, const char *name)
{
    const auto it = values.constFind(QLatin1String(name));
    if (it == values.cend())
        throw Refusal { QStringLiteral("O parâmetro %1 do relatório não foi informado.")
                            .arg(QLatin1String(name)) };
    return *it;
}

// The analyses are the branch's own, as GetAnalise says.
QString ownBranch(const CallContext &ctx, const QHash<QString, QString> &values)
{
    const QString branch = parameter(values, "P_CDFILIAL").trimmed();
    // This must come before any read of the branch's data: the branch is a parameter chosen by the
    // caller, while ctx.branch belongs to the call's context.
    if (branch != ctx.branch)
        throw Refusal { QStringLiteral("Somente operadores da filial %1 consultam e registram "
                                       "as análises dela.")
                            .arg(branch.left(4)) };
    return branch;
}

// How much worse the project got: positive when worse, to four decimals as
// the screen's comparison, so both agree on "=".
std::optional<double> worsening(std::optional<double> now, std::optional<double> before,
                                bool higherIsWorse)
{
    // With one side missing there is no change to state, and the cell stays null instead of
    // showing the whole figure as a change.
    if (!now || !before)
        return std::nullopt;
    // The subtraction is turned round for the indices, where lower is worse: a delay of 12 against
    // 10 gives 2, and a CPI of 0.95 against 1.05 gives 0.10, both positive and so both worse.
    const double d = higherIsWorse ? *now - *before : *before - *now;
    const double r = std::round(d * 10000.0) / 10000.0;
    // Rounding -0.00003 gives -0.0, which compares equal to 0.0; returning the literal drops the
    // sign, so no "-0" reaches the report.
    return r == 0.0 ? 0.0 : r;
}

QString dateText(const QVariant &sqlDate)
{
    const Variant ole = SqlValues::oleFromSql(sqlDate);
    return ole.isNull() ? QString() : DateToStr(ole.toDateTime());
}

// The analysis compared against. chosenAnalysis() returns it only once its row has been found, so
// number and date then belong to an existing analysis.
struct Chosen
{
    int number = 0;
    QString date; // dd/MM/yyyy
    bool latest = false; // none was asked for
};

// A blank request takes the highest number of the branch, any other text is read as a number. Both
// paths then meet in the same date query, which also proves that the analysis exists.
Chosen chosenAnalysis(CallContext &ctx, const QString &branch, const QString &asked)
{
    const QString failed = QStringLiteral("Não foi possível consultar as análises da filial.");
    Chosen c;
    const QString which = asked.trimmed();
    if (which.isEmpty()) {
        c.latest = true;
        QSqlQuery &q
            = Rdm::run(ctx, QStringLiteral("SELECT MAX(NRANALISE) FROM ANALISE WHERE CDFILIAL = ?"),
                       { branch }, failed);
        // MAX over no rows still yields one row, holding null, so the null test is what detects a
        // branch without analyses; number then stays 0 and is refused below.
        if (q.next() && !q.value(0).isNull())
            c.number = q.value(0).toInt();
        if (c.number <= 0)
            throw Refusal { QStringLiteral(
                                "A filial %1 ainda não tem análise registrada com que comparar. "
                                "Registre uma em Operação → Registrar análise.")
                                .arg(branch.left(4)) };
    } else {
        bool ok = false;
        c.number = which.toInt(&ok);
        // Text such as "abc" or "0" is not refused here. It becomes -1, which relies on no
        // analysis having that number, so the lookup below answers with the same refusal as for a
        // missing analysis, quoting what was typed.
        if (!ok || c.number <= 0)
            c.number = -1;
    }
    QSqlQuery &q = Rdm::run(
        ctx,
        QStringLiteral(
            "SELECT CAST(DTANALISE AS TEXT) FROM ANALISE WHERE CDFILIAL = ? AND NRANALISE = ?"),
        { branch, c.number }, failed);
    if (!q.next())
        throw Refusal { QStringLiteral("A análise %1 da filial %2 não existe (pode ter passado do "
                                       "prazo de guarda). Atualize a lista de análises.")
                            .arg(which.left(10), branch.left(4)) };
    c.date = dateText(q.value(0));
    return c;
}

// A project as the analysis recorded it. The figures are optional because a null column must stay
// distinct from 0 up to the packet.
struct Then
{
    QString name, situation;
    std::optional<double> delay, costRatio, cpi, spi;
};

// The projects of the analysis, in code order.
QList<std::pair<QString, Then>> storedProjects(CallContext &ctx, const QString &branch, int number)
{
    const QString failed = QStringLiteral("Não foi possível ler a análise %1.").arg(number);
    SqlCells c(Rdm::run(ctx,
                        QStringLiteral("SELECT CDPROJETO, NMPROJETO, IDSITPROJETO, PERDTCONC,"
                                       " PERCUSTO, VRCPI, VRSPI FROM ANALISEPROJ"
                                       " WHERE CDFILIAL = ? AND NRANALISE = ? ORDER BY CDPROJETO"),
                        { branch, number }, failed));
    QList<std::pair<QString, Then>> rows;
    while (c.next())
        rows.append({ c.text(0).toString(),
                      Then { c.text(1).toString(), c.text(2).toString(), c.number(3), c.number(4),
                             c.number(5), c.number(6) } });
    // next() also returns false when the read fails, so without this test a broken read would pass
    // for a shorter analysis and mark projects as new.
    if (!c.error().isEmpty())
        throw Rdm::DbFailure { failed, c.error() };
    return rows;
}

struct Listed
{
    QString code, manager;
};

// The projects the header and the filter choose today, in code order.
QList<Listed> listedProjects(CallContext &ctx, const ReportQuery &query,
                             const QHash<QString, QString> &values)
{
    // Uses the same FROM and WHERE text as the other project reports, so the comparison lists the
    // same projects as they do for equal parameters. The aliases P and O come from that text.
    const BoundStatement bound
        = bindReportQuery(QStringLiteral("SELECT P.CDPROJETO, O.NMOPERADOR") + reportProjectWhere()
                              + QStringLiteral(" ORDER BY P.CDPROJETO"),
                          query, values);
    const QString failed = QStringLiteral("Não foi possível consultar os dados do relatório.");
    SqlCells c(Rdm::run(ctx, SqlValues::withTextCasts(ctx.db, bound.sql, bound.values),
                        bound.values, failed));
    QList<Listed> rows;
    while (c.next())
        rows.append({ c.text(0).toString(), c.text(1).toString() });
    // A list cut short by an error would make the missing projects look as if they had left it.
    if (!c.error().isEmpty())
        throw Rdm::DbFailure { failed, c.error() };
    return rows;
}

QString fit(const QString &s, int size)
{
    return s.left(size);
}

std::shared_ptr<DataPacket> comparedProjects(CallContext &ctx, const ReportQuery &query,
                                             const QHash<QString, QString> &values,
                                             const QDate &today)
{
    const QString branch = ownBranch(ctx, values);
    const Chosen chosen = chosenAnalysis(ctx, branch, parameter(values, "P_NRANALISE"));
    const QList<Listed> listed = listedProjects(ctx, query, values);
    const QList<std::pair<QString, Then>> stored = storedProjects(ctx, branch, chosen.number);
    // The pointers refer to elements of stored, which therefore has to stay unchanged and alive
    // for as long as then is used.
    QHash<QString, const Then *> then;
    for (const auto &[code, figures] : stored)
        then.insert(code, &figures);
    // Holds today's figures for the branch by project code, regardless of the filter; the filter's
    // choice comes from listed alone.
    QHash<QString, Analyses::ProjectFigures> now;
    for (Analyses::ProjectFigures &p : Analyses::compute(ctx.db, branch, today))
        now.insert(p.project, std::move(p));
    QString branchName;
    {
        QSqlQuery &q = Rdm::run(
            ctx, QStringLiteral("SELECT NMFILIAL FROM FILIAL WHERE CDFILIAL = ?"), { branch },
            QStringLiteral("Não foi possível consultar os dados do relatório."));
        if (q.next())
            branchName = fit(q.value(0).toString(), 30);
    }

    auto packet = std::make_shared<DataPacket>();
    packet->fields = query.fields;
    // Every row of the first group carries this heading in DSGRUPO, and it is not cut to size. Its
    // fixed text and a ten-character date take 105 characters with the suffix, so even a ten-digit
    // number fits the 120 of the field.
    const QString listedHeading = QStringLiteral("Comparação com a análise nº %1, de %2")
                                      .arg(chosen.number)
                                      .arg(chosen.date)
        + (chosen.latest
               ? QStringLiteral(" (a última registrada: nenhuma foi escolhida em Comparar com…)")
               : QString());
    // Remembers every listed code, including one skipped just below, so that such a project is not
    // reported as having left the list.
    QSet<QString> inList;
    for (const Listed &l : listed) {
        inList.insert(l.code);
        const auto n = now.constFind(l.code);
        if (n == now.cend())
            continue; // gone between the two reads
        // value() gives a null pointer for a project the analysis does not hold, hence the tests
        // of b in each cell of the row.
        const Then *b = then.value(l.code);
        // N marks a project absent from the analysis and C one concluded since. One that was
        // already C then gets no mark, like any other project known to both sides. S is kept for
        // the second group.
        Variant mark;
        if (!b)
            mark = Variant(QStringLiteral("N"));
        else if (n->situation == u"C" && b->situation != u"C")
            mark = Variant(QStringLiteral("C"));
        const std::optional<double> none;
        packet->rows.push_back(
            { Variant(branchName), Variant(listedHeading), Variant(l.code),
              Variant(fit(n->name, 100)), Variant(n->situation), Variant(fit(l.manager, 40)),
              cell(n->delay), cell(b ? b->delay : none),
              cell(worsening(n->delay, b ? b->delay : none, true)), cell(n->costRatio),
              cell(b ? b->costRatio : none),
              cell(worsening(n->costRatio, b ? b->costRatio : none, true)), cell(n->cpi),
              cell(b ? b->cpi : none), cell(worsening(n->cpi, b ? b->cpi : none, false)),
              cell(n->spi), cell(b ? b->spi : none),
              cell(worsening(n->spi, b ? b->spi : none, false)), std::move(mark) });
    }
    // A project of the analysis left the list when its situation then is
    // one the filter lists and it is gone from the branch or has another
    // situation now; one the other criteria leave out (manager, group,
    // type) was never in this list.
    QStringList situations;
    // A copy of the filter with all five situations switched on, whatever the user chose; manager,
    // group and type stay as they were. Listing with it separates a project that changed situation
    // from one the other criteria exclude.
    QHash<QString, QString> anySituation = values;
    const std::pair<const char *, const char16_t *> codes[] = { { "P_ANDAMENTO", u"A" },
                                                                { "P_PENDENTE", u"P" },
                                                                { "P_CONCLUIDO", u"C" },
                                                                { "P_SUSPENSO", u"S" },
                                                                { "P_CANCELADO", u"E" } };
    for (const auto &[p, code] : codes) {
        // A situation the user left out arrives blank and is kept as a blank entry, which is why
        // the loop over stored skips projects with an empty situation before it tests for
        // membership.
        situations << parameter(values, p).trimmed();
        anySituation.insert(QLatin1String(p), QString::fromUtf16(code));
    }
    QSet<QString> otherwiseListed;
    for (const Listed &l : listedProjects(ctx, query, anySituation))
        otherwiseListed.insert(l.code);
    const QString goneHeading = QStringLiteral("Saíram da lista desde a análise nº %1, de %2")
                                    .arg(chosen.number)
                                    .arg(chosen.date);
    // With only A chosen, a project stored as A and now C is missing from inList but present in
    // otherwiseListed, so it is reported as gone. One that is now under a manager outside the
    // filter is in neither and is skipped. One no longer in the branch is reported with the stored
    // figures alone.
    for (const auto &[code, b] : stored) {
        if (inList.contains(code) || b.situation.isEmpty() || !situations.contains(b.situation))
            continue;
        const auto n = now.constFind(code);
        const bool exists = n != now.cend();
        if (exists && !otherwiseListed.contains(code))
            continue;
        // The same 19 cells as above, in the same order. The manager and the three variations stay
        // null, and today's cells are null when the project no longer exists.
        packet->rows.push_back({ Variant(branchName), Variant(goneHeading), Variant(code),
                                 Variant(fit(b.name, 100)),
                                 exists ? Variant(n->situation) : Variant(), Variant(),
                                 exists ? cell(n->delay) : Variant(), cell(b.delay), Variant(),
                                 exists ? cell(n->costRatio) : Variant(), cell(b.costRatio),
                                 Variant(), exists ? cell(n->cpi) : Variant(), cell(b.cpi),
                                 Variant(), exists ? cell(n->spi) : Variant(), cell(b.spi),
                                 Variant(), Variant(QStringLiteral("S")) });
    }
    return packet;
}

std::shared_ptr<DataPacket> branchIndices(CallContext &ctx, const ReportQuery &query,
                                          const QHash<QString, QString> &values, const QDate &today)
{
    const QString branch = ownBranch(ctx, values);
    const QString failed = QStringLiteral("Não foi possível consultar as análises da filial.");
    QSqlQuery &q = Rdm::run(ctx,
                            QStringLiteral("SELECT NRANALISE, CAST(DTANALISE AS TEXT), VRCPI, VRSPI"
                                           " FROM ANALISE WHERE CDFILIAL = ?"
                                           " ORDER BY NRANALISE DESC"),
                            { branch }, failed);
    auto packet = std::make_shared<DataPacket>();
    packet->fields = query.fields;
    // The null test comes first because a null value can convert to 0, which would be drawn as a
    // real index; values that are not finite are left out as well.
    const auto number = [](const QVariant &v) {
        bool ok = false;
        const double d = v.toDouble(&ok);
        return !v.isNull() && ok && std::isfinite(d) ? Variant(d) : Variant();
    };
    // The statement has no limit, so the loop stops at twelve rows. Testing the size before next()
    // avoids fetching a thirteenth.
    while (packet->rows.size() < size_t(chartedAnalyses) && q.next())
        packet->rows.push_back({ Variant(dateText(q.value(1))), Variant(double(q.value(0).toInt())),
                                 number(q.value(2)), number(q.value(3)) });
    // The rows were read newest first to keep the latest twelve; the chart wants them oldest
    // first. Today's point is added after the reversal so that it ends the series, at most the
    // thirteenth row.
    std::reverse(packet->rows.begin(), packet->rows.end());
    const Analyses::BranchIndices indices
        = Analyses::branchIndices(Analyses::compute(ctx.db, branch, today));
    packet->rows.push_back(
        { Variant(today.toString(QStringLiteral("dd/MM/yyyy")) + QStringLiteral(" (hoje)")),
          Variant(), cell(indices.cpi), cell(indices.spi) });
    return packet;
}

} // namespace

// No SQL and no row builder are set, since compute replaces them. The selection parameter and key
// length are still needed, because listedProjects() binds the shared filter with this query.
ReportQuery comparedProjectsQuery()
{
    ReportQuery q;
    q.name = QStringLiteral("MQA081.comparada");
    q.selectionParameters = { QStringLiteral("P_CDOPERESPRJ") };
    q.maxKeyLength = 12;
    q.fields = { str("NMFILIAL", 30),
                 str("DSGRUPO", 120),
                 str("CDPROJETO", 10),
                 str("NMPROJETO", 100),
                 str("IDSITPROJETO", 1),
                 str("NMOPERADOR", 40),
                 flt("PERDTCONC"),
                 flt("PERDTCONCANT"),
                 flt("VARATRASO"),
                 flt("PERCUSTO"),
                 flt("PERCUSTOANT"),
                 flt("VARCUSTO"),
                 flt("CPI"),
                 flt("CPIANT"),
                 flt("VARCPI"),
                 flt("SPI"),
                 flt("SPIANT"),
                 flt("VARSPI"),
                 str("IDCOMPARA", 1) };
    // The callback finds its own query again by name to reach the fields and binding rules, and
    // dereferences the result unchecked, so this name must stay identical to q.name and the query
    // must stay in the list that findReportQuery() searches.
    q.compute = [](CallContext &ctx, const QHash<QString, QString> &values, const QDate &today) {
        return comparedProjects(ctx, *findReportQuery(QStringLiteral("MQA081.comparada")), values,
                                today);
    };
    return q;
}

// Needs only P_CDFILIAL: the filter's other parameters do not affect the indices, which cover the
// whole branch.
ReportQuery branchIndicesQuery()
{
    ReportQuery q;
    q.name = QStringLiteral("MQA081.comparadaindices");
    q.fields = { str("DSANALISE", 30), flt("NRANALISE"), flt("VRCPI"), flt("VRSPI") };
    q.compute = [](CallContext &ctx, const QHash<QString, QString> &values, const QDate &today) {
        return branchIndices(ctx, *findReportQuery(QStringLiteral("MQA081.comparadaindices")),
                             values, today);
    };
    return q;
}
