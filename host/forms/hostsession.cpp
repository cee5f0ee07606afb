/*
 * Keeps one HostSession for the whole process: set replaces it whole, the free routines read it,
 * and until then they give empty texts and port 0.
 */
#include "hostsession.h"

namespace {
HostSession &session()
{
    static HostSession s;
    return s;
}
} // namespace

void HostSession::set(const HostSession &s)
{
    session() = s;
}

const HostSession &HostSession::current()
{
    return session();
}

QString Operador()
{
    return session().operador;
}

QString FiliProc()
{
    return session().filiProc;
}

QString WebURL()
{
    return session().webUrl;
}

int WebPort()
{
    return session().webPort;
}
