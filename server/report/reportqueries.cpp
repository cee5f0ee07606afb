/*
 * Holds a fixed set of report queries as ReportQuery records: SQL text, packet fields and a
 * function that turns a result row into a packet row. findReportQuery() hands out pointers into
 * one list built on first use. Row functions read result columns by position, so a query's SELECT
 * list, field list and row function have to change together. Two queries share their columns and
 * differ in sort order; the third groups the same selection of projects by manager.
 */
#include "reportqueries.h"

#include "derived.h"
#include "sqlvalues.h"

#include <QVariant>

#include <cmath>
#include <optional>

namespace {

// The size given here has to agree with the limit passed to text() for the same column in the row
// function.
PacketField str(const char *name, int size)
{
    return PacketField { QString::fromLatin1(name), FieldKind::String, size };
}
PacketField flt(const char *name)
{
    return PacketField { QString::fromLatin1(name), FieldKind::Float, 0 };
}
PacketField dat(const char *name)
{
    return PacketField { QString::fromLatin1(name), FieldKind::DateTime, 0 };
}

std::optional<double> number(const QVariant &v)
{
    if (v.isNull())
        return std::nullopt;
    const double d = v.toDouble();
    return std::isfinite(d) ? std::optional<double>(d) : std::nullopt;
}

// A missing number becomes an empty Variant, which keeps it distinct from a real 0.
Variant cell(std::optional<double> d)
{
    return d ? Variant(*d) : Variant();
}

// Text cells never exceed their field's size (SQLite does not enforce it).
Variant text(const QVariant &v, int size)
{
    if (v.isNull())
        return Variant();
    QString s = v.toString();
    if (characterCount(s) > size) {
        // size counts characters, while truncate() takes UTF-16 units, so the loop converts one
        // into the other and steps over a surrogate pair as a whole. With size 1 and an emoji
        // followed by "A", cut becomes 2: the emoji stays intact and the "A" goes.
        qsizetype cut = 0;
        for (int n = 0; n < size && cut < s.size(); ++n)
            cut += (s.at(cut).isHighSurrogate() && cut + 1 < s.size()) ? 2 : 1;
        s.truncate(cut);
    }
    return Variant(std::move(s));
}

// The projects of a branch that the viewer's header and filter choose: a
// blank code matches no situation or type; "T" lifts the group or the
// manager restriction.
const QString projectWhere = QStringLiteral(
    " FROM PROJETO P"
    " JOIN FILIAL F ON F.CDFILIAL = P.CDFILIAL"
    " LEFT JOIN OPERADOR O ON O.CDOPERADOR = P.CDOPERESPRJ"
    " WHERE P.CDFILIAL = :P_CDFILIAL"
    " AND (:P_TCDGRUPOPROJ = 'T' OR P.CDGRUPOPROJ = :P_CDGRUPOPROJ)"
    " AND P.IDSITPROJETO IN (:P_ANDAMENTO, :P_PENDENTE, :P_CONCLUIDO, :P_SUSPENSO, :P_CANCELADO)"
    " AND (:P_TCDOPERESPRJ = 'T' OR P.CDOPERESPRJ IN (:P_CDOPERESPRJ))"
    " AND P.IDTPPROJETO IN (:P_MANUCOR, :P_MANUEV, :P_ESPEC, :P_OPERAC, :P_HOMOL)");

// projectRow() reads these columns as positions 0 to 13, so a column inserted in the middle shifts
// the ones after it. The dates are cast to text so that both databases deliver them in a form the
// SqlValues functions parse.
const QString projectColumns = QStringLiteral(
    "SELECT P.CDFILIAL, F.NMFILIAL, P.CDPROJETO, P.NMPROJETO, P.IDSITPROJETO, P.CDOPERESPRJ,"
    " O.NMOPERADOR, CAST(P.DTINIPLANPRJ AS TEXT), CAST(P.DTFIMPLANPRJ AS TEXT),"
    " CAST(P.DTCONCPROJ AS TEXT), P.QTESFPREVPRJ,"
    " P.QTESFREALPRJ, P.VRCUSTOPLANPRJ, P.VRCUSTOREALPRJ");

// Seventeen fields from fourteen columns: PERDTCONC, PERESFORCO and PERCUSTO have no column and
// are computed in projectRow(). The order here must equal the order of the values returned there.
QList<PacketField> projectFields()
{
    return { str("CDFILIAL", 4),    str("NMFILIAL", 30),    str("CDPROJETO", 10),
             str("NMPROJETO", 100), str("IDSITPROJETO", 1), str("CDOPERESPRJ", 12),
             str("NMOPERADOR", 40), dat("DTINIPLANPRJ"),    dat("DTFIMPLANPRJ"),
             dat("DTCONCPROJ"),     flt("PERDTCONC"),       flt("QTESFPREVPRJ"),
             flt("QTESFREALPRJ"),   flt("VRCUSTOPLANPRJ"),  flt("VRCUSTOREALPRJ"),
             flt("PERESFORCO"),     flt("PERCUSTO") };
}

PacketRow projectRow(const QSqlQuery &q, const QDate &today)
{
    // The situation code decides whether the project counts as open; delayPercent() takes that
    // together with planned start, planned end, completion date and today.
    const bool open = Derived::projectOpen(q.value(4).toString());
    const auto plannedEffort = number(q.value(10));
    const auto actualEffort = number(q.value(11));
    const auto plannedCost = number(q.value(12));
    const auto actualCost = number(q.value(13));
    return {
        text(q.value(0), 4),
        text(q.value(1), 30),
        text(q.value(2), 10),
        text(q.value(3), 100),
        text(q.value(4), 1),
        text(q.value(5), 12),
        text(q.value(6), 40),
        SqlValues::oleFromSql(q.value(7)),
        SqlValues::oleFromSql(q.value(8)),
        SqlValues::oleFromSql(q.value(9)),
        cell(Derived::delayPercent(SqlValues::dateFromSql(q.value(7)),
                                   SqlValues::dateFromSql(q.value(8)),
                                   SqlValues::dateFromSql(q.value(9)), open, today)),
        cell(plannedEffort),
        cell(actualEffort),
        cell(plannedCost),
        cell(actualCost),
        Variant(Derived::percentOf(actualEffort, plannedEffort)),
        Variant(Derived::percentOf(actualCost, plannedCost)),
    };
}

// orderBy is appended directly to the WHERE text, so it has to begin with a blank. The key limit
// of 12 equals the size of the CDOPERESPRJ field, the column the selection is compared with.
ReportQuery projectQuery(const char *name, const QString &orderBy)
{
    // The LEFT JOIN in projectWhere keeps projects without a matching OPERADOR row; their
    // NMOPERADOR cell stays empty. FILIAL is an inner join, so a project needs its branch row to
    // appear.
    const QString sql = projectColumns + projectWhere + orderBy;
    return ReportQuery {
        QString::fromLatin1(name), sql,       sql, { QStringLiteral("P_CDOPERESPRJ") }, 12,
        projectFields(),           projectRow
    };
}

// Per manager: the sums the chart compares. SQLite and PostgreSQL differ
// only in how a count comes back, which the row builder reads as a number.
ReportQuery managerTotals()
{
    // PostgreSQL refuses a plain column that is neither grouped nor aggregated, hence MAX() around
    // the two names. Projects without a manager code, let in when :P_TCDOPERESPRJ is 'T', form one
    // group with a null code. The second sort key gives managers of the same name a stable order.
    const QString sql
        = QStringLiteral("SELECT P.CDOPERESPRJ, MAX(O.NMOPERADOR), COUNT(*),"
                         " SUM(P.QTESFPREVPRJ), SUM(P.QTESFREALPRJ),"
                         " SUM(P.VRCUSTOPLANPRJ), SUM(P.VRCUSTOREALPRJ), MAX(F.NMFILIAL)")
        + projectWhere
        + QStringLiteral(" GROUP BY P.CDOPERESPRJ ORDER BY MAX(O.NMOPERADOR), P.CDOPERESPRJ");
    return ReportQuery {
        QStringLiteral("MQA081.gerentestotais"),
        sql,
        sql,
        { QStringLiteral("P_CDOPERESPRJ") },
        12,
        { str("CDOPERESPRJ", 12), str("NMOPERADOR", 40), flt("QTPROJETOS"), flt("QTESFPREVPRJ"),
          flt("QTESFREALPRJ"), flt("VRCUSTOPLANPRJ"), flt("VRCUSTOREALPRJ"), str("NMFILIAL", 30) },
        [](const QSqlQuery &q, const QDate &) -> PacketRow {
            // SUM() skips nulls and is null itself when a group has no value at all, so such a
            // total comes out as an empty cell, not as 0.
            return { text(q.value(0), 12),     text(q.value(1), 40),     cell(number(q.value(2))),
                     cell(number(q.value(3))), cell(number(q.value(4))), cell(number(q.value(5))),
                     cell(number(q.value(6))), text(q.value(7), 30) };
        },
    };
}

const QList<ReportQuery> &queries()
{
    // Built once, on the first call, and never changed afterwards, so pointers into it stay valid
    // until the program ends.
    static const QList<ReportQuery> all {
        projectQuery("MQA081.projetos", QStringLiteral(" ORDER BY P.CDPROJETO")),
        projectQuery("MQA081.gerentes",
                     QStringLiteral(" ORDER BY O.NMOPERADOR, P.CDOPERESPRJ, P.CDPROJETO")),
        managerTotals(),
    };
    return all;
}

} // namespace

const ReportQuery *findReportQuery(const QString &name)
{
    for (const ReportQuery &q : queries()) {
        // The comparison is case-sensitive: "mqa081.projetos" finds nothing.
        if (q.name == name)
            return &q;
    }
    return nullptr;
}

// Gives the names in list order, in the exact spelling findReportQuery() accepts.
QStringList reportQueryNames()
{
    QStringList names;
    for (const ReportQuery &q : queries())
        names << q.name;
    return names;
}
