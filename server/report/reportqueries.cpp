/*
 * Holds the fixed list of report queries and the SQL filter they share. The plain queries join a
 * column list, that filter and an ORDER BY into one statement used for all databases, and pair it
 * with a function that turns each record into a packet row. The compared reports come from their
 * own builders and join the same list. Column positions tie the SELECT, the row function and the
 * field list together, so a change to one has to be carried into the others.
 */
#include "reportqueries.h"

#include "comparedreport.h"
#include "derived.h"

#include <optional>

namespace {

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

Variant cell(std::optional<double> d)
{
    return d ? Variant(*d) : Variant();
}

// Text cells never exceed their field's size (SQLite does not enforce it).
Variant text(const SqlCells &c, int column, int size)
{
    // Nulls pass through untouched; only strings are cut, and a string that already fits is
    // returned without a new copy of its text.
    Variant v = c.text(column);
    if (v.isString()) {
        const QString s = v.toString();
        const QStringView kept = leadingCharacters(s, size);
        if (kept.size() < s.size())
            v = Variant(kept.toString());
    }
    return v;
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

// projectRow() reads these columns by position, 0 to 13, so a column inserted in the middle shifts
// every index after it.
const QString projectColumns = QStringLiteral(
    "SELECT P.CDFILIAL, F.NMFILIAL, P.CDPROJETO, P.NMPROJETO, P.IDSITPROJETO, P.CDOPERESPRJ,"
    " O.NMOPERADOR, CAST(P.DTINIPLANPRJ AS TEXT), CAST(P.DTFIMPLANPRJ AS TEXT),"
    " CAST(P.DTCONCPROJ AS TEXT), P.QTESFPREVPRJ,"
    " P.QTESFREALPRJ, P.VRCUSTOPLANPRJ, P.VRCUSTOREALPRJ");

QList<PacketField> projectFields()
{
    return { str("CDFILIAL", 4),    str("NMFILIAL", 30),    str("CDPROJETO", 10),
             str("NMPROJETO", 100), str("IDSITPROJETO", 1), str("CDOPERESPRJ", 12),
             str("NMOPERADOR", 40), dat("DTINIPLANPRJ"),    dat("DTFIMPLANPRJ"),
             dat("DTCONCPROJ"),     flt("PERDTCONC"),       flt("QTESFPREVPRJ"),
             flt("QTESFREALPRJ"),   flt("VRCUSTOPLANPRJ"),  flt("VRCUSTOREALPRJ"),
             flt("PERESFORCO"),     flt("PERCUSTO") };
}

// The packet has 17 cells for 14 columns: the delay goes in after the three dates and the two
// percentages at the end.
PacketRow projectRow(const SqlCells &c, const QDate &today)
{
    const bool open = Derived::projectOpen(c.text(4).toString());
    const auto plannedEffort = c.number(10);
    const auto actualEffort = c.number(11);
    const auto plannedCost = c.number(12);
    const auto actualCost = c.number(13);
    QDate plannedStart, plannedEnd, finished;
    // c.ole() returns the cell and also fills the QDate passed to it. The delay below needs all
    // three dates, so its cells are appended only after this row has been built.
    PacketRow row {
        text(c, 0, 4),         text(c, 1, 30),      text(c, 2, 10), text(c, 3, 100),
        text(c, 4, 1),         text(c, 5, 12),      text(c, 6, 40), c.ole(7, &plannedStart),
        c.ole(8, &plannedEnd), c.ole(9, &finished),
    };
    row.insert(row.end(),
               { cell(Derived::delayPercent(plannedStart, plannedEnd, finished, open, today)),
                 cell(plannedEffort), cell(actualEffort), cell(plannedCost), cell(actualCost),
                 Variant(Derived::percentOf(actualEffort, plannedEffort)),
                 Variant(Derived::percentOf(actualCost, plannedCost)) });
    return row;
}

// The statement serves as both the SQLite and the PostgreSQL text, so it must stay within what
// both accept. The final empty braces leave compute unset, which makes reportData() run the SQL.
ReportQuery projectQuery(const char *name, const QString &orderBy)
{
    const QString sql = projectColumns + projectWhere + orderBy;
    return ReportQuery {
        QString::fromLatin1(name), sql,        sql, { QStringLiteral("P_CDOPERESPRJ") }, 12,
        projectFields(),           projectRow, {}
    };
}

// Per manager: the sums the chart compares. SQLite and PostgreSQL differ
// only in how a count comes back, which the row builder reads as a number.
ReportQuery managerTotals()
{
    // Grouping is by manager code alone, so both names go through MAX to be allowed in the SELECT;
    // each has a single value within a group. Projects without a manager, which the left join
    // keeps when the manager restriction is lifted, form one group with a null code.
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
        [](const SqlCells &c, const QDate &) -> PacketRow {
            // A sum over nothing but nulls is null in SQL and stays an empty cell here instead of
            // turning into 0.
            return { text(c, 0, 12),    text(c, 1, 40),    cell(c.number(2)), cell(c.number(3)),
                     cell(c.number(4)), cell(c.number(5)), cell(c.number(6)), text(c, 7, 30) };
        },
        {},
    };
}

const QList<ReportQuery> &queries()
{
    // Built on the first call and kept until the program ends, so the pointers findReportQuery()
    // gives out stay valid. Building it must not look up a query, which would re-enter this
    // initialization; the compared reports do so only inside their callbacks.
    static const QList<ReportQuery> all {
        projectQuery("MQA081.projetos", QStringLiteral(" ORDER BY P.CDPROJETO")),
        projectQuery("MQA081.gerentes",
                     QStringLiteral(" ORDER BY O.NMOPERADOR, P.CDOPERESPRJ, P.CDPROJETO")),
        managerTotals(),
        comparedProjectsQuery(),
        branchIndicesQuery(),
    };
    return all;
}

} // namespace

// The text starts with " FROM", so a caller puts its own SELECT list in front and may add an ORDER
// BY behind. All the named parameters in it then have to be bound.
const QString &reportProjectWhere()
{
    return projectWhere;
}

// The match is exact and case-sensitive, unlike that of parameter names. An unknown name gives a
// null pointer, which reportData() turns into a refusal.
const ReportQuery *findReportQuery(const QString &name)
{
    for (const ReportQuery &q : queries()) {
        if (q.name == name)
            return &q;
    }
    return nullptr;
}

QStringList reportQueryNames()
{
    QStringList names;
    for (const ReportQuery &q : queries())
        names << q.name;
    return names;
}
