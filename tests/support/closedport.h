#pragma once

#include <QtGlobal>

namespace testsupport {

// A loopback port that refuses connections for as long as this object lives.
// A port taken from a listening probe and closed again can be bound by any
// other process before the test connects (many servers start at once when
// the suite runs in parallel); this one stays bound, without listening, so
// no one else can take it.
class ClosedPort
{
public:
    ClosedPort();
    ~ClosedPort();
    ClosedPort(const ClosedPort &) = delete;
    ClosedPort &operator=(const ClosedPort &) = delete;

    // 0 when no port could be bound.
    quint16 port() const { return m_port; }

private:
    int m_fd = -1;
    quint16 m_port = 0;
};

} // namespace testsupport
