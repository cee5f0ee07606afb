#pragma once

#include <serverprocess.h>

#include <QByteArray>
#include <QHash>
#include <QSqlDatabase>
#include <QString>

class QTcpSocket;

// A reply read off a raw socket; status -1 when the server closed the
// connection without one.
struct RawReply
{
    int status = -1;
    QHash<QByteArray, QByteArray> headers; // lower-case names
    QByteArray body; // a chunked body's chunks joined
    int chunks = 0; // of a chunked body, the last one not counted
    bool closed = false; // the server closed the connection
};

// Parses one HTTP/1.1 response at the start of data; false while incomplete.
bool parseReply(const QByteArray &data, RawReply &reply, qsizetype *consumed = nullptr);

// Connects socket to the loopback port; false when that takes over timeoutMs.
bool connectLoopback(QTcpSocket &socket, quint16 port, int timeoutMs = 30'000);

// Reads one reply off socket, data being what already came; status -1 when
// none is complete after a wait of waitMs without new bytes.
RawReply readReply(QTcpSocket &socket, QByteArray data = {}, int waitMs = 5000);

// Writes request on a new loopback connection and reads one reply (or the
// close) within timeoutMs.
RawReply exchange(quint16 port, const QByteArray &request, int timeoutMs = 10'000);
// The same from the loopback address source (any 127.x.y.z), as another client.
RawReply exchangeFrom(const QString &source, quint16 port, const QByteArray &request,
                      int timeoutMs = 10'000);

QByteArray postRequest(const QByteArray &path, const QByteArray &body, const QByteArray &token = {},
                       const QByteArray &extraHeaders = {});

// Writes a file only its owner may read, as the server wants its secrets.
bool writePrivateFile(const QString &path, const QByteArray &bytes);

// The two tables login reads, with a few operators: GERENTE1 (branch 0001,
// active), INATIVO (inactive) and SEMCAD (a password but no operator row).
// Every password is testPassword. On SQLite a fresh pair of files; on
// PostgreSQL a fresh database on the server named by MQA_TEST_PG, on Firebird
// one on the server of MQA_TEST_FB.
struct LoginFixture
{
    static constexpr const char *testPassword = "s3nh@-Correta";
    bool createSqlite(const QString &dir, QString *error);
    // fillTables false: an empty database (for "appserver init").
    bool createPostgres(const QString &connInfo, QString *error, bool fillTables = true);
    void dropPostgres();
    bool createFirebird(const QString &connInfo, QString *error);
    void dropFirebird();
    // "group/key" settings of the database section
    QHash<QString, QString> settings;
    // Each operator's stored password hash, for tokens made by a test.
    QHash<QString, QByteArray> hashes;

private:
    bool fill(QSqlDatabase &mainDb, QSqlDatabase &authDb, QString *error);
    QHash<QString, QString> m_pg; // libpq-style keywords of the server
    QString m_pgName;
    QHash<QString, QString> m_fb;
    QString m_fbName;
};

// INI text for a test server over the fixture's files.
QString writeIni(const QString &dir, const QString &name, const QHash<QString, QString> &settings);
