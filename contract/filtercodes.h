#pragma once

// The codes of the project filter as the analysis service reads them: one
// character per chosen situation, project type and client size, "T" for
// "all", the empty text for a criterion not chosen.
namespace AnCritProj::Codigo {

inline constexpr char16_t Todos[] = u"T";

inline constexpr char16_t SitAndamento[] = u"A";
inline constexpr char16_t SitPlanejamento[] = u"P";
inline constexpr char16_t SitConcluido[] = u"C";
inline constexpr char16_t SitSuspenso[] = u"S";
inline constexpr char16_t SitCancelado[] = u"E";

inline constexpr char16_t TipoCorretiva[] = u"1";
inline constexpr char16_t TipoEvolutiva[] = u"2";
inline constexpr char16_t TipoEspecificacao[] = u"3";
inline constexpr char16_t TipoOperacional[] = u"4";
inline constexpr char16_t TipoHomologacao[] = u"5";

inline constexpr char16_t Pequeno[] = u"P";
inline constexpr char16_t Medio[] = u"M";
inline constexpr char16_t Grande[] = u"G";

// Every valid code of each group, in the order of their arguments.
inline constexpr const char16_t *Situacoes[]
    = { SitAndamento, SitPlanejamento, SitConcluido, SitSuspenso, SitCancelado };
inline constexpr const char16_t *Tipos[]
    = { TipoCorretiva, TipoEvolutiva, TipoEspecificacao, TipoOperacional, TipoHomologacao };
inline constexpr const char16_t *Portes[] = { Pequeno, Medio, Grande };

} // namespace AnCritProj::Codigo
