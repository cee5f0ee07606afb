#pragma once

#include "mqacontract_global.h"

#include <QStringList>
#include <QStringView>

#include <span>

// The remote data module every project fetch goes to, as both ends of the
// wire know it: its registered name, its methods with their positional
// arguments in wire order, and how each one answers.
namespace AnCritProj {

inline constexpr char ServerName[] = "MQA08000.rdmAnCritProj";

namespace Method {
    inline constexpr char GetVdFilial[] = "GetVdFilial";
    inline constexpr char GetProjeto[] = "GetProjeto";
    inline constexpr char GetSoliServ[] = "GetSoliServ";
    inline constexpr char GetIndicadores[] = "GetIndicadores";
    inline constexpr char GetAcompanhamento[] = "GetAcompanhamento";
    inline constexpr char GetRespAtiv[] = "GetRespAtiv";
    inline constexpr char SetSoluPlativ[] = "SetSoluPlativ";
    inline constexpr char GetPrevisao[] = "GetPrevisao";
    inline constexpr char GetAnalises[] = "GetAnalises";
    inline constexpr char GetAnalise[] = "GetAnalise";
    inline constexpr char SetAnalise[] = "SetAnalise";
    inline constexpr char GetAlteracaoNota[] = "GetAlteracaoNota";
    inline constexpr char GetUltimoFiltro[] = "GetUltimoFiltro";
    inline constexpr char SetUltimoFiltro[] = "SetUltimoFiltro";
} // namespace Method

// How an argument is carried. A by-reference argument points at the caller's
// variable and travels as its value.
enum class ArgKind {
    String, // text, by value
    StringRef, // text, by reference
    DateTimeRef, // OLE date, by reference
    Delta, // a variant by value holding a change log (delta packet)
};

// Whether the client checks the answer with CheckResultServ (the envelope
// {"ok": true, "data": x} / {"ok": false, "error": text}) or reads it as it
// comes (a text on failure, else the payload).
enum class ResultKind { Envelope, Raw };

// Whether a call may safely run twice: a read changes nothing, so a client
// may send it again after its connection dropped before the answer; a write
// may already have happened and is never sent again behind the person's back.
enum class Effect { Read, Write };

struct MethodDef
{
    const char *name;
    std::span<const ArgKind> args;
    ResultKind result;
    Effect effect;

    constexpr qsizetype arity() const { return qsizetype(args.size()); }
};

enum class MethodId {
    GetVdFilial,
    GetProjeto,
    GetSoliServ,
    GetIndicadores,
    GetAcompanhamento,
    GetRespAtiv,
    SetSoluPlativ,
    GetPrevisao, // earned-value forecasts, after the screen's own seven
    GetAnalises, // the branch's dated analyses
    GetAnalise, // one of them, or today's figures
    SetAnalise, // records today's
    GetAlteracaoNota, // who changed an entry's note last, and when
    // The logged-in operator's last confirmed filter, kept as an opaque
    // text; nobody reads or writes another operator's.
    GetUltimoFiltro,
    SetUltimoFiltro,
};

// Positions of the arguments, in wire order; Count is the method's arity.
namespace VdFilialArg {
    enum : int { Filial, Count };
}
// Situations 4 and 5 follow the project types, and the group code sits
// between the situations and the clients.
namespace ProjetoArg {
    enum : int {
        Filial,
        DtInicial,
        DtFinal,
        TData,
        CdOperador,
        TCdOperador,
        Sit1,
        Sit2,
        Sit3,
        Idp1,
        Idp2,
        Idp3,
        Idp4,
        Idp5,
        Sit4,
        Sit5,
        GrupoProjeto,
        CdCliente,
        TCdCliente,
        Pequeno,
        Medio,
        Grande,
        Count
    };
}
namespace SoliServArg {
    enum : int { Filial, Projeto, Idp1, Idp2, Idp3, Idp4, Idp5, Count };
}
namespace IndicadoresArg {
    enum : int { Filial, Projeto, Count };
}
namespace AcompanhamentoArg {
    enum : int { Projeto, Count };
}
namespace RespAtivArg {
    enum : int { Filial, Tarefa, Atividade, Count };
}
namespace SoluPlativArg {
    enum : int { Delta, Count };
}
namespace PrevisaoArg {
    enum : int { Filial, Projeto, Count };
}
namespace AnalisesArg {
    enum : int { Filial, Count };
}
// Analise "" asks for today's figures, computed and not recorded.
namespace AnaliseArg {
    enum : int { Filial, Analise, Count };
}
namespace SetAnaliseArg {
    enum : int { Filial, Count };
}
namespace AlteracaoNotaArg {
    enum : int { Filial, Tarefa, Atividade, Count };
}
namespace UltimoFiltroArg {
    enum : int { Count };
}
namespace SetUltimoFiltroArg {
    enum : int { Texto, Count };
}
// The longest filter text the server keeps, in characters.
inline constexpr int UltimoFiltroMaxChars = 256 * 1024;

// The elements of the two-element array answers.
namespace IndicadoresElement {
    enum : int { EsforPla, Patch, Count };
}
namespace RespAtivElement {
    enum : int { RespPlativ, SoluPlativ, Count };
}

// Every method, in the order of MethodId.
MQACONTRACT_EXPORT std::span<const MethodDef> Methods();
MQACONTRACT_EXPORT const MethodDef &methodDef(MethodId id);
// The method of that name, or nullptr.
MQACONTRACT_EXPORT const MethodDef *findMethod(QStringView name);
MQACONTRACT_EXPORT MethodId methodId(const MethodDef &def);
// The names of the methods that only read, for the client's retry after a
// dropped connection.
MQACONTRACT_EXPORT QStringList readMethodNames();

} // namespace AnCritProj
