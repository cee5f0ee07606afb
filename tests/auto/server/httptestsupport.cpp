/*
 * Exchanges raw HTTP/1.1 with a server on the loopback address and prepares the databases and
 * settings for it. Requests go through exchangeFrom, which feeds a growing buffer to parseReply
 * until a whole reply has come; readReply does the same on a socket its caller keeps open. A
 * LoginFixture create method makes the storage, normally has fill put the login tables in it, and
 * leaves settings that writeIni can turn into an INI file. The drop methods need the server
 * details and database name kept by the matching create method, so both must be called on the same
 * fixture.
 */
#include "httptestsupport.h"

#include "fbtest.h"
#include "pgtest.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QList>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTcpSocket>
#include <QUuid>

#include <sodium.h>

// Starts again from the first byte on every call, so callers can simply append data and retry.
// reply and consumed are written on success alone. consumed tells where the next reply on the same
// connection would begin.
bool parseReply(const QByteArray &data, RawReply &reply, qsizetype *consumed)
{
    const qsizetype end = data.indexOf("\r\n\r\n");
    if (end < 0)
        return false;
    // Splitting at the line feed leaves a carriage return on each line, which trimmed removes.
    // From "HTTP/1.1 200 OK" the second word, 200, becomes the status.
    const QList<QByteArray> lines = data.first(end).split('\n');
    const QList<QByteArray> statusLine = lines.value(0).trimmed().split(' ');
    if (statusLine.size() < 2 || !statusLine[0].startsWith("HTTP/1."))
        return false;
    RawReply r;
    r.status = statusLine[1].toInt();
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype colon = lines[i].indexOf(':');
        // A line without a colon, or with nothing before it, is skipped. A repeated header keeps
        // its last value, as insert replaces the earlier one.
        if (colon > 0)
            r.headers.insert(lines[i].first(colon).trimmed().toLower(),
                             lines[i].sliced(colon + 1).trimmed());
    }
    // Checked before the content length, which is ignored for a chunked body.
    if (r.headers.value("transfer-encoding").toLower() == "chunked") {
        // Size line, bytes, CR LF; complete at the chunk of size 0.
        qsizetype at = end + 4;
        for (;;) {
            const qsizetype lineEnd = data.indexOf("\r\n", at);
            if (lineEnd < 0)
                return false;
            bool ok = false;
            // Sizes are hexadecimal: "1A" means 26 bytes.
            const qsizetype size = data.mid(at, lineEnd - at).toLongLong(&ok, 16);
            if (!ok || size < 0)
                return false;
            // Waits for the chunk's bytes and the CR LF after them. In "5 CR LF hello CR LF"
            // starting at 0, lineEnd is 1, so 1 + 2 + 5 + 2 = 10 bytes are needed and the next
            // size line starts at 10. For the chunk of size 0 the same sum takes in the closing
            // blank line.
            if (data.size() < lineEnd + 2 + size + 2)
                return false;
            at = lineEnd + 2 + size + 2;
            if (size == 0)
                break;
            r.body += data.mid(lineEnd + 2, size);
            ++r.chunks;
        }
        if (consumed)
            *consumed = at;
        reply = r;
        return true;
    }
    // With no content length the body counts as empty and the reply is complete at the end of its
    // headers.
    const qsizetype length = r.headers.value("content-length", "0").toLongLong();
    if (data.size() < end + 4 + length)
        return false;
    r.body = data.mid(end + 4, length);
    if (consumed)
        *consumed = end + 4 + length;
    reply = r;
    return true;
}

bool connectLoopback(QTcpSocket &socket, quint16 port, int timeoutMs)
{
    socket.connectToHost(QStringLiteral("127.0.0.1"), port);
    return socket.waitForConnected(timeoutMs);
}

// Tries the bytes already at hand before waiting, so a complete reply in data needs nothing from
// the socket. waitMs applies to each wait, not to the whole read: a reply that trickles in can
// take longer.
RawReply readReply(QTcpSocket &socket, QByteArray data, int waitMs)
{
    RawReply reply;
    while (!parseReply(data, reply) && socket.waitForReadyRead(waitMs))
        data += socket.readAll();
    return reply;
}

