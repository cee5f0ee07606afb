#include "rdmancritproj.h"

#include "datapacket.h"
#include "derived.h"
#include "selectiontext.h"
#include "sqlvalues.h"

#include <QDateTime>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

#include <cmath>
#include <new>
#include <optional>
#include <stdexcept>

namespace {

// A failure meant for the person; its text goes back as the result.
struct Refusal
{
    QString text;
};

// A database failure: the person gets `text`, the log gets `detail`.
struct DbFailure
{
    QString text;
    QString detail;
};

enum class Arg { Text, Date, Delta };

const QString moduleName = QString::fromLatin1(RdmAnCritProj::registeredName);

Variant ok(const Variant &data)
{
    return Variant(
        VariantMap { { QStringLiteral("ok"), Variant(true) }, { QStringLiteral("data"), data } });
}

Variant failure(const QString &text)
{
    return Variant(VariantMap { { QStringLiteral("ok"), Variant(false) },
                                { QStringLiteral("error"), Variant(text) } });
}

void checkArguments(const QString &method, const VariantArray &args,
                    std::initializer_list<Arg> kinds)
{
    if (args.size() != qsizetype(kinds.size()))
        throw Refusal { QStringLiteral("O método %1 espera %2 argumento(s) e recebeu %3.")
                            .arg(method)
                            .arg(kinds.size())
                            .arg(args.size()) };
    int i = 0;
    for (Arg kind : kinds) {
        const Variant &a = args.at(i++);
        switch (kind) {
        case Arg::Text:
            if (!a.isString())
                throw Refusal { QStringLiteral("O argumento %1 do método %2 deve ser um texto.")
                                    .arg(i)
                                    .arg(method) };
            // Neither dialect stores these; refuse them before they reach SQL.
            {
                const QString s = a.toString();
                if (s.contains(QChar(0)) || !QStringView(s).isValidUtf16())
                    throw Refusal { QStringLiteral(
                                        "O argumento %1 do método %2 contém caracteres inválidos.")
                                        .arg(i)
                                        .arg(method) };
            }
            break;
        case Arg::Date:
            if (!a.isDateTime())
                throw Refusal { QStringLiteral("O argumento %1 do método %2 deve ser uma data.")
                                    .arg(i)
                                    .arg(method) };
            break;
        case Arg::Delta:
            if (a.deref().type() != Variant::Type::Delta)
                throw Refusal { QStringLiteral(
                                    "O argumento %1 do método %2 deve ser um pacote de alterações.")
                                    .arg(i)
                                    .arg(method) };
            break;
        }
    }
}

QString text(const VariantArray &args, int index)
{
    return args.at(index).toString();
}

// --- packets -------------------------------------------------------------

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
PacketField blb(const char *name)
{
    return PacketField { QString::fromLatin1(name), FieldKind::Blob, 0 };
}

const QList<PacketField> &vdFilialFields()
{
    static const QList<PacketField> f { str("CDFILIAL", 4), str("NMFILIAL", 30) };
    return f;
}

const QList<PacketField> &projetoFields()
{
    static const QList<PacketField> f {
        str("CDFILIAL", 4),     str("CDPROJETO", 10), str("NMPROJETO", 100),
        str("IDSITPROJETO", 1), dat("DTABERPROJ"),    str("CDOPERESPRJ", 12),
        dat("DTCONCPROJ"),      flt("PERDTCONC"),     str("NMOPERADOR", 40),
        dat("DTFIMPLANPRJ"),    flt("QTTEMPREAL"),    str("HRPREV", 46),
        str("HRREAL", 46),      flt("ESFPREVISTO"),   flt("CUSTOPLANEJADO"),
        flt("CUSTOREAL"),       flt("PERCUSTO"),      flt("PERESFORCO"),
        flt("VRPERCONCPRJ"),    dat("DTINIPLANPRJ"),
    };
    return f;
}

const QList<PacketField> &soliServFields()
{
    static const QList<PacketField> f {
        str("SOLICITACAO", 73), str("NMOPERADOR", 40), flt("VRPERCONCSOL"),   flt("ESFPREV"),
        str("HRPREV", 46),      str("HRREAL", 46),     flt("ESFREAL"),        flt("PERESFORCO"),
        dat("DTENCESOLI"),      dat("DTFINITCRPRJ"),   flt("CUSTOPLANEJADO"), flt("CUSTOREAL"),
        flt("PERCUSTO"),        flt("ATRASO"),
    };
    return f;
}

const QList<PacketField> &esforPlaFields()
{
    static const QList<PacketField> f { flt("ESFORCOPLA"),     flt("ESFORCOREAL"),
                                        flt("PERCENTUALESF"),  flt("CUSTOREAL"),
                                        flt("CUSTOPLANEJADO"), flt("PERCENTUALCUS") };
    return f;
}

const QList<PacketField> &patchFields()
{
    static const QList<PacketField> f { str("NRBASELINEPR", 3), flt("QUALIDADE"), flt("VARESCOPO"),
                                        flt("SOLENTR"), str("STATUS", 1) };
    return f;
}

const QList<PacketField> &acompanhamentoFields()
{
    static const QList<PacketField> f {
        str("CDFILIAL", 4), str("NRTAREFA", 10), str("NRPLATIVTARE", 5),    str("NMQUALIFPROC", 30),
        dat("DATA"),        flt("TEMPO"),        str("TEMPOACOMPANHA", 46), str("PATCH", 3)
    };
    return f;
}

const QList<PacketField> &respPlativFields()
{
    static const QList<PacketField> f { blb("TXREATIVTARE") };
    return f;
}

const QList<PacketField> &soluPlativFields()
{
    static const QList<PacketField> f { blb("DSSOLUCMONIPROJ"), str("CDFILIAL", 4),
                                        str("NRTAREFA", 10), str("NRPLATIVTARE", 5) };
    return f;
}

std::shared_ptr<DataPacket> packet(const QList<PacketField> &fields)
{
    auto p = std::make_shared<DataPacket>();
    p->fields = fields;
    return p;
}

// Text cells never exceed their field's size, even from a database (SQLite)
// that does not enforce varchar lengths.
Variant fit(const QVariant &v, int size)
{
    if (v.isNull())
        return Variant();
    QString s = v.toString();
    if (characterCount(s) > size) {
        qsizetype cut = 0;
        for (int n = 0; n < size && cut < s.size(); ++n)
            cut += (s.at(cut).isHighSurrogate() && cut + 1 < s.size()) ? 2 : 1;
        s.truncate(cut);
    }
    return Variant(std::move(s));
}

Variant fit(const QString &s, int size)
{
    return fit(QVariant(s), size);
}

std::optional<double> number(const QVariant &v)
{
    if (v.isNull())
        return std::nullopt;
    const double d = v.toDouble();
    if (!std::isfinite(d))
        return std::nullopt;
    return d;
}

Variant cell(std::optional<double> d)
{
    return d ? Variant(*d) : Variant();
}

Variant hours(const QVariant &v)
{
    const auto d = number(v);
    if (!d)
        return Variant();
    const QString t = Derived::hoursText(*d);
    return t.isEmpty() ? Variant() : Variant(t);
}

QDate dateOf(const QVariant &v)
{
    return SqlValues::dateFromSql(v);
}

// --- SQL -----------------------------------------------------------------

QSqlQuery run(CallContext &ctx, const QString &sql, const QVariantList &binds,
              const QString &personText)
{
    QSqlQuery q(ctx.db);
    q.setForwardOnly(true);
    if (!q.prepare(sql))
        throw DbFailure { personText, q.lastError().text() };
    for (int i = 0; i < binds.size(); ++i)
        q.bindValue(i, binds.at(i));
    if (!q.exec())
        throw DbFailure { personText, q.lastError().text() };
    return q;
}

QString placeholders(qsizetype n)
{
    return QStringList(n, QStringLiteral("?")).join(QStringLiteral(", "));
}

// The non-empty codes of a set of filter arguments; each must be one of
// the allowed codes.
QStringList codeSet(const VariantArray &args, std::initializer_list<int> indexes,
                    const QStringList &allowed, const QString &what)
{
    QStringList set;
    for (int i : indexes) {
        const QString code = text(args, i);
        if (code.isEmpty())
            continue;
        if (!allowed.contains(code))
            throw Refusal { QStringLiteral("%1 inválido(a) no filtro: \"%2\". Use %3.")
                                .arg(what, code.left(20), allowed.join(QStringLiteral(", "))) };
        if (!set.contains(code))
            set << code;
    }
    return set;
}

bool allMarker(const QString &marker, const QString &what)
{
    if (marker.isEmpty())
        return false;
    if (marker == u"T")
        return true;
    throw Refusal {
        QStringLiteral("O indicador de \"todos\" para %1 deve ser \"T\" ou vazio.").arg(what)
    };
}

const QStringList projectTypes { "1", "2", "3", "4", "5" };

// --- methods -------------------------------------------------------------

Variant getVdFilial(const VariantArray &args, CallContext &ctx)
{
    checkArguments(QStringLiteral("GetVdFilial"), args, { Arg::Text });
    auto p = packet(vdFilialFields());
    QSqlQuery q
        = run(ctx, QStringLiteral("SELECT CDFILIAL, NMFILIAL FROM FILIAL WHERE CDFILIAL = ?"),
              { text(args, 0) }, QStringLiteral("Não foi possível consultar a filial."));
    if (q.next())
        p->rows.push_back({ fit(q.value(0), 4), fit(q.value(1), 30) });
    return ok(Variant(std::shared_ptr<const DataPacket>(p)));
}

struct Period
{
    QString from; // inclusive, SQL date text; empty: open
    QString until; // exclusive
};

Period period(const VariantArray &args)
{
    Period result;
    if (allMarker(text(args, 3), QStringLiteral("o período")))
        return result;
    const double start = args.at(1).toDateTime();
    const double end = args.at(2).toDateTime();
    std::optional<QDateTime> from, to;
    if (start != 0) {
        from = SqlValues::dateTimeFromOle(start);
        if (!from)
            throw Refusal { QStringLiteral("A data inicial do período é inválida.") };
    }
    if (end != 0) {
        to = SqlValues::dateTimeFromOle(end);
        if (!to)
            throw Refusal { QStringLiteral("A data final do período é inválida.") };
    }
    if (from && to && to->date() < from->date())
        throw Refusal { QStringLiteral("A data final do período é anterior à data inicial.") };
    if (from)
        result.from = SqlValues::sqlDateText(QDateTime(from->date(), QTime(0, 0)));
    if (to)
        result.until = SqlValues::sqlDateText(QDateTime(to->date().addDays(1), QTime(0, 0)));
    return result;
}

// The keys of a selection argument, or nullopt for no restriction.
std::optional<QStringList> selection(const VariantArray &args, int textIndex, int markerIndex,
                                     const QString &what, int maxKeyLength)
{
    if (allMarker(text(args, markerIndex), what))
        return std::nullopt;
    const QString selected = text(args, textIndex);
    if (selected.isEmpty())
        return QStringList();
    QStringList keys;
    QString reason;
    if (!SelectionText::parse(selected, { 1000, maxKeyLength }, &keys, &reason))
        throw Refusal { QStringLiteral("A seleção de %1 é inválida: %2. Escolha de novo na lista.")
                            .arg(what, reason) };
    return keys;
}

Variant getProjeto(const VariantArray &args, CallContext &ctx, const QDate &today)
{
    checkArguments(QStringLiteral("GetProjeto"), args,
                   { Arg::Text, Arg::Date, Arg::Date, Arg::Text, Arg::Text, Arg::Text,
                     Arg::Text, Arg::Text, Arg::Text, Arg::Text, Arg::Text, Arg::Text,
                     Arg::Text, Arg::Text, Arg::Text, Arg::Text, Arg::Text, Arg::Text,
                     Arg::Text, Arg::Text, Arg::Text, Arg::Text });
    const QString branch = text(args, 0);
    const Period when = period(args);
    const auto managers = selection(args, 4, 5, QStringLiteral("gerentes"), 12);
    const QStringList situations = codeSet(args, { 6, 7, 8, 14, 15 }, { "A", "P", "C", "S", "E" },
                                           QStringLiteral("Situação"));
    const QStringList types
        = codeSet(args, { 9, 10, 11, 12, 13 }, projectTypes, QStringLiteral("Tipo de projeto"));
    const QString group = text(args, 16).trimmed();
    const auto clients = selection(args, 17, 18, QStringLiteral("clientes"), 21);
    const QStringList sizes
        = codeSet(args, { 19, 20, 21 }, { "P", "M", "G" }, QStringLiteral("Porte de cliente"));

    auto p = packet(projetoFields());
    const bool nothing = branch.isEmpty() || situations.isEmpty() || types.isEmpty()
        || sizes.isEmpty() || (managers && managers->isEmpty()) || (clients && clients->isEmpty());
    if (nothing)
        return ok(Variant(std::shared_ptr<const DataPacket>(p)));

    QString sql = QStringLiteral(
        "SELECT P.CDFILIAL, P.CDPROJETO, P.NMPROJETO, P.IDSITPROJETO, P.DTABERPROJ, P.CDOPERESPRJ,"
        " P.DTCONCPROJ, O.NMOPERADOR, P.DTFIMPLANPRJ, P.QTESFREALPRJ, P.QTESFPREVPRJ,"
        " P.VRCUSTOPLANPRJ, P.VRCUSTOREALPRJ, P.VRPERCONCPRJ, P.DTINIPLANPRJ"
        " FROM PROJETO P"
        " JOIN CLIENTE C ON C.CDCLIENTE = P.CDCLIENTE"
        " LEFT JOIN OPERADOR O ON O.CDOPERADOR = P.CDOPERESPRJ"
        " WHERE P.CDFILIAL = ?");
    QVariantList binds { branch };
    auto in = [&](const QString &column, const QStringList &values) {
        sql += QStringLiteral(" AND %1 IN (%2)").arg(column, placeholders(values.size()));
        for (const QString &v : values)
            binds << v;
    };
    in(QStringLiteral("P.IDSITPROJETO"), situations);
    in(QStringLiteral("P.IDTPPROJETO"), types);
    in(QStringLiteral("C.IDPORTECLIE"), sizes);
    if (managers)
        in(QStringLiteral("P.CDOPERESPRJ"), *managers);
    if (clients)
        in(QStringLiteral("P.CDCLIENTE"), *clients);
    if (!group.isEmpty()) {
        sql += QStringLiteral(" AND P.CDGRUPOPROJ = ?");
        binds << group;
    }
    // A project is in the period when its planned span overlaps it.
    if (!when.from.isEmpty() || !when.until.isEmpty())
        sql += QStringLiteral(" AND P.DTINIPLANPRJ IS NOT NULL AND P.DTFIMPLANPRJ IS NOT NULL");
    if (!when.from.isEmpty()) {
        sql += QStringLiteral(" AND P.DTFIMPLANPRJ >= ?");
        binds << when.from;
    }
    if (!when.until.isEmpty()) {
        sql += QStringLiteral(" AND P.DTINIPLANPRJ < ?");
        binds << when.until;
    }
    sql += QStringLiteral(" ORDER BY P.CDPROJETO");

    QSqlQuery q = run(ctx, sql, binds, QStringLiteral("Não foi possível consultar os projetos."));
    while (q.next()) {
        const QString situation = q.value(3).toString();
        const QDate plannedStart = dateOf(q.value(14));
        const QDate plannedEnd = dateOf(q.value(8));
        const QDate done = dateOf(q.value(6));
        const bool open = situation == u"A" || situation == u"P" || situation == u"S";
        const auto actualEffort = number(q.value(9));
        const auto plannedEffort = number(q.value(10));
        const auto plannedCost = number(q.value(11));
        const auto actualCost = number(q.value(12));
        p->rows.push_back({
            fit(q.value(0), 4),
            fit(q.value(1), 10),
            fit(q.value(2), 100),
            fit(q.value(3), 1),
            SqlValues::oleFromSql(q.value(4)),
            fit(q.value(5), 12),
            SqlValues::oleFromSql(q.value(6)),
            cell(Derived::delayPercent(plannedStart, plannedEnd, done, open, today)),
            fit(q.value(7), 40),
            SqlValues::oleFromSql(q.value(8)),
            cell(actualEffort),
            hours(q.value(10)),
            hours(q.value(9)),
            cell(plannedEffort),
            cell(plannedCost),
            cell(actualCost),
            Variant(Derived::percentOf(actualCost, plannedCost)),
            Variant(Derived::percentOf(actualEffort, plannedEffort)),
            cell(number(q.value(13))),
            SqlValues::oleFromSql(q.value(14)),
        });
    }
    return ok(Variant(std::shared_ptr<const DataPacket>(p)));
}

Variant getSoliServ(const VariantArray &args, CallContext &ctx, const QDate &today)
{
    checkArguments(QStringLiteral("GetSoliServ"), args,
                   { Arg::Text, Arg::Text, Arg::Text, Arg::Text, Arg::Text, Arg::Text, Arg::Text });
    const QStringList types
        = codeSet(args, { 2, 3, 4, 5, 6 }, projectTypes, QStringLiteral("Tipo de projeto"));
    auto p = packet(soliServFields());
    if (types.isEmpty())
        return ok(Variant(std::shared_ptr<const DataPacket>(p)));
    const QString sql
        = QStringLiteral(
              "SELECT S.NRSOLICITACAO, S.DSSOLICITACAO, O.NMOPERADOR, S.VRPERCONCSOL, "
              "S.QTESFPREVSOL,"
              " S.QTESFREALSOL, S.DTENCESOLI, S.DTFINITCRPRJ, S.VRCUSTOPLANSOL, S.VRCUSTOREALSOL,"
              " S.DTINIPLANSOL"
              " FROM SOLICITACAO S LEFT JOIN OPERADOR O ON O.CDOPERADOR = S.CDOPERESPSOL"
              " WHERE S.CDFILIAL = ? AND S.CDPROJETO = ? AND S.IDTPSOLICITACAO IN (%1)"
              " ORDER BY S.NRSOLICITACAO")
              .arg(placeholders(types.size()));
    QVariantList binds { text(args, 0), text(args, 1) };
    for (const QString &t : types)
        binds << t;
    QSqlQuery q = run(ctx, sql, binds,
                      QStringLiteral("Não foi possível consultar as solicitações do projeto."));
    while (q.next()) {
        const auto plannedEffort = number(q.value(4));
        const auto actualEffort = number(q.value(5));
        const auto plannedCost = number(q.value(8));
        const auto actualCost = number(q.value(9));
        const QDate closed = dateOf(q.value(6));
        p->rows.push_back({
            fit(q.value(0).toString() + QStringLiteral(" - ") + q.value(1).toString(), 73),
            fit(q.value(2), 40),
            cell(number(q.value(3))),
            cell(plannedEffort),
            hours(q.value(4)),
            hours(q.value(5)),
            cell(actualEffort),
            Variant(Derived::percentOf(actualEffort, plannedEffort)),
            SqlValues::oleFromSql(q.value(6)),
            SqlValues::oleFromSql(q.value(7)),
            cell(plannedCost),
            cell(actualCost),
            Variant(Derived::percentOf(actualCost, plannedCost)),
            cell(Derived::delayPercent(dateOf(q.value(10)), dateOf(q.value(7)), closed,
                                       !closed.isValid(), today)),
        });
    }
    return ok(Variant(std::shared_ptr<const DataPacket>(p)));
}

Variant getIndicadores(const VariantArray &args, CallContext &ctx)
{
    checkArguments(QStringLiteral("GetIndicadores"), args, { Arg::Text, Arg::Text });
    const QString failed = QStringLiteral("Não foi possível consultar os indicadores do projeto.");
    const QVariantList key { text(args, 0), text(args, 1) };
    QSqlQuery q
        = run(ctx,
              QStringLiteral("SELECT QTESFPREVPRJ, QTESFREALPRJ, VRCUSTOREALPRJ, VRCUSTOPLANPRJ"
                             " FROM PROJETO WHERE CDFILIAL = ? AND CDPROJETO = ?"),
              key, failed);
    if (!q.next())
        throw Refusal {
            QStringLiteral(
                "O projeto %1 da filial %2 não foi encontrado. Atualize a lista de projetos.")
                .arg(text(args, 1).left(10), text(args, 0).left(4))
        };
    auto effort = packet(esforPlaFields());
    const auto planned = number(q.value(0));
    const auto actual = number(q.value(1));
    const auto actualCost = number(q.value(2));
    const auto plannedCost = number(q.value(3));
    effort->rows.push_back({ cell(planned), cell(actual),
                             Variant(Derived::percentOf(actual, planned)), cell(actualCost),
                             cell(plannedCost),
                             Variant(Derived::percentOf(actualCost, plannedCost)) });
    q.finish();

    auto baselines = packet(patchFields());
    QSqlQuery b
        = run(ctx,
              QStringLiteral("SELECT NRBASELINEPR, VRQUALIDADE, VRVARESCOPO, QTSOLENTR, IDSTATUS"
                             " FROM BASELINEPR WHERE CDFILIAL = ? AND CDPROJETO = ?"
                             " ORDER BY NRBASELINEPR"),
              key, failed);
    while (b.next())
        baselines->rows.push_back({ fit(b.value(0), 3), cell(number(b.value(1))),
                                    cell(number(b.value(2))), cell(number(b.value(3))),
                                    fit(b.value(4), 1) });
    // Both elements are always packets: a Null would leave the previous
    // project's figures on the client's screen.
    return ok(Variant(VariantArray { Variant(std::shared_ptr<const DataPacket>(effort)),
                                     Variant(std::shared_ptr<const DataPacket>(baselines)) }));
}

Variant getAcompanhamento(const VariantArray &args, CallContext &ctx)
{
    checkArguments(QStringLiteral("GetAcompanhamento"), args, { Arg::Text });
    auto p = packet(acompanhamentoFields());
    QSqlQuery q = run(
        ctx,
        QStringLiteral("SELECT A.CDFILIAL, A.NRTAREFA, A.NRPLATIVTARE, Q.NMQUALIFPROC,"
                       " A.DTACOMPANHA, A.QTTEMPO, A.NRBASELINEPR"
                       " FROM TAREFA T"
                       " JOIN PLATIVTARE A ON A.CDFILIAL = T.CDFILIAL AND A.NRTAREFA = T.NRTAREFA"
                       " LEFT JOIN QUALIFPROC Q ON Q.CDQUALIFPROC = A.CDQUALIFPROC"
                       " WHERE T.CDPROJETO = ?"
                       " ORDER BY A.DTACOMPANHA, A.NRTAREFA, A.NRPLATIVTARE"),
        { text(args, 0) },
        QStringLiteral("Não foi possível consultar o monitoramento do projeto."));
    while (q.next())
        p->rows.push_back({ fit(q.value(0), 4), fit(q.value(1), 10), fit(q.value(2), 5),
                            fit(q.value(3), 30), SqlValues::oleFromSql(q.value(4)),
                            cell(number(q.value(5))), hours(q.value(5)), fit(q.value(6), 3) });
    return ok(Variant(std::shared_ptr<const DataPacket>(p)));
}

// The raw two-element array; failures are plain texts.
Variant getRespAtiv(const VariantArray &args, CallContext &ctx)
{
    checkArguments(QStringLiteral("GetRespAtiv"), args, { Arg::Text, Arg::Text, Arg::Text });
    const QString failed
        = QStringLiteral("Não foi possível consultar a justificativa e a solução da atividade.");
    const QVariantList key { text(args, 0), text(args, 1), text(args, 2) };
    auto justification = packet(respPlativFields());
    QSqlQuery q = run(ctx,
                      QStringLiteral("SELECT TXREATIVTARE FROM PLATIVTARE"
                                     " WHERE CDFILIAL = ? AND NRTAREFA = ? AND NRPLATIVTARE = ?"),
                      key, failed);
    if (q.next())
        justification->rows.push_back({ SqlValues::bytesFromSql(q.value(0)) });
    q.finish();
    auto solution = packet(soluPlativFields());
    QSqlQuery s = run(
        ctx,
        QStringLiteral("SELECT DSSOLUCMONIPROJ, CDFILIAL, NRTAREFA, NRPLATIVTARE FROM SOLUMONIPROJ"
                       " WHERE CDFILIAL = ? AND NRTAREFA = ? AND NRPLATIVTARE = ?"),
        key, failed);
    if (s.next())
        solution->rows.push_back({ SqlValues::bytesFromSql(s.value(0)), fit(s.value(1), 4),
                                   fit(s.value(2), 10), fit(s.value(3), 5) });
    return Variant(VariantArray { Variant(std::shared_ptr<const DataPacket>(justification)),
                                  Variant(std::shared_ptr<const DataPacket>(solution)) });
}

// --- SetSoluPlativ -------------------------------------------------------

constexpr qsizetype maxNoteBytes = 8 * 1024 * 1024;

const QString conflictText = QStringLiteral(
    "A nota foi alterada por outra pessoa depois que você a abriu. Atualize o monitoramento para "
    "ver a nota atual e faça sua alteração de novo.");

struct NoteColumns
{
    int note = -1, branch = -1, task = -1, activity = -1;
};

NoteColumns noteColumns(const DeltaPacket &delta)
{
    NoteColumns c;
    for (int i = 0; i < delta.fields.size(); ++i) {
        const PacketField &f = delta.fields.at(i);
        if (f.name == u"DSSOLUCMONIPROJ" && f.kind == FieldKind::Blob)
            c.note = i;
        else if (f.name == u"CDFILIAL" && f.kind == FieldKind::String)
            c.branch = i;
        else if (f.name == u"NRTAREFA" && f.kind == FieldKind::String)
            c.task = i;
        else if (f.name == u"NRPLATIVTARE" && f.kind == FieldKind::String)
            c.activity = i;
    }
    if (c.note < 0 || c.branch < 0 || c.task < 0 || c.activity < 0)
        throw Refusal { QStringLiteral(
            "O pacote de alterações da nota não traz os campos DSSOLUCMONIPROJ, "
            "CDFILIAL, NRTAREFA e NRPLATIVTARE.") };
    return c;
}

struct NoteRow
{
    QString branch, task, activity;
    Variant note; // Null or Bytes
};

NoteRow noteRow(const PacketRow &row, const NoteColumns &c, qsizetype fieldCount)
{
    const QString malformed = QStringLiteral("O pacote de alterações da nota está malformado.");
    if (qsizetype(row.size()) != fieldCount)
        throw Refusal { malformed };
    NoteRow r;
    const Variant &b = row[size_t(c.branch)], &t = row[size_t(c.task)],
                  &a = row[size_t(c.activity)];
    if (!b.isString() || !t.isString() || !a.isString())
        throw Refusal { QStringLiteral(
            "A nota não indica a atividade a que pertence (filial, tarefa e atividade).") };
    r.branch = b.toString();
    r.task = t.toString();
    r.activity = a.toString();
    for (const QString *s : { &r.branch, &r.task, &r.activity })
        if (s->isEmpty() || s->contains(QChar(0)) || !QStringView(*s).isValidUtf16())
            throw Refusal { QStringLiteral(
                "A nota não indica a atividade a que pertence (filial, tarefa e atividade).") };
    const Variant &n = row[size_t(c.note)];
    if (!n.isNull() && n.type() != Variant::Type::Bytes)
        throw Refusal { malformed };
    if (n.toBytes().size() > maxNoteBytes)
        throw Refusal { QStringLiteral("A nota é grande demais (no máximo 8 MiB).") };
    r.note = n;
    return r;
}

QVariant bytesParam(const Variant &v)
{
    return v.isNull() ? QVariant(QMetaType(QMetaType::QByteArray)) : QVariant(v.toBytes());
}

void checkManager(CallContext &ctx, const NoteRow &r, const QString &failed)
{
    QSqlQuery q = run(
        ctx,
        QStringLiteral("SELECT P.CDOPERESPRJ FROM PLATIVTARE A"
                       " JOIN TAREFA T ON T.CDFILIAL = A.CDFILIAL AND T.NRTAREFA = A.NRTAREFA"
                       " JOIN PROJETO P ON P.CDFILIAL = T.CDFILIAL AND P.CDPROJETO = T.CDPROJETO"
                       " WHERE A.CDFILIAL = ? AND A.NRTAREFA = ? AND A.NRPLATIVTARE = ?"),
        { r.branch, r.task, r.activity }, failed);
    if (!q.next())
        throw Refusal { QStringLiteral(
            "A atividade da nota não foi encontrada. Atualize o monitoramento.") };
    if (ctx.operatorCode.isEmpty() || q.value(0).toString() != ctx.operatorCode)
        throw Refusal { QStringLiteral(
            "Somente o gerente do projeto pode alterar a nota de solução.") };
}

void applyChange(CallContext &ctx, const DeltaChange &change, const NoteColumns &c,
                 qsizetype fieldCount, const QString &stamp)
{
    const QString failed = QStringLiteral("Não foi possível gravar a nota de solução.");
    switch (change.kind) {
    case DeltaChange::Kind::Delete:
        throw Refusal { QStringLiteral(
            "Uma nota de solução não pode ser excluída; apague o texto e grave.") };
    case DeltaChange::Kind::Insert: {
        const NoteRow r = noteRow(change.newRow, c, fieldCount);
        checkManager(ctx, r, failed);
        QSqlQuery exists
            = run(ctx,
                  QStringLiteral("SELECT 1 FROM SOLUMONIPROJ"
                                 " WHERE CDFILIAL = ? AND NRTAREFA = ? AND NRPLATIVTARE = ?"),
                  { r.branch, r.task, r.activity }, failed);
        if (exists.next())
            throw Refusal { conflictText };
        exists.finish();
        QSqlQuery q = run(
            ctx,
            QStringLiteral("INSERT INTO SOLUMONIPROJ (CDFILIAL, NRTAREFA, NRPLATIVTARE,"
                           " DSSOLUCMONIPROJ, CDOPERULTALT, DTULTALT) VALUES (?, ?, ?, ?, ?, ?)"),
            { r.branch, r.task, r.activity, bytesParam(r.note), ctx.operatorCode, stamp }, failed);
        return;
    }
    case DeltaChange::Kind::Modify: {
        const NoteRow before = noteRow(change.oldRow, c, fieldCount);
        const NoteRow after = noteRow(change.newRow, c, fieldCount);
        if (before.branch != after.branch || before.task != after.task
            || before.activity != after.activity)
            throw Refusal { QStringLiteral("Uma nota de solução não pode mudar de atividade.") };
        checkManager(ctx, after, failed);
        // The stored note must still be the one the client loaded.
        QString sql = QStringLiteral(
            "UPDATE SOLUMONIPROJ SET DSSOLUCMONIPROJ = ?, CDOPERULTALT = ?, DTULTALT = ?"
            " WHERE CDFILIAL = ? AND NRTAREFA = ? AND NRPLATIVTARE = ?");
        QVariantList binds { bytesParam(after.note), ctx.operatorCode, stamp,
                             after.branch,           after.task,       after.activity };
        if (before.note.isNull()) {
            sql += QStringLiteral(" AND DSSOLUCMONIPROJ IS NULL");
        } else {
            sql += QStringLiteral(" AND DSSOLUCMONIPROJ = ?");
            binds << bytesParam(before.note);
        }
        QSqlQuery q = run(ctx, sql, binds, failed);
        if (q.numRowsAffected() != 1)
            throw Refusal { conflictText };
        return;
    }
    }
}

// SQLite takes the write lock up front: two deferred transactions that
// both read first would make one of the writers fail at once.
class WriteTransaction
{
public:
    WriteTransaction(QSqlDatabase &db, const QString &failed)
        : m_db(db)
        , m_failed(failed)
    {
        if (SqlValues::isPostgres(m_db) ? !m_db.transaction()
                                        : !exec(QStringLiteral("BEGIN IMMEDIATE")))
            throw DbFailure { m_failed, m_db.lastError().text() };
        m_open = true;
    }
    ~WriteTransaction()
    {
        if (m_open
            && (SqlValues::isPostgres(m_db) ? !m_db.rollback() : !exec(QStringLiteral("ROLLBACK"))))
            qWarning("SetSoluPlativ: rollback failed: %s", qPrintable(m_db.lastError().text()));
    }
    void commit()
    {
        if (SqlValues::isPostgres(m_db) ? !m_db.commit() : !exec(QStringLiteral("COMMIT")))
            throw DbFailure { m_failed, m_error.isEmpty() ? m_db.lastError().text() : m_error };
        m_open = false;
    }

private:
    bool exec(const QString &sql)
    {
        QSqlQuery q(m_db);
        if (q.exec(sql))
            return true;
        m_error = q.lastError().text();
        return false;
    }

