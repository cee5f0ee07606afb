/*
 * Builds packets of project rows whose values follow from the row index, the row count and the
 * number of managers, so a test can work out a cell or a total beforehand. The field list and the
 * row builder are joined only by position: value k of a row belongs to field k, so both have to
 * change together. The packet is filled in row order and handed out as shared, read-only data.
 */
#pragma once

// Rows shaped like the server's MQA081 packets, for the engine's tests and
// its benchmark: a few managers, late and early projects, a name that CSV
// must quote.

#include <datapacket.h>
#include <formats.h>

#include <QDate>
#include <QString>

#include <memory>

namespace reportfixture {

inline PacketField field(const char *name, FieldKind kind, int size = 0)
{
    return PacketField { QString::fromLatin1(name), kind, size };
}

inline QList<PacketField> projectFields()
{
    return {
        field("CDFILIAL", FieldKind::String, 4),     field("NMFILIAL", FieldKind::String, 30),
        field("CDPROJETO", FieldKind::String, 10),   field("NMPROJETO", FieldKind::String, 100),
        field("IDSITPROJETO", FieldKind::String, 1), field("CDOPERESPRJ", FieldKind::String, 12),
        field("NMOPERADOR", FieldKind::String, 40),  field("DTINIPLANPRJ", FieldKind::DateTime),
        field("DTFIMPLANPRJ", FieldKind::DateTime),  field("DTCONCPROJ", FieldKind::DateTime),
        field("PERDTCONC", FieldKind::Float),        field("QTESFPREVPRJ", FieldKind::Float),
        field("QTESFREALPRJ", FieldKind::Float),     field("VRCUSTOPLANPRJ", FieldKind::Float),
        field("VRCUSTOREALPRJ", FieldKind::Float),   field("PERESFORCO", FieldKind::Float),
        field("PERCUSTO", FieldKind::Float)
    };
}

// Project i of n: manager i * managers / n (so grouped by manager in order).
inline PacketRow projectRow(int i, int n, int managers)
{
    static const char *names[] = { "Ana Souza", "Bruno Lima", "Carla Dias", "Diego Prado" };
    // With 130 rows and 3 managers, row 43 gives 129 / 130 = 0 and row 44 gives 132 / 130 = 1, so
    // the groups hold 44, 43 and 43 rows.
    const int m = std::min(managers - 1, i * managers / std::max(n, 1));
    const QString code = QStringLiteral("P%1").arg(i + 1, 6, 10, QLatin1Char('0'));
    const double start = DateToOle(QDate(2024, 1, 1).addDays(i % 200));
    const double plannedCost = 1000.0 + (i % 97) * 10.5;
    // Every third row overspends, so the cost ratio comes out at 125 or 80; the effort ratio is
    // 110 or 90.
    const double actualCost = plannedCost * (i % 3 == 0 ? 1.25 : 0.8);
    const double plannedEffort = 100.0 + i % 50;
    const double actualEffort = plannedEffort * (i % 4 == 0 ? 1.1 : 0.9);
    QString name = QStringLiteral("Projeto %1 de %2").arg(i + 1).arg(QLatin1String(names[m % 4]));
    // The export tests look for this name at row 1, so it has to stay there.
    if (i == 1)
        name = QStringLiteral("Integração; fase \"A\"");
    // The finish date is set only when i % 5 is 2, which are the rows whose situation letter is C;
    // the others hold an empty Variant.
    return {
        Variant(QStringLiteral("0001")),
        Variant(QStringLiteral("Campinas")),
        Variant(code),
        Variant(name),
        Variant(QString(QLatin1Char("APCSE"[i % 5]))),
        Variant(QStringLiteral("GER%1").arg(m + 1)),
        Variant(m < managers ? QString::fromLatin1(names[m % 4]) : QString()),
        Variant::fromDateTime(start),
        Variant::fromDateTime(start + 90),
        i % 5 == 2 ? Variant::fromDateTime(start + 100) : Variant(),
        Variant(i % 2 == 0 ? 12.5 : -3.0),
        Variant(plannedEffort),
        Variant(actualEffort),
        Variant(plannedCost),
        Variant(actualCost),
        Variant(actualEffort / plannedEffort * 100),
        Variant(actualCost / plannedCost * 100),
    };
}

inline std::shared_ptr<const DataPacket> projects(int n, int managers = 3)
{
    auto p = std::make_shared<DataPacket>();
    p->fields = projectFields();
    p->rows.reserve(size_t(n));
    for (int i = 0; i < n; ++i)
        p->rows.push_back(projectRow(i, n, managers));
    return p;
}

} // namespace reportfixture
