#pragma once

#include "rdmcall.h"

// The methods of "MQA08000.rdmAnCritProj": the screen's seven, the
// forecasts, the dated analyses, the note's last change and the operator's last filter. Each gets
// arguments that already match the contract table and returns its payload; the dispatcher
// wraps it as the table says (envelope or raw) and turns Refusal and
// DbFailure into the failure result.
namespace Rdm {

Variant getVdFilial(const MethodCall &call);
Variant getProjeto(const MethodCall &call);
Variant getSoliServ(const MethodCall &call);
Variant getIndicadores(const MethodCall &call);
Variant getAcompanhamento(const MethodCall &call);
Variant getRespAtiv(const MethodCall &call);
Variant setSoluPlativ(const MethodCall &call);
Variant getPrevisao(const MethodCall &call);
Variant getAnalises(const MethodCall &call);
Variant getAnalise(const MethodCall &call);
Variant setAnalise(const MethodCall &call);
Variant getAlteracaoNota(const MethodCall &call);
Variant getUltimoFiltro(const MethodCall &call);
Variant setUltimoFiltro(const MethodCall &call);

} // namespace Rdm