    QSqlDatabase &m_db;
    QString m_failed;
    QString m_error;
    bool m_open = false;
};

Variant setSoluPlativ(const VariantArray &args, CallContext &ctx)
{
    checkArguments(QStringLiteral("SetSoluPlativ"), args, { Arg::Delta });
    const auto delta = args.at(0).deref().toDelta();
    if (!delta)
        throw Refusal { QStringLiteral("O pacote de alterações da nota está malformado.") };
    if (delta->changes.empty())
        return ok(Variant());
    const NoteColumns columns = noteColumns(*delta);
    const QString failed = QStringLiteral("Não foi possível gravar a nota de solução.");
    const QString stamp = SqlValues::sqlDateText(QDateTime::currentDateTime());
    WriteTransaction transaction(ctx.db, failed);
    for (const DeltaChange &change : delta->changes)
        applyChange(ctx, change, columns, delta->fields.size(), stamp);
    transaction.commit();
    return ok(Variant());
}

} // namespace

RdmAnCritProj::RdmAnCritProj(std::function<QDate()> today)
    : m_today(std::move(today))
{
    if (!m_today)
        m_today = [] { return QDate::currentDate(); };
}

QString RdmAnCritProj::name() const
{
    return moduleName;
}

QStringList RdmAnCritProj::methods() const
{
    return { QStringLiteral("GetVdFilial"),       QStringLiteral("GetProjeto"),
             QStringLiteral("GetSoliServ"),       QStringLiteral("GetIndicadores"),
             QStringLiteral("GetAcompanhamento"), QStringLiteral("GetRespAtiv"),
             QStringLiteral("SetSoluPlativ") };
}