RawReply exchange(quint16 port, const QByteArray &request, int timeoutMs)
{
    return exchangeFrom({}, port, request, timeoutMs);
}

// Every early return before the request is written leaves status at -1, so a failed bind or
// connection looks like a missing reply.
RawReply exchangeFrom(const QString &source, quint16 port, const QByteArray &request, int timeoutMs)
{
    RawReply reply;
    QTcpSocket socket;
    // Port 0 lets the system pick a free local port. An empty source skips the bind, which is how
    // exchange uses this function.
    if (!source.isEmpty() && !socket.bind(QHostAddress(source), 0))
        return reply;
    if (!connectLoopback(socket, port, timeoutMs))
        return reply;
    socket.write(request);
    QByteArray data;
    QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        // A reply completed here returns with closed still false, even if the server closes the
        // connection right afterwards.
        if (parseReply(data, reply))
            return reply;
        // A closed socket may still hold unread bytes, so the loop ends only when those are used
        // up too.
        if (socket.state() != QAbstractSocket::ConnectedState && socket.bytesAvailable() == 0) {
            reply.closed = true;
            break;
        }
        // Waits at least 1 ms, in case the deadline runs out between the loop's test and this
        // line.
        socket.waitForReadyRead(int(std::max<qint64>(1, deadline.remainingTime())));
        data += socket.readAll();
    }
    // Covers bytes that arrived just as the deadline passed. A successful parse replaces the whole
    // reply, closed included, so the flag is worked out again from the socket's state afterwards.
    parseReply(data, reply);
    reply.closed = reply.closed || socket.state() != QAbstractSocket::ConnectedState;
    return reply;
}

QByteArray postRequest(const QByteArray &path, const QByteArray &body, const QByteArray &token,
                       const QByteArray &extraHeaders)
{
    // The length is counted in bytes, as body is a QByteArray.
    QByteArray r = "POST " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n"
        + "Content-Type: application/cbor\r\nConnection: close\r\n"
        + "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    if (!token.isEmpty())
        r += "Authorization: Bearer " + token + "\r\n";
    // Each line in extraHeaders must bring its own CR LF, because the blank line that ends the
    // headers follows directly.
    return r + extraHeaders + "\r\n" + body;
}

bool writePrivateFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    // Set before the write, so the content goes into a file already restricted to its owner.
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    return file.write(bytes) == bytes.size();
}

// mainDb and authDb may be the same connection, as on PostgreSQL and Firebird; the table names
// differ, so they can live in one database.
bool LoginFixture::fill(QSqlDatabase &mainDb, QSqlDatabase &authDb, QString *error)
{
    // A second call in the same process returns 1, not 0, so only a negative result is a failure.
    if (sodium_init() < 0) {
        *error = QStringLiteral("sodium_init failed");
        return false;
    }
    bool ok = true;
    // After the first failed statement ok is false and later calls return at once, so the
    // statements below need no checks of their own.
    auto run = [&](QSqlDatabase &db, const QString &sql, const QVariantList &values = {}) {
        if (!ok)
            return;
        QSqlQuery q(db);
        bool done = false;
        if (values.isEmpty()) {
            done = q.exec(sql);
        } else {
            q.prepare(sql);
            for (const QVariant &v : values)
                q.addBindValue(v);
            done = q.exec();
        }
        if (!done) {
            ok = false;
            *error = q.lastError().text();
        }
    };
    run(mainDb,
        QStringLiteral("CREATE TABLE OPERADOR (CDOPERADOR VARCHAR(12) PRIMARY KEY, "
                       "NMOPERADOR VARCHAR(40), CDFILIAL VARCHAR(4), IDOPERATIVO CHAR(1))"));
    run(mainDb,
        QStringLiteral("INSERT INTO OPERADOR VALUES ('GERENTE1', 'Ana Souza', '0001', 'A')"));
    run(mainDb, QStringLiteral("INSERT INTO OPERADOR VALUES ('INATIVO', 'Rui Lima', '0002', 'I')"));
    // The test module's writes land here.
    run(mainDb,
        QStringLiteral("CREATE TABLE GRAVACAO (ESCRITOR VARCHAR(20) PRIMARY KEY, QT INTEGER)"));
    run(authDb,
        QStringLiteral("CREATE TABLE SENHAOPERADOR (CDOPERADOR VARCHAR(12) PRIMARY KEY, "
                       "DSHASH VARCHAR(128))"));
    for (const char *op : { "GERENTE1", "INATIVO", "SEMCAD" }) {
        char hash[crypto_pwhash_STRBYTES];
        // The cheapest cost keeps the tests quick; the server reads it from the hash.
        if (crypto_pwhash_str(hash, testPassword, strlen(testPassword), crypto_pwhash_OPSLIMIT_MIN,
                              crypto_pwhash_MEMLIMIT_MIN)
            != 0) {
            *error = QStringLiteral("crypto_pwhash_str failed");
            return false;
        }
        run(authDb, QStringLiteral("INSERT INTO SENHAOPERADOR VALUES (?, ?)"),
            { QString::fromLatin1(op), QString::fromLatin1(hash) });
        // Each hash carries a random salt, so hashing the same password again would give another
        // string. Tests that need the stored one must take it from here.
        hashes.insert(QString::fromLatin1(op), QByteArray(hash));
    }
    return ok;
}

