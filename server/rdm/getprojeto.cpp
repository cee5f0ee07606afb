#include "bulkload.h"
#include "derived.h"
#include "filterargs.h"
#include "methods.h"
#include "packets.h"
#include "pgcursor.h"
#include "resultenvelope.h"
#include "sqlcells.h"
#include "sqlvalues.h"

#include <filtercodes.h>

#include <algorithm>
#include <iterator>
#include <limits>
#include <optional>

namespace Rdm {

namespace {

    using namespace AnCritProj::ProjetoArg;
    namespace Codigo = AnCritProj::Codigo;

    // Rows a cursor's batch holds: a 2,500-row branch in one.
    constexpr int cursorBatchRows = 4096;

    // Key lengths of OPERADOR.CDOPERADOR and CLIENTE.CDCLIENTE.
    constexpr int managerKeyLength = 12;
    constexpr int clientKeyLength = 21;

    struct ProjectFilter
    {
        QString branch;
        Period when;
        std::optional<QStringList> managers, clients; // nullopt: all
        QStringList situations, types, sizes;
        QString group;

        // A filter nothing can match needs no query.
        bool matchesNothing() const
        {
            // For managers and clients nullopt and an empty list are opposites: nullopt leaves the
            // condition out, while an empty list matches no project. Stopping here also keeps
            // projectQuery from writing an IN with no values.
            return branch.isEmpty() || situations.isEmpty() || types.isEmpty() || sizes.isEmpty()
                || (managers && managers->isEmpty()) || (clients && clients->isEmpty());
        }
    };

    ProjectFilter readFilter(const MethodCall &call)
    {
        ProjectFilter f;
        f.branch = call.text(Filial);
        f.when = period(call, DtInicial, DtFinal, TData);
        f.managers = selection(call, CdOperador, TCdOperador, QStringLiteral("gerentes"),
                               managerKeyLength);
        f.situations = codeSet(call, { Sit1, Sit2, Sit3, Sit4, Sit5 }, Codigo::Situacoes,
                               QStringLiteral("Situação"));
        f.types = codeSet(call, { Idp1, Idp2, Idp3, Idp4, Idp5 }, Codigo::Tipos,
                          QStringLiteral("Tipo de projeto"));
        // Trimming makes a group of blanks count as empty, which means no group condition at all.
        f.group = call.text(GrupoProjeto).trimmed();
        f.clients
            = selection(call, CdCliente, TCdCliente, QStringLiteral("clientes"), clientKeyLength);
        f.sizes = codeSet(call, { Pequeno, Medio, Grande }, Codigo::Portes,
                          QStringLiteral("Porte de cliente"));
        return f;
    }

    struct Query
    {
        QString sql;
        QVariantList binds;
    };

    // The SELECT's columns, one line each in its order; writeProjectRow reads
    // them by these names.
    namespace Col {
        enum Column {
            Filial, // P.CDFILIAL
            Projeto, // P.CDPROJETO
            NmProjeto, // P.NMPROJETO
            Situacao, // P.IDSITPROJETO
            Abertura, // P.DTABERPROJ
            Responsavel, // P.CDOPERESPRJ
            Conclusao, // P.DTCONCPROJ
            NmResponsavel, // O.NMOPERADOR
            FimPlanejado, // P.DTFIMPLANPRJ
            EsforcoReal, // P.QTESFREALPRJ
            EsforcoPrevisto, // P.QTESFPREVPRJ
            CustoPlanejado, // P.VRCUSTOPLANPRJ
            CustoReal, // P.VRCUSTOREALPRJ
            PercConcluido, // P.VRPERCONCPRJ
            InicioPlanejado, // P.DTINIPLANPRJ
            Count
        };
    } // namespace Col
    constexpr const char *columns[] = {
        "P.CDFILIAL",       "P.CDPROJETO",    "P.NMPROJETO",    "P.IDSITPROJETO",
        "P.DTABERPROJ",     "P.CDOPERESPRJ",  "P.DTCONCPROJ",   "O.NMOPERADOR",
        "P.DTFIMPLANPRJ",   "P.QTESFREALPRJ", "P.QTESFPREVPRJ", "P.VRCUSTOPLANPRJ",
        "P.VRCUSTOREALPRJ", "P.VRPERCONCPRJ", "P.DTINIPLANPRJ",
    };
    static_assert(std::size(columns) == Col::Count, "one name per selected column");

