// What connections without a login cost the real appserver (SQLite, the
// default limits), each beside a baseline of the same run:
//
//  bodies  MQA_BENCH_CLIENTS (120) connections at once, each sending a call
//          without a token whose body is 16 MiB - 1: the server's peak
//          resident memory above its resting one, against what was sent.
//  idle    256 TCP connections that send nothing, then GET /health every
//          250 ms for MQA_BENCH_SECONDS (35), from the same address and from
//          another (127.0.0.2): how many got 200 and when the first did,
//          against /health's time at rest.
//
//   MQA_BUILD_DIR       where bin/appserver is (another build: its baseline)
//   MQA_BENCH_RUNS      repetitions of "bodies" (default 3)

#include "benchsupport.h"
#include <appserver.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

using bench::envInt;

qint64 statusKiB(qint64 pid, const char *field)
{
    QFile f(QStringLiteral("/proc/%1/status").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : f.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(qsizetype(std::strlen(field)))
                .trimmed()
                .split(' ')
                .value(0)
                .toLongLong();
    }
    return -1;
}

int connectTo(int port, const char *source = nullptr)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return -1;
    if (source) {
        sockaddr_in from {};
        from.sin_family = AF_INET;
        ::inet_pton(AF_INET, source, &from.sin_addr);
        if (::bind(fd, reinterpret_cast<sockaddr *>(&from), sizeof from) != 0) {
            ::close(fd);
            return -1;
        }
    }
    sockaddr_in to {};
    to.sin_family = AF_INET;
    to.sin_port = htons(quint16(port));
    ::inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
    if (::connect(fd, reinterpret_cast<sockaddr *>(&to), sizeof to) != 0) {
        ::close(fd);
        return -1;
    }
    timeval tv { 2, 0 };
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    return fd;
}

// The status of one GET /health on a new connection; -1 without an answer.
int health(int port, const char *source)
{
    const int fd = connectTo(port, source);
    if (fd < 0)
        return -1;
    static const char request[] = "GET /health HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";
    int status = -1;
    if (::send(fd, request, sizeof request - 1, MSG_NOSIGNAL) == ssize_t(sizeof request - 1)) {
        char reply[512];
        const ssize_t n = ::recv(fd, reply, sizeof reply - 1, 0);
        if (n > 12 && std::strncmp(reply, "HTTP/1.1 ", 9) == 0)
            status = std::atoi(reply + 9);
    }
    ::close(fd);
    return status;
}

void bodies(AppServer &server, int clients)
{
    const qint64 pid = server.processId();
    const qint64 rest = statusKiB(pid, "VmRSS:");
    const qint64 bodyBytes = 16 * 1024 * 1024 - 1;
    const std::string header = "POST /MQA08000.rdmAnCritProj/GetVdFilial HTTP/1.1\r\nHost: x\r\n"
                               "Content-Type: application/cbor\r\nContent-Length: "
        + std::to_string(bodyBytes) + "\r\n\r\n";
    std::vector<std::thread> senders;
    std::vector<int> statuses(size_t(clients), -1);
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < clients; ++i) {
        senders.emplace_back([&, i] {
            const int fd = connectTo(server.port());
            if (fd < 0)
                return;
            timeval tv { 30, 0 };
            ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
            ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
            ::send(fd, header.data(), header.size(), MSG_NOSIGNAL);
            std::vector<char> chunk(256 * 1024, '\x80');
            for (qint64 sent = 0; sent < bodyBytes;) {
                const ssize_t n = ::send(
                    fd, chunk.data(),
                    size_t(std::min<qint64>(qint64(chunk.size()), bodyBytes - sent)), MSG_NOSIGNAL);
                if (n <= 0)
                    break; // the server stopped reading
                sent += n;
            }
            char reply[256];
            const ssize_t n = ::recv(fd, reply, sizeof reply - 1, 0);
            if (n > 12)
                statuses[size_t(i)] = std::atoi(reply + 9);
            ::close(fd);
        });
    }
    std::atomic<bool> done { false };
    qint64 peak = rest;
    std::thread sampler([&] {
        while (!done.load()) {
            peak = std::max(peak, statusKiB(pid, "VmRSS:"));
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    });
    for (auto &t : senders)
        t.join();
    done = true;
    sampler.join();
    peak = std::max(peak, statusKiB(pid, "VmHWM:"));
    const int answered401 = int(std::count(statuses.begin(), statuses.end(), 401));
    std::printf("bodies: %d clients x %lld bytes in %lld ms: rest %.0f MiB, peak %.0f MiB, "
                "added %.0f MiB (%.3f of the %.0f MiB sent); %d answered 401\n",
                clients, qlonglong(bodyBytes), qlonglong(clock.elapsed()), rest / 1024.0,
                peak / 1024.0, (peak - rest) / 1024.0,
                double(peak - rest) * 1024.0 / (double(bodyBytes) * clients),
                double(bodyBytes) * clients / (1024.0 * 1024.0), answered401);
}

void idle(AppServer &server, int seconds)
{
    QElapsedTimer clock;
    std::vector<qint64> atRest;
    for (int i = 0; i < 20; ++i) {
        clock.start();
        health(server.port(), "127.0.0.1");
        atRest.push_back(clock.nsecsElapsed() / 1000);
    }
    std::sort(atRest.begin(), atRest.end());
    std::vector<int> held;
    for (int i = 0; i < 256; ++i) {
        const int fd = connectTo(server.port());
        if (fd >= 0)
            held.push_back(fd);
    }
    std::printf("idle: %zu idle connections held; /health at rest p50 %lld us (spread %lld-%lld)\n",
                held.size(), qlonglong(atRest[atRest.size() / 2]), qlonglong(atRest.front()),
                qlonglong(atRest.back()));
    // Both sources in turn, while the idle connections are held.
    const char *const sources[] = { "127.0.0.1", "127.0.0.2" };
    int ok[2] = {}, tries = 0;
    qint64 first[2] = { -1, -1 };
    clock.start();
    while (clock.elapsed() < seconds * 1000LL) {
        ++tries;
        for (int i = 0; i < 2; ++i) {
            if (health(server.port(), sources[i]) == 200) {
                ++ok[i];
                if (first[i] < 0)
                    first[i] = clock.elapsed();
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
    for (int i = 0; i < 2; ++i)
        std::printf("idle: /health from %s: %d of %d answered 200, the first after %lld ms\n",
                    sources[i], ok[i], tries, qlonglong(first[i]));
    for (int fd : held)
        ::close(fd);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const auto started = [](AppServer &server) {
        const QString error = server.start(QStringLiteral("QSQLITE"), {}, 5);
        if (!error.isEmpty())
            std::fprintf(stderr, "bench_connectionflood: %s\n", qPrintable(error));
        return error.isEmpty();
    };
    const int runs = envInt("MQA_BENCH_RUNS", 3);
    for (int run = 0; run < runs; ++run) {
        AppServer server;
        if (!started(server))
            return 1;
        bodies(server, envInt("MQA_BENCH_CLIENTS", 120));
    }
    AppServer server;
    if (!started(server))
        return 1;
    idle(server, envInt("MQA_BENCH_SECONDS", 35));
    return 0;
}
