/*
 * Describes the columns of each answer of the service as constant tables and turns them into
 * either packet columns or fields of a client table. The Campos functions hand out views of these
 * tables; packetFields keeps only name, kind and size, while AppendFields also applies label,
 * format and visibility. Both walk a list from front to back, so the order of the rows here is the
 * order of the columns on both sides. DeclareFields is AppendFields with a guard against a table
 * that already has fields.
 */
#include "servicefields.h"

#include <dataset.h>
#include <errors.h>

namespace AnCritProj {

namespace {

    constexpr auto S = FieldKind::String;
    constexpr auto F = FieldKind::Float;
    constexpr auto D = FieldKind::DateTime;
    constexpr auto B = FieldKind::Blob;
    // These masks reach a table only through setDisplayFormat; packetFields leaves them out, so
    // changing one does not alter the layout of a packet.
    constexpr char Money[] = "#,###,##0.00";
    constexpr char Percent[] = "#####0%";
    constexpr char Index[] = "0.00";
    constexpr char Hours[] = "#,###,##0.0";

    constexpr FieldDef vdFilial[] = {
        { "CDFILIAL", S, 4 },
        { "NMFILIAL", S, 30 },
    };

    // The initializers are positional, so a hidden field without a format still needs the nullptr
    // before its true. Only CDPROJETO, NMPROJETO and NMOPERADOR start out visible; the others are
    // hidden when the fields are declared, including those that have a label.
    constexpr FieldDef projeto[] = {
        { "CDFILIAL", S, 4, nullptr, nullptr, true },
        { "CDPROJETO", S, 10, "Cod. Projeto" },
        { "NMPROJETO", S, 100, "Projeto" },
        { "IDSITPROJETO", S, 1, " ", nullptr, true },
        { "DTABERPROJ", D, 0, "Data Abertura", nullptr, true },
        { "CDOPERESPRJ", S, 12, nullptr, nullptr, true },
        { "DTCONCPROJ", D, 0, "Dt. Conc. Real", nullptr, true },
        { "PERDTCONC", F, 0, "Atraso", nullptr, true },
        { "NMOPERADOR", S, 40, "Gerente" },
        { "DTFIMPLANPRJ", D, 0, "Dt. Conc. Prev.", nullptr, true },
        { "QTTEMPREAL", F, 0, "Esforço Real", nullptr, true },
        { "HRPREV", S, 46, "Esforço Prev.", nullptr, true },
        { "HRREAL", S, 46, "Esforço Real", nullptr, true },
        { "ESFPREVISTO", F, 0, "Esforço Prev.", nullptr, true },
        { "CUSTOPLANEJADO", F, 0, "Custo Prev.", Money, true },
        { "CUSTOREAL", F, 0, "Custo Real", Money, true },
        { "PERCUSTO", F, 0, "Custo", nullptr, true },
        { "PERESFORCO", F, 0, "Esforço", nullptr, true },
        { "VRPERCONCPRJ", F, 0, "Conc.", Percent, true },
        { "DTINIPLANPRJ", D, 0, nullptr, nullptr, true },
    };

    // Effort comes twice under the same label: as a number (ESFPREV, ESFREAL), hidden, and as text
    // (HRPREV, HRREAL), visible. Showing both of a pair would give two columns with one title.
    constexpr FieldDef soliServ[] = {
        { "SOLICITACAO", S, 73, "Solicitação" },
        { "NMOPERADOR", S, 40, "Responsável" },
        { "VRPERCONCSOL", F, 0, "Conc.", Percent },
        { "ESFPREV", F, 0, "Esforço Prev.", nullptr, true },
        { "HRPREV", S, 46, "Esforço Prev." },
        { "HRREAL", S, 46, "Esforço Real" },
        { "ESFREAL", F, 0, "Esforço Real", nullptr, true },
        { "PERESFORCO", F, 0, "Esforço" },
        { "DTENCESOLI", D, 0, "Dt. Conc. Real" },
        { "DTFINITCRPRJ", D, 0, "Dt. Conc. Prev." },
        { "CUSTOPLANEJADO", F, 0, "Custo Prev.", Money },
        { "CUSTOREAL", F, 0, "Custo Real", Money },
        { "PERCUSTO", F, 0, "Custo" },
        { "ATRASO", F, 0, "Atraso" },
    };

