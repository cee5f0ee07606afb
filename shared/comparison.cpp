/*
 * Widens the project list with today's forecast and with the change since a recorded analysis, and
 * turns such a change into a state and a text for display. compareAnalyses indexes both analyses
 * by project code, appends the extra cells to a new packet's rows in one pass, then scans the
 * recorded analysis for projects that have left the list. changeOf and changeText later read the
 * change cells together with the "N" mark written here, so the sign rule of worsening and that
 * mark bind both halves.
 */
#include "comparison.h"

#include <formats.h>
#include <rowstore.h>

#include <QHash>
#include <QSet>

#include <cmath>

namespace AnCritProj {

namespace {

    constexpr auto F = FieldKind::Float;
    // The order is a contract with compareAnalyses, which appends its cells by position: a column
    // added or moved here needs the same change in the push_back sequence there.
    constexpr FieldDef comparacao[] = {
        { "CPI", F, 0, "CPI", "0.00", true },
        { "DTPREVCONC", FieldKind::DateTime, 0, "Previsão de Conclusão", nullptr, true },
        { "VARATRASO", F, 0, "Δ Atraso", nullptr, true },
        { "VARCUSTO", F, 0, "Δ Custo", nullptr, true },
        { "VARCPI", F, 0, "Δ CPI", nullptr, true },
        { "IDCOMPARA", FieldKind::String, 1, nullptr, nullptr, true },
    };

    // One cell, without making the whole row: a decoded packet holds its
    // rows by column, and a comparison reads a few cells of 100,000 rows.
    Variant cellOf(const DataPacket &p, size_t row, int column)
    {
        // Column storage is tried first, then plain rows are indexed directly; only a packet still
        // encoded pays for building a row to read one cell.
        if (p.columns)
            return p.columns->cell(row, column);
        if (!p.encoded)
            return p.rows[row][size_t(column)];
        return p.row(row)[size_t(column)];
    }

    // A project's row of an analysis, by code.
    QHash<QString, size_t> rowsByCode(const DataPacket &p, int code)
    {
        // Should a code occur twice, insert replaces the earlier entry, so the last row wins.
        QHash<QString, size_t> rows;
        rows.reserve(qsizetype(p.rowCount()));
        for (size_t r = 0; r < p.rowCount(); ++r)
            rows.insert(cellOf(p, r, code).toString(), r);
        return rows;
    }

