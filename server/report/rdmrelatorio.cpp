#include "rdmrelatorio.h"

#include "reportqueries.h"
#include "resultenvelope.h"
#include "sqlvalues.h"

#include <QSqlError>
#include <QSqlQuery>

#include <new>

namespace {

const QString moduleName = QString::fromLatin1(RdmRelatorio::registeredName);
const QString dataMethod = QStringLiteral("GetDadosRelatorio");
// A selection text of 1000 keys fits; nothing a filter sends comes near.
constexpr qsizetype maxValueLength = 64 * 1024;

using Envelope::failure;
using Envelope::ok;

bool validText(const QString &s)
{
    return !s.contains(QChar(0)) && QStringView(s).isValidUtf16();
}

// The parameters as name -> text; names compare in upper case.
QHash<QString, QString> parameters(const Variant &arg)
{
    if (arg.deref().type() != Variant::Type::Map)
        throw ReportRefusal { QStringLiteral(
            "Os parâmetros do relatório devem vir como pares nome e valor.") };
    QHash<QString, QString> values;
    for (const auto &[name, value] : arg.deref().toMap()) {
        if (!value.isString())
            throw ReportRefusal {
                QStringLiteral("O parâmetro %1 do relatório deve ser um texto.").arg(name.left(40))
            };
        const QString text = value.toString();
        if (!validText(name) || !validText(text))
            throw ReportRefusal { QStringLiteral(
                                      "O parâmetro %1 do relatório contém caracteres inválidos.")
                                      .arg(name.left(40)) };
        if (text.size() > maxValueLength)
            throw ReportRefusal {
                QStringLiteral("O parâmetro %1 do relatório é longo demais.").arg(name.left(40))
            };
        // Two names that differ only in case would leave which one is bound
        // to the order of the map.
        const QString key = name.toUpper();
        if (values.contains(key))
            throw ReportRefusal { QStringLiteral("O parâmetro %1 do relatório foi enviado mais de "
                                                 "uma vez (os nomes não distinguem maiúsculas de "
                                                 "minúsculas).")
                                      .arg(name.left(40)) };
        values.insert(key, text);
    }
    return values;
}

Variant reportData(const VariantArray &args, CallContext &ctx, const QDate &today)
{
    if (args.size() != 2)
        throw ReportRefusal { QStringLiteral("O método %1 espera 2 argumento(s) e recebeu %2.")
                                  .arg(dataMethod)
                                  .arg(args.size()) };
    if (!args.at(0).isString())
        throw ReportRefusal { QStringLiteral(
            "O nome da consulta do relatório deve ser um texto.") };
    const QString name = args.at(0).toString();
    const ReportQuery *query = findReportQuery(name);
    if (!query)
        throw ReportRefusal { QStringLiteral(
                                  "A consulta de relatório \"%1\" não existe neste servidor.")
                                  .arg(name.left(64)) };
    const BoundStatement bound
        = bindReportQuery(SqlValues::isSqlite(ctx.db) ? query->sqlite : query->postgres, *query,
                          parameters(args.at(1)));

    auto packet = std::make_shared<DataPacket>();
    packet->fields = query->fields;
    QSqlQuery q(ctx.db);
    q.setForwardOnly(true);
    SqlValues::prepare(
        q,
        SqlValues::withTextCasts(ctx.db, SqlValues::forDialect(ctx.db, bound.sql), bound.values));
    for (int i = 0; i < bound.values.size(); ++i)
        q.bindValue(i, bound.values.at(i));
    SqlValues::exec(q);
    while (q.next())
        packet->rows.push_back(query->row(q, today));
    // A driver that reads as it goes (SQLite, Firebird) may fail on a later
    // row: a report cut short is no answer.
    if (q.lastError().isValid())
        throw std::runtime_error(
            QStringLiteral("reading the rows failed: %1").arg(q.lastError().text()).toStdString());
    return ok(Variant(std::shared_ptr<const DataPacket>(packet)));
}

} // namespace

RdmRelatorio::RdmRelatorio(std::function<QDate()> today)
    : m_today(std::move(today))
{
    if (!m_today)
        m_today = [] { return QDate::currentDate(); };
}

QString RdmRelatorio::name() const
{
    return moduleName;
}

QStringList RdmRelatorio::methods() const
{
    return { dataMethod };
}

Variant RdmRelatorio::call(const QString &method, const VariantArray &args, CallContext &ctx)
{
    try {
        if (method == dataMethod)
            return reportData(args, ctx, m_today());
        return failure(
            QStringLiteral("O método %1 não existe em %2.").arg(method.left(64), moduleName));
    } catch (const ReportRefusal &r) {
        return failure(r.text);
    } catch (const std::bad_alloc &) {
        throw;
    } catch (const std::exception &e) {
        qWarning("%s.%s: %s", qPrintable(moduleName), qPrintable(method), e.what());
    }
    return failure(QStringLiteral("Não foi possível consultar os dados do relatório. Tente "
                                  "novamente; se o problema continuar, avise o suporte."));
}