bool LoginFixture::createSqlite(const QString &dir, QString *error)
{
    const QString mainPath = QDir(dir).filePath(QStringLiteral("main.db"));
    const QString authPath = QDir(dir).filePath(QStringLiteral("auth.db"));
    // Connection names are shared by the whole process; fresh UUIDs keep these apart from others
    // that are open.
    const QString mainName = QUuid::createUuid().toString();
    const QString authName = QUuid::createUuid().toString();
    bool ok = false;
    {
        // The handles live in this inner block because removeDatabase expects no QSqlDatabase or
        // query to be using the connection any more.
        QSqlDatabase mainDb = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), mainName);
        mainDb.setDatabaseName(mainPath);
        QSqlDatabase authDb = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), authName);
        authDb.setDatabaseName(authPath);
        ok = mainDb.open() && authDb.open() && fill(mainDb, authDb, error);
    }
    QSqlDatabase::removeDatabase(mainName);
    QSqlDatabase::removeDatabase(authName);
    // The server refuses a hash file others can read.
    for (const QString &path : { mainPath, authPath })
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
    settings = { { QStringLiteral("database/driver"), QStringLiteral("QSQLITE") },
                 { QStringLiteral("database/path"), mainPath },
                 { QStringLiteral("database/authPath"), authPath } };
    return ok;
}

bool LoginFixture::createPostgres(const QString &connInfo, QString *error, bool fillTables)
{
    m_pg = testsupport::parsePgConnInfo(connInfo);
    // Twelve of the UUID's 32 hex digits make a 21-character name. It is all lower case, so
    // PostgreSQL's folding of unquoted names leaves it unchanged and the later connection finds
    // it.
    m_pgName
        = QStringLiteral("mqa_http_%1").arg(QUuid::createUuid().toString(QUuid::Id128).left(12));
    const QString adminName = QUuid::createUuid().toString();
    const QString mainName = QUuid::createUuid().toString();
    bool ok = false;
    {
        // The new database cannot be connected to before it exists, so CREATE DATABASE is sent
        // through the one named in the connection string.
        QSqlDatabase admin
            = testsupport::addPgConnection(m_pg, m_pg.value(QStringLiteral("dbname")), adminName);
        if (!admin.open()) {
            *error = admin.lastError().text();
        } else if (QSqlQuery q(admin); !q.exec(QStringLiteral("CREATE DATABASE ") + m_pgName)) {
            *error = q.lastError().text();
        } else {
            QSqlDatabase db = testsupport::addPgConnection(m_pg, m_pgName, mainName);
            // With fillTables false, opening the new database is enough to succeed.
            ok = db.open() && (!fillTables || fill(db, db, error));
            if (!db.isOpen())
                *error = db.lastError().text();
        }
    }
    QSqlDatabase::removeDatabase(adminName);
    QSqlDatabase::removeDatabase(mainName);
    settings = { { QStringLiteral("database/driver"), QStringLiteral("QPSQL") },
                 { QStringLiteral("database/host"), m_pg.value(QStringLiteral("host")) },
                 { QStringLiteral("database/port"),
                   m_pg.value(QStringLiteral("port"), QStringLiteral("5432")) },
                 { QStringLiteral("database/name"), m_pgName },
                 { QStringLiteral("database/user"), m_pg.value(QStringLiteral("user")) },
                 { QStringLiteral("database/password"), m_pg.value(QStringLiteral("password")) } };
    return ok;
}