    // Positive means worse whichever way the figure runs. A delay going from 10 to 12.5 with
    // higherIsWorse gives 2.5; a CPI falling from 1.1 to 0.9 without it gives 0.2. A null on
    // either side gives null, which changeOf reads as None and not as Same.
    Variant worsening(const Variant &now, const Variant &before, bool higherIsWorse)
    {
        if (now.isNull() || before.isNull())
            return Variant();
        const double d
            = higherIsWorse ? now.toFloat() - before.toFloat() : before.toFloat() - now.toFloat();
        // Two decimals, as the figures themselves: no "▲ 0,00" from rounding.
        const double r = std::round(d * 10000.0) / 10000.0;
        // Rounding a tiny negative difference yields negative zero, which equals 0.0 and is
        // replaced by the plain zero.
        return Variant(r == 0.0 ? 0.0 : r);
    }

} // namespace

FieldList CamposComparacao()
{
    return comparacao;
}

Change changeOf(const Variant &change, const Variant &comparison)
{
    // The mark is tested first because a new project has null changes, which the next test would
    // report as None.
    if (comparison.toString() == u"N")
        return Change::New;
    if (change.isNull())
        return Change::None;
    const double d = change.toFloat();
    return d > 0 ? Change::Worse : d < 0 ? Change::Better : Change::Same;
}

QString changeText(const Variant &change, const Variant &comparison, int decimals)
{
    // The sign is dropped because the arrow carries it. With decimals 2 the pattern is "0.00", so
    // -0.12 becomes "▼ 0,12" where the decimal separator is a comma.
    const QString amount = FormatFloat(
        decimals == 0 ? QStringLiteral("0") : QStringLiteral("0.") + QString(decimals, u'0'),
        std::abs(change.toFloat()));
    switch (changeOf(change, comparison)) {
    case Change::New:
        return QStringLiteral("novo");
    case Change::None:
        return QString();
    case Change::Same:
        return QStringLiteral("=");
    case Change::Worse:
        return QStringLiteral("▲ ") + amount;
    case Change::Better:
        return QStringLiteral("▼ ") + amount;
    }
    return QString();
}

Comparison compareAnalyses(const DataPacket &list, const DataPacket *today, const DataPacket *then,
                           const QStringList &situations)
{
    Comparison result;
    auto merged = std::make_shared<DataPacket>();
    merged->fields = list.fields + packetFields(CamposComparacao());
    const int code = list.indexOf(QStringLiteral("CDPROJETO"));
    const int delay = list.indexOf(QStringLiteral("PERDTCONC"));
    const int cost = list.indexOf(QStringLiteral("PERCUSTO"));
    const auto at = [](const DataPacket *p, const char *name) {
        return p ? p->indexOf(QString::fromLatin1(name)) : -1;
    };
    const int todayCode = at(today, "CDPROJETO"), todayCpi = at(today, "CPI"),
              todayEnd = at(today, "DTPREVCONC");
    const int thenCode = at(then, "CDPROJETO"), thenName = at(then, "NMPROJETO"),
              thenSituation = at(then, "IDSITPROJETO"), thenDelay = at(then, "PERDTCONC"),
              thenCost = at(then, "PERCUSTO"), thenCpi = at(then, "CPI");
    const QHash<QString, size_t> todayRows
        = today && todayCode >= 0 ? rowsByCode(*today, todayCode) : QHash<QString, size_t>();
    const QHash<QString, size_t> thenRows
        = then && thenCode >= 0 ? rowsByCode(*then, thenCode) : QHash<QString, size_t>();
    QSet<QString> listed;
    merged->rows = list.rowValues();
    const size_t added = size_t(CamposComparacao().size());
    for (PacketRow &row : merged->rows) {
        row.reserve(row.size() + added);
        const QString project = code >= 0 ? row[size_t(code)].toString() : QString();
        listed.insert(project);
        Variant cpi, forecastEnd;
        // A project without figures of today keeps both cells null, and its CPI change then comes
        // out null as well.
        if (const auto t = todayRows.constFind(project); t != todayRows.cend()) {
            cpi = cellOf(*today, *t, todayCpi);
            forecastEnd = cellOf(*today, *t, todayEnd);
        }
        Variant delayChange, costChange, cpiChange, mark;
        // Without an analysis to compare with, the mark stays null, so projects are not shown as
        // new merely because nothing was compared.
        if (then) {
            if (const auto b = thenRows.constFind(project); b != thenRows.cend()) {
                delayChange = worsening(row[size_t(delay)], cellOf(*then, *b, thenDelay), true);
                costChange = worsening(row[size_t(cost)], cellOf(*then, *b, thenCost), true);
                cpiChange = worsening(cpi, cellOf(*then, *b, thenCpi), false);
            } else {
                mark = Variant(QStringLiteral("N"));
            }
        }
        // The cells go in the order of CamposComparacao. The moves must come after the CPI change
        // is worked out, since they empty cpi.
        row.push_back(std::move(cpi));
        row.push_back(std::move(forecastEnd));
        row.push_back(std::move(delayChange));
        row.push_back(std::move(costChange));
        row.push_back(std::move(cpiChange));
        row.push_back(std::move(mark));
    }
    if (then) {
        // Gone projects keep the row order of the analysis. The situation tested is the one
        // recorded there, as the project has no row in today's list to take it from.
        for (size_t r = 0; r < then->rowCount(); ++r) {
            const QString project = cellOf(*then, r, thenCode).toString();
            if (!listed.contains(project)
                && situations.contains(cellOf(*then, r, thenSituation).toString()))
                result.gone.push_back({ project, cellOf(*then, r, thenName).toString() });
        }
    }
    // The list's cells were checked by its decoder, and so were those taken
    // from the analyses when their fields are of the kinds of the columns
    // they fill; the changes are figures and the mark one letter. The load
    // need not check 100,000 rows again.
    const auto fits
        = [](const DataPacket *p, std::initializer_list<std::pair<int, FieldKind>> cells) {
              // An absent packet supplies only null cells, so it cannot spoil the fit.
              if (!p)
                  return true;
              if (!p->cellsFit)
                  return false;
              for (const auto &[column, kind] : cells)
                  if (column < 0 || p->fields.at(column).kind != kind)
                      return false;
              return true;
          };
    merged->cellsFit = list.cellsFit
        && fits(today, { { todayCpi, FieldKind::Float }, { todayEnd, FieldKind::DateTime } })
        && fits(then, { { thenCpi, FieldKind::Float } });
    result.list = std::move(merged);
    return result;
}

} // namespace AnCritProj
