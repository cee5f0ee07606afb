#pragma once

#include "pkg_mqa08000_global.h"

#include <datapacket.h>
#include <servicefields.h>

#include <QDate>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

// The project list beside the branch's figures of today and of a recorded
// analysis: the columns the screen adds to GetProjeto's and how a project
// changed since that analysis.
namespace AnCritProj {

// CPI and DTPREVCONC: today's forecast; VARATRASO, VARCUSTO, VARCPI: the
// change since the analysis compared with, each positive when the project
// got worse (more delay, a higher cost ratio, a lower CPI); IDCOMPARA "N"
// for a project that was not in it.
PKG_MQA08000_EXPORT FieldList CamposComparacao();

enum class Change { None, Worse, Better, Same, New };
// How one change cell reads: its value and the project's IDCOMPARA.
PKG_MQA08000_EXPORT Change changeOf(const Variant &change, const Variant &comparison);
// "▲ 3,50", "▼ 0,12", "=", "novo" or nothing.
PKG_MQA08000_EXPORT QString changeText(const Variant &change, const Variant &comparison,
                                       int decimals);

struct GoneProject
{
    QString code;
    QString name;
};

struct Comparison
{
    std::shared_ptr<DataPacket> list; // GetProjeto's fields, then CamposComparacao's
    std::vector<GoneProject> gone; // in the analysis and its list, not in today's
};

// list: GetProjeto's answer; today: GetAnalise of today (null: the forecast
// columns stay empty); then: the analysis compared with (null: none).
// situations: the codes the filter lists; a project of the analysis counts as
// gone only when its situation then was one of them, so that it was in the
// list as the filter stands.
PKG_MQA08000_EXPORT Comparison compareAnalyses(const DataPacket &list, const DataPacket *today,
                                               const DataPacket *then,
                                               const QStringList &situations);

} // namespace AnCritProj