// Clearing the name at the end makes a second call do nothing, as does a call on a fixture that
// never created a database.
void LoginFixture::dropPostgres()
{
    if (m_pgName.isEmpty())
        return;
    const QString adminName = QUuid::createUuid().toString();
    {
        QSqlDatabase admin
            = testsupport::addPgConnection(m_pg, m_pg.value(QStringLiteral("dbname")), adminName);
        // FORCE ends sessions still connected to the database, such as a server under test, which
        // would otherwise block the drop. IF EXISTS covers a creation that failed after the name
        // was chosen.
        if (admin.open())
            QSqlQuery(admin).exec(
                QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(m_pgName));
    }
    QSqlDatabase::removeDatabase(adminName);
    m_pgName.clear();
}

bool LoginFixture::createFirebird(const QString &connInfo, QString *error)
{
    m_fb = testsupport::parsePgConnInfo(connInfo);
    m_fbName = testsupport::fbDatabaseName(QStringLiteral("mqa_http"));
    // The name is already stored when this fails, so dropFirebird will still try to remove
    // whatever was made.
    if (!testsupport::createFbDatabase(m_fb, m_fbName, error))
        return false;
    const QString mainName = QUuid::createUuid().toString();
    bool ok = false;
    {
        QSqlDatabase db = testsupport::addFbConnection(m_fb, m_fbName, mainName);
        // fill reports its own errors; a failed open is reported separately below.
        ok = db.open() && fill(db, db, error);
        if (!db.isOpen())
            *error = db.lastError().text();
    }
    QSqlDatabase::removeDatabase(mainName);
    settings = { { QStringLiteral("database/driver"), QStringLiteral("QIBASE") },
                 { QStringLiteral("database/host"), m_fb.value(QStringLiteral("host")) },
                 { QStringLiteral("database/port"), m_fb.value(QStringLiteral("port")) },
                 { QStringLiteral("database/name"), m_fbName },
                 { QStringLiteral("database/user"), m_fb.value(QStringLiteral("user")) },
                 { QStringLiteral("database/password"), m_fb.value(QStringLiteral("password")) } };
    return ok;
}

// Cleanup is best effort: the error text is received and dropped, and the name is cleared either
// way.
void LoginFixture::dropFirebird()
{
    if (m_fbName.isEmpty())
        return;
    QString error;
    testsupport::dropFbDatabase(m_fb, m_fbName, &error);
    m_fbName.clear();
}

// Settings are first gathered by group, because a QHash has no fixed order and each section must
// be written in one piece.
QString writeIni(const QString &dir, const QString &name, const QHash<QString, QString> &settings)
{
    QHash<QString, QHash<QString, QString>> groups;
    for (auto it = settings.cbegin(); it != settings.cend(); ++it) {
        // Splits at the first slash: "database/authPath" becomes key authPath in section
        // [database]. Every key must contain a slash, since first and sliced do not accept the -1
        // of a failed search.
        const qsizetype slash = it.key().indexOf(u'/');
        groups[it.key().first(slash)][it.key().sliced(slash + 1)] = it.value();
    }
    QString text;
    // The order of sections and keys can differ from run to run. Values are written as they are,
    // without quoting or escaping.
    for (auto g = groups.cbegin(); g != groups.cend(); ++g) {
        text += u'[' + g.key() + QStringLiteral("]\n");
        for (auto k = g->cbegin(); k != g->cend(); ++k)
            text += k.key() + u'=' + k.value() + u'\n';
    }
    const QString path = QDir(dir).filePath(name);
    QFile f(path);
    // It may hold the database password: the server wants it private then.
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
        f.write(text.toUtf8());
    }
    return path;
}
