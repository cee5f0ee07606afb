/*
 * Answers the report service's one remote call by turning a query name and a map of parameters
 * into a data packet. The call passes through guarded(), which runs the argument count check and
 * then reportData(). That validates the parameters, finds the query and either hands over to its
 * compute callback or binds and runs its SQL, building one packet row per record. Bad input is
 * thrown as a Refusal, a failed read as a DbFailure.
 */
#include "rdmrelatorio.h"

#include "reportqueries.h"
#include "sqlvalues.h"

namespace {

using Rdm::Refusal;

const QString moduleName = QString::fromLatin1(RdmRelatorio::registeredName);
// A selection text of 1000 keys fits; nothing a filter sends comes near.
constexpr qsizetype maxValueLength = 64 * 1024;

bool validText(const QString &s)
{
    return !s.contains(QChar(0)) && QStringView(s).isValidUtf16();
}

// The parameters as name -> text; names compare in upper case.
QHash<QString, QString> parameters(const Variant &arg)
{
    if (arg.deref().type() != Variant::Type::Map)
        throw Refusal { QStringLiteral(
            "Os parâmetros do relatório devem vir como pares nome e valor.") };
    QHash<QString, QString> values;
    for (const auto &[name, value] : arg.deref().toMap()) {
        if (!value.isString())
            throw Refusal {
                // The name comes from the caller and may have any length, so the messages quote 40
                // characters of it at most.
                QStringLiteral("O parâmetro %1 do relatório deve ser um texto.").arg(name.left(40))
            };
        const QString text = value.toString();
        if (!validText(name) || !validText(text))
            throw Refusal { QStringLiteral(
                                "O parâmetro %1 do relatório contém caracteres inválidos.")
                                .arg(name.left(40)) };
        // The limit of 65536 counts UTF-16 units, not bytes, and applies to each value separately.
        if (text.size() > maxValueLength)
            throw Refusal {
                QStringLiteral("O parâmetro %1 do relatório é longo demais.").arg(name.left(40))
            };
        // Two names that differ only in case would leave which one is bound
        // to the order of the map.
        const QString key = name.toUpper();
        if (values.contains(key))
            throw Refusal { QStringLiteral("O parâmetro %1 do relatório foi enviado mais de "
                                           "uma vez (os nomes não distinguem maiúsculas de "
                                           "minúsculas).")
                                .arg(name.left(40)) };
        values.insert(key, text);
    }
    return values;
}

// Relies on call() having checked the argument count, since both positions are read without a test
// of the size.
Variant reportData(const VariantArray &args, CallContext &ctx, const QDate &today)
{
    if (!args.at(0).isString())
        throw Refusal { QStringLiteral("O nome da consulta do relatório deve ser um texto.") };
    const QString name = args.at(0).toString();
    const ReportQuery *query = findReportQuery(name);
    if (!query)
        throw Refusal { QStringLiteral("A consulta de relatório \"%1\" não existe neste servidor.")
                            .arg(name.left(64)) };
    const QHash<QString, QString> values = parameters(args.at(1));
    // A query with compute gets the values unbound and has to check them itself; its SQL texts are
    // not used.
    if (query->compute)
        return Variant(std::shared_ptr<const DataPacket>(query->compute(ctx, values, today)));
    // Every driver other than SQLite gets the text held in postgres.
    const BoundStatement bound = bindReportQuery(
        SqlValues::isSqlite(ctx.db) ? query->sqlite : query->postgres, *query, values);

    const QString failed = QStringLiteral("Não foi possível consultar os dados do relatório.");
    auto packet = std::make_shared<DataPacket>();
    packet->fields = query->fields;
    // Firebird refuses a text parameter longer than the column it meets.
    SqlCells cells(Rdm::run(ctx, SqlValues::withTextCasts(ctx.db, bound.sql, bound.values),
                            bound.values, failed));
    while (cells.next())
        packet->rows.push_back(query->row(cells, today));
    // A read that stopped half way is no report.
    if (!cells.error().isEmpty())
        throw Rdm::DbFailure { failed, cells.error() };
    return Variant(std::shared_ptr<const DataPacket>(packet));
}

} // namespace

// The 2 is the arity that call() compares with the number of arguments: query name and parameter
// map.
RdmRelatorio::RdmRelatorio(Rdm::Clock today)
    : m_today(Rdm::clockOr(std::move(today)))
    , m_data { QString::fromLatin1(dataMethod), 2, false, MethodDescriptor::Result::Envelope, 0 }
{ }

QString RdmRelatorio::name() const
{
    return moduleName;
}

// The pointer refers to a member, so it is valid only while this module lives.
const MethodDescriptor *RdmRelatorio::method(QStringView name) const
{
    return name == m_data.name ? &m_data : nullptr;
}

CallResult RdmRelatorio::call(const MethodDescriptor &method, const VariantArray &args,
                              CallContext &ctx)
{
    return Rdm::guarded(moduleName, method, ctx, [&] {
        if (args.size() != method.arity)
            throw Refusal { argumentCountText(method, args.size()) };
        // The clock is read once per call, so all rows of a report are measured against the same
        // day, and a long-running server moves on to the next date.
        return reportData(args, ctx, m_today());
    });
}