    // First element of the GetIndicadores answer, with patch as the second. The fields without a
    // label keep their own name as the title and stay visible, while the two cost fields are
    // declared hidden.
    constexpr FieldDef esforPla[] = {
        { "ESFORCOPLA", F },
        { "ESFORCOREAL", F },
        { "PERCENTUALESF", F },
        { "CUSTOREAL", F, 0, "Custo Real", Money, true },
        { "CUSTOPLANEJADO", F, 0, "Custo Prev.", Money, true },
        { "PERCENTUALCUS", F },
    };

    constexpr FieldDef patch[] = {
        { "NRBASELINEPR", S, 3 }, { "QUALIDADE", F }, { "VARESCOPO", F },
        { "SOLENTR", F },         { "STATUS", S, 1 },
    };

    constexpr FieldDef acompanhamento[] = {
        { "CDFILIAL", S, 4 },
        { "NRTAREFA", S, 10 },
        { "NRPLATIVTARE", S, 5 },
        { "NMQUALIFPROC", S, 30 },
        { "DATA", D },
        { "TEMPO", F },
        { "TEMPOACOMPANHA", S, 46 },
        { "PATCH", S, 3, "Patch" },
    };

    // First element of the GetRespAtiv answer: the text alone, with no column to tell which entry
    // it belongs to.
    constexpr FieldDef respPlativ[] = {
        { "TXREATIVTARE", B },
    };

    // Second element of the GetRespAtiv answer. Unlike respPlativ it carries CDFILIAL, NRTAREFA
    // and NRPLATIVTARE beside the text.
    constexpr FieldDef soluPlativ[] = {
        { "DSSOLUCMONIPROJ", B },
        { "CDFILIAL", S, 4 },
        { "NRTAREFA", S, 10 },
        { "NRPLATIVTARE", S, 5 },
    };

    // Earned value in money, then the same figures in hours of effort.
    constexpr FieldDef previsao[] = {
        { "ITEM", S, 73, "Item" },
        { "BAC", F, 0, "BAC", Money },
        { "AC", F, 0, "AC", Money },
        { "PV", F, 0, "PV", Money },
        { "EV", F, 0, "EV", Money },
        { "CPI", F, 0, "CPI", Index },
        { "SPI", F, 0, "SPI", Index },
        { "EAC", F, 0, "EAC", Money },
        { "VAC", F, 0, "VAC", Money },
        { "DTPREVCONC", D, 0, "Conclusão Prev." },
        { "BACHR", F, 0, "BAC (h)", Hours },
        { "ACHR", F, 0, "AC (h)", Hours },
        { "PVHR", F, 0, "PV (h)", Hours },
        { "EVHR", F, 0, "EV (h)", Hours },
        { "CPIHR", F, 0, "CPI (h)", Index },
        { "SPIHR", F, 0, "SPI (h)", Index },
        { "EACHR", F, 0, "EAC (h)", Hours },
        { "VACHR", F, 0, "VAC (h)", Hours },
        { "DTPREVCONCHR", D, 0, "Conclusão Prev. (h)" },
    };

    // QTPROJETOS is a count carried as a Float, so its "0" format is there to show it without
    // decimals.
    constexpr FieldDef analises[] = {
        { "NRANALISE", S, 10, "Nº" },
        { "DTANALISE", D, 0, "Data" },
        { "DTREGISTRO", D, 0, "Registrada em" },
        { "CDOPERADOR", S, 12, "Registrada por" },
        { "QTPROJETOS", F, 0, "Projetos", "0" },
        { "CPI", F, 0, "CPI", Index },
        { "SPI", F, 0, "SPI", Index },
    };