Variant RdmAnCritProj::call(const QString &method, const VariantArray &args, CallContext &ctx)
{
    const bool rawText = method == u"GetRespAtiv";
    auto reply = [rawText](const QString &text) { return rawText ? Variant(text) : failure(text); };
    try {
        if (method == u"GetVdFilial")
            return getVdFilial(args, ctx);
        if (method == u"GetProjeto")
            return getProjeto(args, ctx, m_today());
        if (method == u"GetSoliServ")
            return getSoliServ(args, ctx, m_today());
        if (method == u"GetIndicadores")
            return getIndicadores(args, ctx);
        if (method == u"GetAcompanhamento")
            return getAcompanhamento(args, ctx);
        if (method == u"GetRespAtiv")
            return getRespAtiv(args, ctx);
        if (method == u"SetSoluPlativ")
            return setSoluPlativ(args, ctx);
        return reply(
            QStringLiteral("O método %1 não existe em %2.").arg(method.left(64), moduleName));
    } catch (const Refusal &r) {
        return reply(r.text);
    } catch (const DbFailure &f) {
        qWarning("%s.%s: database error: %s", qPrintable(moduleName), qPrintable(method),
                 qPrintable(f.detail));
        return reply(
            f.text + QStringLiteral(" Tente novamente; se o problema continuar, avise o suporte."));
    } catch (const std::bad_alloc &) {
        throw;
    } catch (const std::exception &e) {
        qWarning("%s.%s: %s", qPrintable(moduleName), qPrintable(method), e.what());
        return reply(QStringLiteral(
            "O servidor não conseguiu atender ao pedido. Tente novamente; se o problema "
            "continuar, avise o suporte."));
    }
}