    // Dates as text (SqlValues), except where the rows come in binary: there
    // the column's own form is the cheaper one.
    QString selectList(bool datesAsText)
    {
        QStringList list;
        for (const char *column : columns) {
            const QString name = QLatin1String(column);
            const bool date = name.startsWith(QLatin1String("P.DT"));
            list << (date && datesAsText ? QStringLiteral("CAST(%1 AS TEXT)").arg(name) : name);
        }
        return list.join(QLatin1String(", "));
    }

    Query projectQuery(const ProjectFilter &f, bool binaryRows)
    {
        Query q { QStringLiteral("SELECT %1"
                                 " FROM PROJETO P"
                                 " JOIN CLIENTE C ON C.CDCLIENTE = P.CDCLIENTE"
                                 " LEFT JOIN OPERADOR O ON O.CDOPERADOR = P.CDOPERESPRJ"
                                 " WHERE P.CDFILIAL = ?")
                      .arg(selectList(!binaryRows)),
                  { f.branch } };
        auto in = [&q](const QString &column, const QStringList &values) {
            q.sql += QStringLiteral(" AND %1 IN (%2)").arg(column, placeholders(values.size()));
            for (const QString &v : values)
                q.binds << v;
        };
        in(QStringLiteral("P.IDSITPROJETO"), f.situations);
        in(QStringLiteral("P.IDTPPROJETO"), f.types);
        in(QStringLiteral("C.IDPORTECLIE"), f.sizes);
        if (f.managers)
            in(QStringLiteral("P.CDOPERESPRJ"), *f.managers);
        if (f.clients)
            in(QStringLiteral("P.CDCLIENTE"), *f.clients);
        if (!f.group.isEmpty()) {
            q.sql += QStringLiteral(" AND P.CDGRUPOPROJ = ?");
            q.binds << f.group;
        }
        // A project is in the period when its planned span overlaps it.
        if (!f.when.from.isEmpty() || !f.when.until.isEmpty())
            q.sql
                += QStringLiteral(" AND P.DTINIPLANPRJ IS NOT NULL AND P.DTFIMPLANPRJ IS NOT NULL");
        if (!f.when.from.isEmpty()) {
            q.sql += QStringLiteral(" AND P.DTFIMPLANPRJ >= ?");
            q.binds << f.when.from;
        }
        if (!f.when.until.isEmpty()) {
            q.sql += QStringLiteral(" AND P.DTINIPLANPRJ < ?");
            q.binds << f.when.until;
        }
        q.sql += QStringLiteral(" ORDER BY P.CDPROJETO");
        return q;
    }

    // One project in the packet's field order, written as it is read: a
    // branch's answer is thousands of rows, and a row of values per project
    // cost more than the query.
    void writeProjectRow(const SqlCells &c, const QDate &today, PacketRowWriter &w)
    {
        const auto situation = c.utf8(Col::Situacao);
        const bool open = situation && Derived::projectOpen(QUtf8StringView(*situation));
        const auto actualEffort = c.number(Col::EsforcoReal);
        const auto plannedEffort = c.number(Col::EsforcoPrevisto);
        const auto plannedCost = c.number(Col::CustoPlanejado);
        const auto actualCost = c.number(Col::CustoReal);
        const auto hoursCell = [&w](std::optional<double> h) {
            char buffer[32];
            const QLatin1StringView t = h ? Derived::hoursText(*h, buffer) : QLatin1StringView();
            t.isEmpty() ? w.null() : w.text(QByteArrayView(t.data(), t.size()));
        };
        QDate finished, plannedEnd, plannedStart;
        const auto opened = c.oleDate(Col::Abertura);
        const auto finishedOle = c.oleDate(Col::Conclusao, &finished);
        const auto plannedEndOle = c.oleDate(Col::FimPlanejado, &plannedEnd);
        const auto plannedStartOle = c.oleDate(Col::InicioPlanejado, &plannedStart);
        w.beginRow();
        c.writeText(Col::Filial, w);
        c.writeText(Col::Projeto, w);
        c.writeText(Col::NmProjeto, w);
        c.writeText(Col::Situacao, w);
        w.dateTime(opened);
        c.writeText(Col::Responsavel, w);
        w.dateTime(finishedOle);
        w.number(Derived::delayPercent(plannedStart, plannedEnd, finished, open, today));
        c.writeText(Col::NmResponsavel, w);
        w.dateTime(plannedEndOle);
        w.number(actualEffort);
        hoursCell(plannedEffort);
        hoursCell(actualEffort);
        w.number(plannedEffort);
        w.number(plannedCost);
        w.number(actualCost);
        w.number(Derived::percentOf(actualCost, plannedCost));
        w.number(Derived::percentOf(actualEffort, plannedEffort));
        w.number(c.number(Col::PercConcluido));
        w.dateTime(plannedStartOle);
        w.endRow();
    }