    // Shares many names with projeto but is a layout of its own: nothing is hidden here, the
    // effort fields have the Hours format, and the forecast columns follow. A change to a shared
    // column has to be weighed in both tables.
    constexpr FieldDef analise[] = {
        { "CDPROJETO", S, 10, "Cod. Projeto" },
        { "NMPROJETO", S, 100, "Projeto" },
        { "IDSITPROJETO", S, 1, " " },
        { "DTINIPLANPRJ", D, 0, "Dt. Início Prev." },
        { "DTFIMPLANPRJ", D, 0, "Dt. Conc. Prev." },
        { "DTCONCPROJ", D, 0, "Dt. Conc. Real" },
        { "PERDTCONC", F, 0, "Atraso" },
        { "ESFPREVISTO", F, 0, "Esforço Prev.", Hours },
        { "ESFREAL", F, 0, "Esforço Real", Hours },
        { "CUSTOPLANEJADO", F, 0, "Custo Prev.", Money },
        { "CUSTOREAL", F, 0, "Custo Real", Money },
        { "PERCUSTO", F, 0, "Custo" },
        { "PERESFORCO", F, 0, "Esforço" },
        { "PV", F, 0, "PV", Money },
        { "EV", F, 0, "EV", Money },
        { "CPI", F, 0, "CPI", Index },
        { "SPI", F, 0, "SPI", Index },
        { "EAC", F, 0, "EAC", Money },
        { "VAC", F, 0, "VAC", Money },
        { "DTPREVCONC", D, 0, "Conclusão Prev." },
    };

    constexpr FieldDef alteracaoNota[] = {
        { "CDOPERULTALT", S, 12 },
        { "NMOPERULTALT", S, 40 },
        { "DTULTALT", D },
    };

} // namespace

// Like the other Campos functions, returns a view of the static array without copying it, so
// callers may keep the span.
FieldList CamposAlteracaoNota()
{
    return alteracaoNota;
}
FieldList CamposVdFilial()
{
    return vdFilial;
}
FieldList CamposProjeto()
{
    return projeto;
}
FieldList CamposSoliServ()
{
    return soliServ;
}
FieldList CamposEsforPla()
{
    return esforPla;
}
FieldList CamposPatch()
{
    return patch;
}
FieldList CamposAcompanhamento()
{
    return acompanhamento;
}
FieldList CamposRespPlativ()
{
    return respPlativ;
}
FieldList CamposSoluPlativ()
{
    return soluPlativ;
}
FieldList CamposPrevisao()
{
    return previsao;
}

FieldList CamposAnalises()
{
    return analises;
}
FieldList CamposAnalise()
{
    return analise;
}

QList<PacketField> packetFields(FieldList fields)
{
    // The row { "CDPROJETO", S, 10, "Cod. Projeto" } becomes a String column CDPROJETO of size 10;
    // its label is dropped. An empty list gives an empty result.
    QList<PacketField> columns;
    columns.reserve(qsizetype(fields.size()));
    for (const FieldDef &def : fields)
        columns.append(PacketField { QString::fromUtf8(def.name), def.kind, def.size });
    return columns;
}

void DeclareFields(TClientDataSet *table, FieldList fields)
{
    // Checked before anything is added, so a refused table keeps its fields as they were. The
    // message carries the object name, to tell which table it was.
    if (!table->Fields().isEmpty())
        throw EDatabaseError(
            QStringLiteral("A tabela %1 já tem campos declarados.").arg(table->objectName()));
    AppendFields(table, fields);
}

void AppendFields(TClientDataSet *table, FieldList fields)
{
    for (const FieldDef &def : fields) {
        // Fields are added one by one with no rollback: if one is refused by an exception, those
        // before it remain on the table.
        TField *field = table->AddField(QString::fromUtf8(def.name), def.kind, def.size);
        // Tests the pointer, not the text, so the " " label of IDSITPROJETO is applied as a blank
        // title while a null label leaves the field as AddField made it.
        if (def.label)
            field->setDisplayLabel(QString::fromUtf8(def.label));
        if (def.format)
            field->setDisplayFormat(QString::fromUtf8(def.format));
        // Set on each field, not only on hidden ones, so visibility does not depend on what
        // AddField starts with.
        field->setVisible(!def.hidden);
    }
}

} // namespace AnCritProj