    // Room for the rows known to follow, judged by the row just written, up
    // to cap: the array grows once instead of doubling its way there.
    void reserveRows(PacketRowWriter &w, const SqlCells &c, qsizetype rowBytes, qsizetype cap)
    {
        const int ahead = c.rowsAhead();
        if (ahead > 1)
            w.reserve(std::min(cap, qsizetype(ahead - 1) * rowBytes * 5 / 4));
    }

} // namespace

Variant getProjeto(const MethodCall &call)
{
    const ProjectFilter filter = readFilter(call);
    auto p = packet(AnCritProj::CamposProjeto());
    if (filter.matchesNothing())
        return result(p);
    // On PostgreSQL a streamed answer goes through a cursor: the server
    // holds a batch of rows, never the whole result, in binary.
    const bool cursorRows = call.ctx.stream && SqlValues::isPostgres(call.ctx.db);
    const Query query = projectQuery(filter, cursorRows);
    const QString failed = QStringLiteral("Não foi possível consultar os projetos.");
    if (ReplyStream *stream = call.ctx.stream) {
        PgCursor cursor;
        std::optional<SqlCells> read;
        if (cursorRows) {
            if (!cursor.open(BulkLoad::connection(call.ctx.db), query.sql, query.binds,
                             cursorBatchRows, PgCursor::Format::Binary))
                throw DbFailure { failed, cursor.error() };
            read.emplace(cursor);
        } else {
            read.emplace(run(call.ctx, query.sql, query.binds, failed));
        }
        SqlCells &cells = *read;
        // The envelope written as the rows are read, each chunk sent as it
        // fills.
        QByteArray out = Envelope::streamHead(p->fields);
        PacketRowWriter rows(p->fields, &out);
        for (bool first = true; cells.next(); first = false) {
            const qsizetype before = rows.size();
            writeProjectRow(cells, call.today, rows);
            if (first)
                reserveRows(rows, cells, rows.size() - before,
                            ReplyStream::chunkBytes + 2 * (rows.size() - before));
            if (rows.size() >= ReplyStream::chunkBytes)
                stream->send(rows.take());
        }
        if (!cells.error().isEmpty())
            throw DbFailure { failed, cells.error() };
        QByteArray rest = rows.take();
        rest += Envelope::streamEnd();
        stream->finish(std::move(rest));
        return Variant();
    }
    QSqlQuery &q = run(call.ctx, query.sql, query.binds, failed);
    SqlCells cells(q);
    PacketRowWriter rows(p->fields);
    for (bool first = true; cells.next(); first = false) {
        const qsizetype before = rows.size();
        writeProjectRow(cells, call.today, rows);
        if (first)
            reserveRows(rows, cells, rows.size() - before, std::numeric_limits<qsizetype>::max());
    }
    // A read that stopped half way is no list.
    if (!cells.error().isEmpty())
        throw DbFailure { failed, cells.error() };
    return result(rows.finish());
}

} // namespace Rdm
