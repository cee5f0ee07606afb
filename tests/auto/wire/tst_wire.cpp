// The client's connection against the real appserver, on SQLite and on
// PostgreSQL: every remote method, its packets' fields, a note saved, a
// conflicting save and a save by someone who is not the project's manager;
// and, on servers whose tokens live a few seconds, a session kept alive by
// renewal or entered again after it expired.

#include "checkresult.h"
#include "datapacket.h"
#include "errors.h"
#include "login.h"
#include "netconnection.h"
#include "netsession.h"
#include <fbtest.h>
#include <pgtest.h>

#include <appserver.h>

#include <QElapsedTimer>
#include <QFile>
#include <QSqlQuery>
#include <QTest>

#include <cmath>
#include <functional>
#include <memory>
#include <optional>

using namespace Qt::StringLiterals;

namespace {

// Short forms that keep the field tables readable. F is also used in forecastsOfTheDemoProjects to
// pick out the numeric fields.
constexpr auto S = FieldKind::String;
constexpr auto F = FieldKind::Float;
constexpr auto D = FieldKind::DateTime;
constexpr auto B = FieldKind::Blob;

// What each receiving table of the screen declares.
const QList<PacketField> camposVdFilial { { u"CDFILIAL"_s, S, 4 }, { u"NMFILIAL"_s, S, 30 } };
// Text fields carry their width, while numbers, dates and blobs have size 0. fieldMismatch
// compares both kind and size exactly, so a server sending a text field one character wider than
// declared fails the test.
const QList<PacketField> camposProjeto {
    { u"CDFILIAL"_s, S, 4 },     { u"CDPROJETO"_s, S, 10 },   { u"NMPROJETO"_s, S, 100 },
    { u"IDSITPROJETO"_s, S, 1 }, { u"DTABERPROJ"_s, D, 0 },   { u"CDOPERESPRJ"_s, S, 12 },
    { u"DTCONCPROJ"_s, D, 0 },   { u"PERDTCONC"_s, F, 0 },    { u"NMOPERADOR"_s, S, 40 },
    { u"DTFIMPLANPRJ"_s, D, 0 }, { u"QTTEMPREAL"_s, F, 0 },   { u"HRPREV"_s, S, 46 },
    { u"HRREAL"_s, S, 46 },      { u"ESFPREVISTO"_s, F, 0 },  { u"CUSTOPLANEJADO"_s, F, 0 },
    { u"CUSTOREAL"_s, F, 0 },    { u"PERCUSTO"_s, F, 0 },     { u"PERESFORCO"_s, F, 0 },
    { u"VRPERCONCPRJ"_s, F, 0 }, { u"DTINIPLANPRJ"_s, D, 0 },
};
const QList<PacketField> camposSoliServ {
    { u"SOLICITACAO"_s, S, 73 }, { u"NMOPERADOR"_s, S, 40 },    { u"VRPERCONCSOL"_s, F, 0 },
    { u"ESFPREV"_s, F, 0 },      { u"HRPREV"_s, S, 46 },        { u"HRREAL"_s, S, 46 },
    { u"ESFREAL"_s, F, 0 },      { u"PERESFORCO"_s, F, 0 },     { u"DTENCESOLI"_s, D, 0 },
    { u"DTFINITCRPRJ"_s, D, 0 }, { u"CUSTOPLANEJADO"_s, F, 0 }, { u"CUSTOREAL"_s, F, 0 },
    { u"PERCUSTO"_s, F, 0 },     { u"ATRASO"_s, F, 0 },
};
const QList<PacketField> camposEsforPla {
    { u"ESFORCOPLA"_s, F, 0 }, { u"ESFORCOREAL"_s, F, 0 },    { u"PERCENTUALESF"_s, F, 0 },
    { u"CUSTOREAL"_s, F, 0 },  { u"CUSTOPLANEJADO"_s, F, 0 }, { u"PERCENTUALCUS"_s, F, 0 },
};
const QList<PacketField> camposPatch {
    { u"NRBASELINEPR"_s, S, 3 }, { u"QUALIDADE"_s, F, 0 }, { u"VARESCOPO"_s, F, 0 },
    { u"SOLENTR"_s, F, 0 },      { u"STATUS"_s, S, 1 },
};
const QList<PacketField> camposAcompanhamento {
    { u"CDFILIAL"_s, S, 4 },        { u"NRTAREFA"_s, S, 10 }, { u"NRPLATIVTARE"_s, S, 5 },
    { u"NMQUALIFPROC"_s, S, 30 },   { u"DATA"_s, D, 0 },      { u"TEMPO"_s, F, 0 },
    { u"TEMPOACOMPANHA"_s, S, 46 }, { u"PATCH"_s, S, 3 },
};
const QList<PacketField> camposRespPlativ { { u"TXREATIVTARE"_s, B, 0 } };
// The order matters here, unlike in the tables that are only checked by name: noteDelta fills its
// rows by position, with the note at index 0 and then branch, task and activity. Moving a field
// means changing noteDelta too.
const QList<PacketField> camposSoluPlativ {
    { u"DSSOLUCMONIPROJ"_s, B, 0 },
    { u"CDFILIAL"_s, S, 4 },
    { u"NRTAREFA"_s, S, 10 },
    { u"NRPLATIVTARE"_s, S, 5 },
};
const QList<PacketField> camposPrevisao {
    { u"ITEM"_s, S, 73 },        { u"BAC"_s, F, 0 },   { u"AC"_s, F, 0 },
    { u"PV"_s, F, 0 },           { u"EV"_s, F, 0 },    { u"CPI"_s, F, 0 },
    { u"SPI"_s, F, 0 },          { u"EAC"_s, F, 0 },   { u"VAC"_s, F, 0 },
    { u"DTPREVCONC"_s, D, 0 },   { u"BACHR"_s, F, 0 }, { u"ACHR"_s, F, 0 },
    { u"PVHR"_s, F, 0 },         { u"EVHR"_s, F, 0 },  { u"CPIHR"_s, F, 0 },
    { u"SPIHR"_s, F, 0 },        { u"EACHR"_s, F, 0 }, { u"VACHR"_s, F, 0 },
    { u"DTPREVCONCHR"_s, D, 0 },
};

// Empty when every declared field is in the packet with its kind and size.
QString fieldMismatch(const DataPacket &packet, const QList<PacketField> &declared)
{
    // Fields are looked up by name, so neither their order nor extra fields in the packet count as
    // a mismatch. All problems are gathered before returning, so one run shows every difference: a
    // missing NMFILIAL gives "NMFILIAL missing", and one of size 40 is reported with its actual
    // kind and (40).
    QStringList problems;
    for (const PacketField &field : declared) {
        const int i = packet.indexOf(field.name);
        if (i < 0)
            problems << field.name + QStringLiteral(" missing");
        else if (packet.fields[i].kind != field.kind || packet.fields[i].size != field.size)
            problems << QStringLiteral("%1 is %2(%3)")
                            .arg(field.name, fieldKindName(packet.fields[i].kind))
                            .arg(packet.fields[i].size);
    }
    return problems.join(QStringLiteral(", "));
}

// A macro and not a function, because QVERIFY2 returns from the function it stands in and must end
// the test itself. The null check comes first since the packet is dereferenced next. The do/while
// makes it a single statement, which everyMethod relies on when it uses it after an if without
// braces. The packet expression is evaluated twice, so it should have no side effects.
#define VERIFY_FIELDS(packet, declared)                                                            \
    do {                                                                                           \
        QVERIFY2(packet, "no packet");                                                             \
        const QString mismatch = fieldMismatch(*packet, declared);                                 \
        QVERIFY2(mismatch.isEmpty(), qPrintable(mismatch));                                        \
    } while (false)

// A filter that lets every project of the branch through.
VariantArray allProjects(const QString &branch)
{
    // The arguments are matched by position, 22 in all, with the branch first and two dates after
    // it. The zero date stands for no limit, so neither end narrows the result.
    const Variant noDate = Variant::fromDateTime(0.0);
    return { branch, noDate, noDate, "T", "",  "T", "A", "P", "C", "1", "2",
             "3",    "4",    "5",    "S", "E", "",  "",  "T", "P", "M", "G" };
}

Variant cell(const DataPacket &packet, const PacketRow &row, const QString &field)
{
    // The field must be in the packet: indexOf gives -1 for an unknown name, and the cast turns
    // that into the largest size_t. Run VERIFY_FIELDS first where the packet's shape is in doubt.
    return row.at(size_t(packet.indexOf(field)));
}

// The caller names the exception type, which makes the type part of the check: ENetError for what
// the call itself raises, EServerError for a failure that CheckResultServ finds in the reply.
// Another type passes through and is not taken for the expected failure. An empty result means
// nothing was raised.
template<typename E, typename Fn> QString raisedBy(Fn &&fn)
{
    try {
        fn();
    } catch (const E &e) {
        return e.Message();
    }
    return QString();
}

// Branch, task and activity identify one monitoring entry and its note. The manager comes from the
// project the entry belongs to, and is the operator the tests log in as to save.
struct Entry
{
    QString branch, task, activity, manager;
};

// The change the screen sends for one edited note: old is what it loaded.
Variant noteDelta(const Entry &entry, const std::optional<QByteArray> &before,
                  const QByteArray &after)
{
    // Without a value in before there was no row to load, so the change is an Insert with only the
    // new row. With one, even an empty note, it is a Modify that also carries the old row, which
    // lets the server notice that the stored note has changed since. For example, before "a" and
    // after "b" give old {a, branch, task, activity} and new {b, branch, task, activity}.
    auto delta = std::make_shared<DeltaPacket>();
    delta->fields = camposSoluPlativ;
    DeltaChange change;
    // The first place is left null for the note, and both rows start as copies of this one, so old
    // and new always agree on the keys.
    const PacketRow keys { Variant(), entry.branch, entry.task, entry.activity };
    change.newRow = keys;
    change.newRow[0] = after;
    if (before) {
        change.kind = DeltaChange::Kind::Modify;
        change.oldRow = keys;
        change.oldRow[0] = *before;
    } else {
        change.kind = DeltaChange::Kind::Insert;
    }
    delta->changes.push_back(std::move(change));
    return Variant(std::shared_ptr<const DeltaPacket>(std::move(delta)));
}

// Seconds a token lives on the servers of the session tests: renewal starts
// after half of it.
constexpr int shortTokenLifetime = 4;
// Longer than one token's life, so a session reaches this maximum only if it was renewed on the
// way. sessionMaximumAsksForThePassword depends on that order.
constexpr int shortSessionMax = 6;

// Installs a re-login for the test's lifetime that answers as told and
// records who was asked where.
struct ScriptedRelogin
{
    struct Ask
    {
        QString host;
        int port = 0;
        QString operatorCode;
    };
    QList<Ask> asked;
    std::function<std::optional<TLoginResult>(const QString &host, int port)> answer;

    ScriptedRelogin()
    {
        // The hook keeps a pointer to this object, so the object must stay where it was created
        // and must not be copied. The destructor removes the hook, so it cannot be called after
        // the object is gone.
        TNetSession::setRelogin([this](const QString &host, int port, const QString &op) {
            // Recorded before answering, so a request that is declined is counted too.
            asked.append({ host, port, op });
            // With no answer set the request is declined, as if the person had cancelled.
            return answer ? answer(host, port) : std::nullopt;
        });
    }
    ~ScriptedRelogin() { TNetSession::setRelogin({}); }
};

} // namespace

class tst_Wire : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();

    void login_data() { drivers(); }
    void login();
    void everyMethod_data() { drivers(); }
    void everyMethod();
    void forecastsOfTheDemoProjects_data() { drivers(); }
    void forecastsOfTheDemoProjects();
    void callAfterIdleClose_data() { drivers(); }
    void callAfterIdleClose();
    void saveNote_data() { drivers(); }
    void saveNote();

    void renewalKeepsAnActiveSession_data() { drivers(); }
    void renewalKeepsAnActiveSession();
    void reloginAfterIdle_data();
    void reloginAfterIdle();
    void sessionMaximumAsksForThePassword();
    void noteSavedAfterRelogin_data() { drivers(); }
    void noteSavedAfterRelogin();

private:
    void drivers();
    // Of the current row; skips or fails when it is missing. shortTokens: the
    // servers whose tokens live shortTokenLifetime seconds.
    AppServer *server(bool shortTokens = false);
    std::optional<QByteArray> storedNote(TNetConnection &conn, const Entry &entry);
    // 4 × 1000 + 600 = 4600 ms, a little past the life of a token issued just before the wait.
    // Tests call it only on servers started with the short lifetime.
    void waitForExpiry() { QTest::qWait(shortTokenLifetime * 1000 + 600); }
    void loginAs(AppServer *srv, const QString &op);
    // Hides QObject::connect inside this class, so a signal connection here would need the
    // qualified name.
    std::unique_ptr<TNetConnection> connect(AppServer *srv);
    QStringList activeOperators(AppServer *srv);
    Variant remote(TNetConnection &conn, const char *method, const VariantArray &args)
    {
        return conn.AppServer().call(QString::fromLatin1(method), args);
    }
    std::optional<Entry> entryWithActiveManager(TNetConnection &conn, AppServer *srv);

    AppServer m_sqlite;
    AppServer m_pg;
    AppServer m_shortSqlite;
    AppServer m_shortPg;
    AppServer m_shortSession; // SQLite, sessions of shortSessionMax seconds
    AppServer m_fb;
    AppServer m_shortFb;
    // Holds the reason a database cannot be used, whether a failed start or an empty variable;
    // SERVER_OR_SKIP shows it when a row fails.
    QString m_pgError;
    QString m_fbError;
    // True only when both the ordinary and the short-token server of that database have started,
    // because rows of either sort depend on it.
    bool m_havePg = false;
    bool m_haveFb = false;
};

void tst_Wire::initTestCase()
{
    // Short enough that the server drops idle connections between calls.
    m_sqlite.setLimits({ QStringLiteral("idleTimeoutMs=300") });
    m_pg.setLimits({ QStringLiteral("idleTimeoutMs=300") });
    m_fb.setLimits({ QStringLiteral("idleTimeoutMs=300") });
    // These three servers start before the token lifetime is put into the environment, so they
    // keep their usual lifetime. Starting one of them further down would make its tokens expire in
    // the middle of unrelated tests.
    QString error = m_sqlite.start(QStringLiteral("QSQLITE"), {}, 80);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    const QString pgText = qEnvironmentVariable("MQA_TEST_PG");
    if (!pgText.isEmpty()) {
        // A failure here does not end the run: it is kept, and the rows for this database report
        // it while the SQLite rows still execute. A failed SQLite start does end it.
        m_pgError = m_pg.start(QStringLiteral("QPSQL"), pgText, 80);
        m_havePg = m_pgError.isEmpty();
    } else {
        m_pgError = QStringLiteral("MQA_TEST_PG is empty");
    }
    const QString fbText = qEnvironmentVariable("MQA_TEST_FB");
    if (!fbText.isEmpty()) {
        m_fbError = m_fb.start(QStringLiteral("QIBASE"), fbText, 80);
        m_haveFb = m_fbError.isEmpty();
    } else {
        m_fbError = QStringLiteral("MQA_TEST_FB is empty");
    }

    // The servers read the lifetime from their environment, which they inherit.
    qputenv("MQA_TOKEN_LIFETIME", QByteArray::number(shortTokenLifetime));
    error = m_shortSqlite.start(QStringLiteral("QSQLITE"), {}, 20);
    if (error.isEmpty() && m_havePg) {
        // If the short-token server fails to start, the whole database counts as unusable,
        // including the ordinary server already running. Its rows then fail with this error.
        m_pgError = m_shortPg.start(QStringLiteral("QPSQL"), pgText, 20);
        m_havePg = m_pgError.isEmpty();
    }
    if (error.isEmpty() && m_haveFb) {
        m_fbError = m_shortFb.start(QStringLiteral("QIBASE"), fbText, 20);
        m_haveFb = m_fbError.isEmpty();
    }
    if (error.isEmpty()) {
        // Set for this one server and removed at once. It also inherits the four-second token
        // lifetime, which is still set, so its sessions need renewal and then reach their maximum.
        qputenv("MQA_SESSION_MAX", QByteArray::number(shortSessionMax));
        error = m_shortSession.start(QStringLiteral("QSQLITE"), {}, 20);
        qunsetenv("MQA_SESSION_MAX");
    }
    // Comes before the check, because QVERIFY2 returns on failure and would leave the variable
    // set.
    qunsetenv("MQA_TOKEN_LIFETIME");
    QVERIFY2(error.isEmpty(), qPrintable(error));
}

void tst_Wire::cleanupTestCase()
{
    // The PostgreSQL and Firebird servers may never have been started, when their variables are
    // empty, and stop is called on them all the same.
    m_sqlite.stop();
    m_pg.stop();
    m_shortSqlite.stop();
    m_shortPg.stop();
    m_shortSession.stop();
    m_fb.stop();
    m_shortFb.stop();
}

void tst_Wire::init()
{
    // The session and the re-login hook are static and outlive a test. Clearing them before each
    // row means that it starts logged out, with nobody to ask for a password, even after a row
    // that failed half way.
    TNetSession::clear();
    TNetSession::setRelogin({});
}

void tst_Wire::drivers()
{
    // Every test that calls server() needs this column, because server() fetches the driver of the
    // current row.
    QTest::addColumn<QString>("driver");
    QTest::newRow("sqlite") << "QSQLITE";
    QTest::newRow("postgresql") << "QPSQL";
    QTest::newRow("firebird") << "QIBASE";
}

AppServer *tst_Wire::server(bool shortTokens)
{
    // Has three outcomes: a running server, null when the database was asked for but cannot be
    // used, or a server that was never started when nobody asked for it. SERVER_OR_SKIP tells the
    // last one by its port of 0.
    QFETCH(QString, driver);
    if (driver == QLatin1String("QSQLITE"))
        return shortTokens ? &m_shortSqlite : &m_sqlite;
    if (driver == QLatin1String("QIBASE")) {
        if (m_haveFb)
            return shortTokens ? &m_shortFb : &m_fb;
        // Asked for means either that the test support requires Firebird or that MQA_TEST_FB has a
        // value. With neither, the row is skipped and does not fail.
        const bool wanted
            = testsupport::fbRequired() || !qEnvironmentVariableIsEmpty("MQA_TEST_FB");
        return wanted ? nullptr : &m_fb;
    }
    if (m_havePg)
        return shortTokens ? &m_shortPg : &m_pg;
    // Asked for and unusable is a failure; not asked for is a skip.
    const bool wanted = testsupport::pgRequired() || !qEnvironmentVariableIsEmpty("MQA_TEST_PG");
    return wanted ? nullptr : &m_pg;
}

QStringList tst_Wire::activeOperators(AppServer *srv)
{
    // Reads the server's database directly and not through the wire, so it works before any login.
    // A failed query gives an empty list, which the callers check for. The ORDER BY keeps ops[0]
    // and ops[1] the same operators from call to call within a test.
    QSqlDatabase db = srv->database(QStringLiteral("wire-") + srv->driver());
    QSqlQuery q(db);
    q.exec(QStringLiteral("SELECT CDOPERADOR FROM OPERADOR WHERE IDOPERATIVO = 'A' "
                          "ORDER BY CDOPERADOR"));
    QStringList codes;
    while (q.next())
        codes << q.value(0).toString();
    return codes;
}

void tst_Wire::loginAs(AppServer *srv, const QString &op)
{
    // The same password serves whichever operator is given. The new login replaces the one in the
    // session, so connections already made act for the new operator from their next call on, which
    // saveNote uses to change person without reconnecting.
    const TLoginResult login = Login(srv->host(), srv->port(), op, srv->password());
    TNetSession::setLogin(login.token, login.operatorCode, login.branch);
}

std::unique_ptr<TNetConnection> tst_Wire::connect(AppServer *srv)
{
    auto conn = std::make_unique<TNetConnection>();
    conn->setServerName(QStringLiteral("MQA08000.rdmAnCritProj"));
    conn->setThrowException(false);
    // Host and port are supplied when the connection opens. The lambda holds a plain pointer to
    // the server, which must outlive the connection; the servers are members of the test object,
    // so they do.
    conn->BeforeConnect = [srv](TNetConnection *sender) {
        sender->setHost(srv->host());
        sender->setPort(srv->port());
    };
    conn->Open();
    return conn;
}

// Declares srv in the test function itself, so it cannot be wrapped in a block, and fits only once
// in a scope. Null fails the row and port 0 skips it; both macros return from the test, so the
// code after it can use srv freely.
#define SERVER_OR_SKIP(srv, ...)                                                                   \
    AppServer *srv = server(__VA_ARGS__);                                                          \
    if (!srv)                                                                                      \
        QFAIL(qPrintable(QStringLiteral("database server unusable: ") + m_pgError                  \
                         + QStringLiteral("; ") + m_fbError));                                     \
    if (srv->port() == 0)                                                                          \
    QSKIP("no database server for this row (MQA_TEST_PG or MQA_TEST_FB is empty)")

void tst_Wire::login()
{
    SERVER_OR_SKIP(srv);
    const QStringList ops = activeOperators(srv);
    QVERIFY(!ops.isEmpty());

    // A wrong password and an unknown operator must give the same text, so the message does not
    // tell which operator codes exist.
    QCOMPARE(
        raisedBy<ENetError>([&] { Login(srv->host(), srv->port(), ops[0], u"senha errada"_s); }),
        QStringLiteral("Operador ou senha inválidos."));
    QCOMPARE(raisedBy<ENetError>(
                 [&] { Login(srv->host(), srv->port(), u"NINGUEM"_s, srv->password()); }),
             QStringLiteral("Operador ou senha inválidos."));

    const TLoginResult login = Login(srv->host(), srv->port(), ops[0], srv->password());
    QCOMPARE(login.operatorCode, ops[0]);
    QVERIFY(!login.token.isEmpty());
    // Matches the width of CDFILIAL in the field tables.
    QCOMPARE(login.branch.size(), 4);

    // A call with a forged token is refused; with the real one it goes through.
    const auto conn = connect(srv);
    // One extra character is enough to make the token invalid, while operator and branch stay
    // right, so the refusal can only come from the token.
    TNetSession::setLogin(login.token + u"x"_s, login.operatorCode, login.branch);
    QCOMPARE(raisedBy<ENetError>([&] { remote(*conn, "GetVdFilial", { login.branch }); }),
             QStringLiteral("Sessão expirada ou inválida. Entre novamente."));
    TNetSession::setLogin(login.token, login.operatorCode, login.branch);
    // The same connection object is used after the refusal, which shows that a refused call does
    // not spoil it for the next one.
    QVERIFY(CheckResultServ(remote(*conn, "GetVdFilial", { login.branch }), true, 0).isPacket());
}

std::optional<QByteArray> tst_Wire::storedNote(TNetConnection &conn, const Entry &entry)
{
    // The reply has two elements and the note is in the second. No packet or no row gives nullopt,
    // which noteDelta turns into an Insert; a row with an empty note gives an empty byte array and
    // so a Modify. Keeping the two apart matters for the conflict checks.
    const Variant notes = remote(conn, "GetRespAtiv", { entry.branch, entry.task, entry.activity });
    const auto solu = notes.toArray().value(1).toPacket();
    if (!solu || solu->rowCount() == 0)
        return std::nullopt;
    return cell(*solu, solu->row(0), u"DSSOLUCMONIPROJ"_s).toBytes();
}

std::optional<Entry> tst_Wire::entryWithActiveManager(TNetConnection &conn, AppServer *srv)
{
    // Walks the projects of the logged-in operator's branch and returns the first monitoring entry
    // whose project has an active manager. It needs a login first, for both the branch and the
    // calls. An inactive manager is passed over because the tests go on to log in as that person.
    const QStringList ops = activeOperators(srv);
    const auto projects
        = CheckResultServ(remote(conn, "GetProjeto", allProjects(TNetSession::branch())), true, 0)
              .toPacket();
    if (!projects)
        return std::nullopt;
    for (size_t i = 0; i < projects->rowCount(); ++i) {
        const PacketRow row = projects->row(i);
        const QString manager = cell(*projects, row, u"CDOPERESPRJ"_s).toString();
        if (!ops.contains(manager))
            continue;
        // One more call for each candidate project, ending at the first that has entries. A
        // project without entries does not end the search.
        const auto entries = CheckResultServ(remote(conn, "GetAcompanhamento",
                                                    { cell(*projects, row, u"CDPROJETO"_s) }),
                                             true, 0)
                                 .toPacket();
        if (entries && entries->rowCount() > 0) {
            const PacketRow e = entries->row(0);
            return Entry { cell(*entries, e, u"CDFILIAL"_s).toString(),
                           cell(*entries, e, u"NRTAREFA"_s).toString(),
                           cell(*entries, e, u"NRPLATIVTARE"_s).toString(), manager };
        }
    }
    return std::nullopt;
}

void tst_Wire::everyMethod()
{
    SERVER_OR_SKIP(srv);
    const QStringList ops = activeOperators(srv);
    QVERIFY(!ops.isEmpty());
    loginAs(srv, ops[0]);
    const QString branch = TNetSession::branch();
    const auto conn = connect(srv);

    const auto filial
        = CheckResultServ(remote(*conn, "GetVdFilial", { branch }), true, 0).toPacket();
    VERIFY_FIELDS(filial, camposVdFilial);
    QCOMPARE(filial->rowCount(), size_t(1));
    QCOMPARE(cell(*filial, filial->row(0), u"CDFILIAL"_s).toString(), branch);
    // A branch that does not exist is not an error: the packet comes back with no rows but with
    // its full field list, which the receiving table still needs.
    const auto unknown
        = CheckResultServ(remote(*conn, "GetVdFilial", { "ZZZZ" }), true, 0).toPacket();
    VERIFY_FIELDS(unknown, camposVdFilial);
    QCOMPARE(unknown->rowCount(), size_t(0));

    const auto projects
        = CheckResultServ(remote(*conn, "GetProjeto", allProjects(branch)), true, 0).toPacket();
    VERIFY_FIELDS(projects, camposProjeto);
    QVERIFY(projects->rowCount() > 0);
    // Guards against the filter letting projects of other branches through; the field check alone
    // would not notice.
    for (size_t i = 0; i < projects->rowCount(); ++i)
        QCOMPARE(cell(*projects, projects->row(i), u"CDFILIAL"_s).toString(), branch);
    const QString project = cell(*projects, projects->row(0), u"CDPROJETO"_s).toString();

    const auto requests
        = CheckResultServ(
              remote(*conn, "GetSoliServ", { branch, project, "1", "2", "3", "4", "5" }), true, 0)
              .toPacket();
    // Only the fields are checked, since the first project may have no requests at all.
    VERIFY_FIELDS(requests, camposSoliServ);

    const Variant indicators
        = CheckResultServ(remote(*conn, "GetIndicadores", { branch, project }), true, 0);
    QCOMPARE(indicators.toArray().size(), 2);
    // In the order of the reply's two elements, so the loop's index selects both the element and
    // the table it must match.
    const QList<PacketField> *indicatorFields[] = { &camposEsforPla, &camposPatch };
    for (int i = 0; i < 2; ++i) {
        const Variant &element = indicators.toArray()[i];
        // Either element may be Null when there is nothing to show, so the fields are compared
        // only for a packet. Any other kind of value is a failure.
        QVERIFY2(element.isNull() || element.isPacket(), "element neither Null nor a packet");
        if (element.isPacket())
            VERIFY_FIELDS(element.toPacket(), *indicatorFields[i]);
    }

    const auto entries
        = CheckResultServ(remote(*conn, "GetAcompanhamento", { project }), true, 0).toPacket();
    VERIFY_FIELDS(entries, camposAcompanhamento);

    // Searches again, and does not use the entries above, because the first project may have none.
    const std::optional<Entry> entry = entryWithActiveManager(*conn, srv);
    QVERIFY2(entry, "the demo data has no monitoring entry");
    const Variant notes
        = remote(*conn, "GetRespAtiv", { entry->branch, entry->task, entry->activity });
    QCOMPARE(notes.toArray().size(), 2);
    VERIFY_FIELDS(notes.toArray()[0].toPacket(), camposRespPlativ);
    VERIFY_FIELDS(notes.toArray()[1].toPacket(), camposSoluPlativ);

    // GetRespAtiv reports its failures as a bare text, not as an envelope.
    const Variant failure = remote(*conn, "GetRespAtiv", { entry->branch, entry->task });
    QVERIFY2(failure.isString(), qPrintable(Variant::typeName(failure.type())));
    QVERIFY(!failure.toString().trimmed().isEmpty());

    // Other methods fail through the envelope.
    QVERIFY(!raisedBy<EServerError>([&] {
                 CheckResultServ(remote(*conn, "GetProjeto", { branch }), true, 0);
             }).isEmpty());
    // A method the module does not have is the server's refusal, with its text.
    QVERIFY(!raisedBy<ENetError>([&] { remote(*conn, "GetNada", {}); }).isEmpty());
}

// The forecasts of the first demo projects: the project's row and one per
// request, its plan as the list shows it, and only finite numbers.
void tst_Wire::forecastsOfTheDemoProjects()
{
    SERVER_OR_SKIP(srv);
    const QStringList ops = activeOperators(srv);
    QVERIFY(!ops.isEmpty());
    loginAs(srv, ops[0]);
    const QString branch = TNetSession::branch();
    const auto conn = connect(srv);
    const auto projects
        = CheckResultServ(remote(*conn, "GetProjeto", allProjects(branch)), true, 0).toPacket();
    QVERIFY(projects && projects->rowCount() > 0);
    // Many checks below are skipped for null values, so a server that returned null everywhere
    // could pass them. This counter makes sure that at least one project had a real index.
    int withIndices = 0;
    // At most 40 projects, since each one costs two calls.
    for (size_t i = 0; i < std::min<size_t>(projects->rowCount(), 40); ++i) {
        const PacketRow &row = projects->row(i);
        const QString project = cell(*projects, row, u"CDPROJETO"_s).toString();
        const auto forecast
            = CheckResultServ(remote(*conn, "GetPrevisao", { branch, project }), true, 0)
                  .toPacket();
        VERIFY_FIELDS(forecast, camposPrevisao);
        const auto requests = CheckResultServ(remote(*conn, "GetSoliServ",
                                                     { branch, project, "1", "2", "3", "4", "5" }),
                                              true, 0)
                                  .toPacket();
        // One row for the project plus one for each request, so a project with three requests must
        // give four rows. The request list is fetched with the same states as everyMethod uses.
        QCOMPARE(forecast->rowCount(), 1 + requests->rowCount());
        const PacketRow &first = forecast->row(0);
        QCOMPARE(cell(*forecast, first, u"ITEM"_s).toString(), u"Projeto"_s);
        const Variant planned = cell(*projects, row, u"CUSTOPLANEJADO"_s);
        const Variant bac = cell(*forecast, first, u"BAC"_s);
        // A project without a planned cost must have a null BAC and not a zero, which would look
        // like a real plan.
        QCOMPARE(bac.isNull(), planned.isNull());
        // The forecast carries the planned cost rounded to cents: 1234.567 becomes 123456.7,
        // rounds to 123457 and gives 1234.57.
        if (!planned.isNull())
            QCOMPARE(bac.toFloat(), std::round(planned.toFloat() * 100) / 100);
        if (!cell(*forecast, first, u"CPI"_s).isNull())
            ++withIndices;
        // Checks every numeric cell of every row, requests included. A division by zero on the
        // server would show up here as an infinity or a NaN; nulls are allowed.
        for (const PacketRow &r : forecast->rowValues())
            for (qsizetype c = 0; c < forecast->fields.size(); ++c)
                if (forecast->fields[c].kind == F && !r[size_t(c)].isNull())
                    QVERIFY2(std::isfinite(r[size_t(c)].toFloat()),
                             qPrintable(project + u' ' + forecast->fields[c].name));
    }
    QVERIFY2(withIndices > 0, "no demo project has a cost index");
    QVERIFY(!raisedBy<EServerError>([&] {
                 CheckResultServ(remote(*conn, "GetPrevisao", { branch, "NAOEXISTE" }), true, 0);
             }).isEmpty());
}

void tst_Wire::callAfterIdleClose()
{
    SERVER_OR_SKIP(srv);
    const QStringList ops = activeOperators(srv);
    QVERIFY(!ops.isEmpty());
    loginAs(srv, ops[0]);
    // One connection object serves both calls, so the second has to cope with whatever the pause
    // did to the first one's socket.
    const auto conn = connect(srv);
    const VariantArray args { TNetSession::branch() };
    QVERIFY(CheckResultServ(remote(*conn, "GetVdFilial", args), true, 0).isPacket());
    // The screen sits idle past the server's idle timeout, then the person refreshes.
    QTest::qWait(800);
    // The 800 ms pause is well over the 300 ms idle limit set in initTestCase, so the server has
    // dropped the connection by now. The client must open a new one by itself, without the caller
    // seeing an error.
    QVERIFY(CheckResultServ(remote(*conn, "GetVdFilial", args), true, 0).isPacket());
}

void tst_Wire::saveNote()
{
    SERVER_OR_SKIP(srv);
    const QStringList ops = activeOperators(srv);
    // Two operators are needed so that someone other than the manager is there for the last part.
    QVERIFY(ops.size() >= 2);
    loginAs(srv, ops[0]);
    const auto conn = connect(srv);
    const std::optional<Entry> entry = entryWithActiveManager(*conn, srv);
    QVERIFY2(entry, "the demo data has no monitoring entry with an active manager");

    // The lambda has the same name as the member function, so the call inside it needs this-> to
    // reach the member.
    const auto storedNote = [&] { return this->storedNote(*conn, *entry); };
    const auto deltaFor = [&](const std::optional<QByteArray> &before, const QByteArray &after) {
        return noteDelta(*entry, before, after);
    };

    loginAs(srv, entry->manager);
    // Kept for the whole test: the first save is based on it, and later it plays the stale copy.
    // It may be nullopt when the entry has no note yet, and then the first save is an Insert.
    const std::optional<QByteArray> original = storedNote();
    const QByteArray first = "{\\rtf1 Solução aplicada no servidor de testes.}";
    // The payload is not used; success is that nothing is raised.
    const QString saveError = raisedBy<Exception>([&] {
        CheckResultServ(remote(*conn, "SetSoluPlativ", { deltaFor(original, first) }), true, 0);
    });
    QCOMPARE(saveError, QString());
    // Read back through the server and compared byte for byte, so a change of encoding on the way,
    // as of the accented letters, would be noticed.
    QCOMPARE(storedNote(), std::optional<QByteArray>(first));

    // The manager edits it again, from the note now stored.
    const QByteArray second = "{\\rtf1 Solução revista.}";
    QCOMPARE(raisedBy<Exception>([&] {
                 CheckResultServ(remote(*conn, "SetSoluPlativ", { deltaFor(first, second) }), true,
                                 0);
             }),
             QString());
    QCOMPARE(storedNote(), std::optional<QByteArray>(second));

    // A save still based on the original note would overwrite both unseen.
    const QString conflict = raisedBy<EServerError>([&] {
        CheckResultServ(remote(*conn, "SetSoluPlativ", { deltaFor(original, "{\\rtf1 velha}") }),
                        true, 0);
    });
    QVERIFY2(conflict.startsWith(u"A nota foi alterada por outra pessoa"_s), qPrintable(conflict));
    // The refusal alone is not enough; the stored note must still be the second one, which shows
    // that nothing was written before the conflict was found.
    QCOMPARE(storedNote(), std::optional<QByteArray>(second));

    // Someone who is not the project's manager may not change the note.
    const QString other = ops[0] == entry->manager ? ops[1] : ops[0];
    loginAs(srv, other);
    const QString refused = raisedBy<EServerError>([&] {
        // Based on the note now stored, so there is no conflict to report and the refusal can only
        // be about who is saving.
        CheckResultServ(remote(*conn, "SetSoluPlativ", { deltaFor(second, "{\\rtf1 intrusa}") }),
                        true, 0);
    });
    QVERIFY2(refused.contains(u"gerente do projeto"_s), qPrintable(refused));
    QCOMPARE(storedNote(), std::optional<QByteArray>(second));
}

void tst_Wire::renewalKeepsAnActiveSession()
{
    SERVER_OR_SKIP(srv, true);
    const QStringList ops = activeOperators(srv);
    QVERIFY(!ops.isEmpty());
    loginAs(srv, ops[0]);
    const QString first = TNetSession::token();
    const auto conn = connect(srv);
    // Left without an answer, so if renewal failed the call would raise and the loop below would
    // stop on it.
    ScriptedRelogin relogin; // must not be needed

    // The person keeps working for more than twice the token's lifetime.
    QStringList tokens { first };
    QElapsedTimer clock;
    clock.start();
    // 2 × 4 × 1000 + 500 = 8500 ms, with a call about every 400 ms. The first token lasts 4
    // seconds, so it cannot cover the whole loop.
    while (clock.elapsed() < 2 * shortTokenLifetime * 1000 + 500) {
        const QString error = raisedBy<Exception>([&] {
            CheckResultServ(remote(*conn, "GetVdFilial", { TNetSession::branch() }), true, 0);
        });
        QVERIFY2(error.isEmpty(), qPrintable(error));
        // The renewal happens inside the call, so a new token is noticed by comparing after each
        // one. The list keeps every token seen, in order, for the count and the log check below.
        if (TNetSession::token() != tokens.last())
            tokens << TNetSession::token();
        QTest::qWait(400);
    }
    QCOMPARE(relogin.asked.size(), 0);
    QCOMPARE(TNetSession::operatorCode(), ops[0]);
    // Renewed at least once per lifetime, never on every call.
    QVERIFY2(tokens.size() >= 3 && tokens.size() <= 8, qPrintable(tokens.join(u'\n')));

    // The first token is dead by now: only renewal kept the session.
    TNetSession::setToken(first);
    // The argument does not matter here, as the call is refused for its token.
    QCOMPARE(raisedBy<ENetError>([&] { remote(*conn, "GetVdFilial", { ops[0] }); }),
             QStringLiteral("Sessão expirada ou inválida. Entre novamente."));
    QCOMPARE(relogin.asked.size(), 1); // asked, and it declined

    // No token or password reached the server's log.
    QFile file(srv->logPath());
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray log = file.readAll();
    // Shows that calls are logged with their operator, so the checks that follow are not run
    // against an empty log.
    QVERIFY(log.contains("op=" + ops[0].toUtf8()));
    QVERIFY(!log.contains(srv->password().toUtf8()));
    // Covers the renewed tokens as well as the first, and looks for the part before the dot so
    // that a shortened token would also be found.
    for (const QString &token : std::as_const(tokens))
        QVERIFY(!log.contains(token.left(token.indexOf(u'.')).toLatin1()));
}

void tst_Wire::reloginAfterIdle_data()
{
    QTest::addColumn<QString>("driver");
    QTest::addColumn<QString>("answer"); // who logs in when asked, or "cancel"
    QTest::addColumn<QString>("error"); // what the call raises; empty: it succeeds
    const QString expired = QStringLiteral("Sessão expirada ou inválida. Entre novamente.");
    // Three databases with three answers each, nine rows. The driver column is added here because
    // drivers() would not give the other two columns.
    for (const char *driver : { "QSQLITE", "QPSQL", "QIBASE" }) {
        const QByteArray name = driver == QByteArrayView("QSQLITE") ? "sqlite"
            : driver == QByteArrayView("QPSQL")                     ? "postgresql"
                                                                    : "firebird";
        QTest::newRow(name + ", same operator") << driver << "same" << QString();
        QTest::newRow(name + ", cancelled") << driver << "cancel" << expired;
        // Only the start of the message is given, since the code of the operator follows it.
        QTest::newRow(name + ", another operator")
            << driver << "other" << QStringLiteral("A sessão aberta é do operador");
    }
}

void tst_Wire::reloginAfterIdle()
{
    QFETCH(QString, answer);
    QFETCH(QString, error);
    SERVER_OR_SKIP(srv, true);
    const QStringList ops = activeOperators(srv);
    QVERIFY(ops.size() >= 2);
    loginAs(srv, ops[0]);
    const auto conn = connect(srv);
    const VariantArray args { TNetSession::branch() };
    // Shows that the session worked before the pause, so the failure that follows comes from the
    // expiry and nothing else.
    QVERIFY(CheckResultServ(remote(*conn, "GetVdFilial", args), true, 0).isPacket());
    const QString expiredToken = TNetSession::token();

    ScriptedRelogin relogin;
    relogin.answer = [&](const QString &host, int port) -> std::optional<TLoginResult> {
        // Runs while the expired call is still waiting inside the client, so a Login made here is
        // nested in that call.
        if (answer == u"cancel")
            return std::nullopt;
        return Login(host, port, answer == u"same" ? ops[0] : ops[1], srv->password());
    };
    waitForExpiry();
    const QString raised = raisedBy<Exception>(
        [&] { CheckResultServ(remote(*conn, "GetVdFilial", args), true, 0); });

    // Exactly once in every row: the client does not ask again after a refusal or a login by the
    // wrong person, nor for its repeated call.
    QCOMPARE(relogin.asked.size(), 1);
    QCOMPARE(relogin.asked[0].host, srv->host());
    QCOMPARE(relogin.asked[0].port, srv->port());
    QCOMPARE(relogin.asked[0].operatorCode, ops[0]);
    QVERIFY2(error.isEmpty() ? raised.isEmpty() : raised.startsWith(error), qPrintable(raised));
    // The session keeps its operator whatever happened.
    QCOMPARE(TNetSession::operatorCode(), ops[0]);
    // The token changes exactly when the call succeeds. After a cancel or a login by another
    // operator the session must still hold the expired one, so the other person's login is not
    // taken over.
    QCOMPARE(TNetSession::token() == expiredToken, !error.isEmpty());
    if (error.isEmpty())
        QVERIFY(CheckResultServ(remote(*conn, "GetVdFilial", args), true, 0).isPacket());
}

void tst_Wire::sessionMaximumAsksForThePassword()
{
    // Has no rows of its own and so no driver to fetch; it uses the one server with a session
    // maximum, which is always SQLite and needs no skip.
    AppServer *srv = &m_shortSession;
    const QStringList ops = activeOperators(srv);
    QVERIFY(!ops.isEmpty());
    loginAs(srv, ops[0]);
    QElapsedTimer clock;
    // Started after the login, so the times measured are slightly less than the session's real
    // age.
    clock.start();
    const auto conn = connect(srv);
    ScriptedRelogin relogin;
    qint64 askedAtMs = -1;
    relogin.answer = [&](const QString &host, int port) -> std::optional<TLoginResult> {
        askedAtMs = clock.elapsed();
        return Login(host, port, ops[0], srv->password());
    };
    // The person keeps working: renewals carry the session past its tokens'
    // lifetime, then at the maximum the password is asked once, in place,
    // and the call that met it goes through.
    while (clock.elapsed() < shortSessionMax * 1000 + 1500) {
        const QString error = raisedBy<Exception>([&] {
            CheckResultServ(remote(*conn, "GetVdFilial", { TNetSession::branch() }), true, 0);
        });
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QTest::qWait(400);
    }
    QCOMPARE(relogin.asked.size(), 1);
    QCOMPARE(relogin.asked[0].operatorCode, ops[0]);
    // A request within the first 4 seconds would mean that the maximum was not what ended the
    // session, and one at 4 seconds that no renewal had happened. Later than that shows that at
    // least one renewal worked.
    QVERIFY2(askedAtMs > shortTokenLifetime * 1000, qPrintable(QString::number(askedAtMs)));
}

void tst_Wire::noteSavedAfterRelogin()
{
    SERVER_OR_SKIP(srv, true);
    const QStringList ops = activeOperators(srv);
    QVERIFY(!ops.isEmpty());
    loginAs(srv, ops[0]);
    const auto conn = connect(srv);
    const std::optional<Entry> entry = entryWithActiveManager(*conn, srv);
    QVERIFY2(entry, "the demo data has no monitoring entry with an active manager");
    // The first login served only to search for an entry. From here on the session is the
    // manager's, as the server accepts the note from no one else.
    loginAs(srv, entry->manager);
    ScriptedRelogin relogin;
    relogin.answer = [&](const QString &host, int port) {
        // Wrapped explicitly so that the lambda returns an optional, as the hook expects.
        return std::optional(Login(host, port, entry->manager, srv->password()));
    };

    // The manager loads the note and types a long change while the token expires.
    const std::optional<QByteArray> original = storedNote(*conn, *entry);
    // Long enough that a request cut short or sent without its body on the second try would show
    // in the comparison below.
    const QByteArray typed = "{\\rtf1 Solução escrita devagar, " + QByteArray(3000, 'x') + "}";
    // Built before the token expires and sent unchanged afterwards, so the text typed must survive
    // the refused call and the re-login.
    const Variant change = noteDelta(*entry, original, typed);
    waitForExpiry();
    QCOMPARE(raisedBy<Exception>(
                 [&] { CheckResultServ(remote(*conn, "SetSoluPlativ", { change }), true, 0); }),
             QString());
    // One request for the save, and none for reading the note back, which uses the new token.
    QCOMPARE(relogin.asked.size(), 1);
    QCOMPARE(storedNote(*conn, *entry), std::optional<QByteArray>(typed));

    // A change based on what was there before is still a conflict after the re-login.
    waitForExpiry();
    // Expecting EServerError shows that the call got past the session check: the client logged in
    // again, repeated the save, and the server then refused it for the old note.
    const QString conflict = raisedBy<EServerError>([&] {
        CheckResultServ(
            remote(*conn, "SetSoluPlativ", { noteDelta(*entry, original, "{\\rtf1 velha}") }), true,
            0);
    });
    // The count runs on from before, so 2 means one request for each expiry.
    QCOMPARE(relogin.asked.size(), 2);
    QVERIFY2(conflict.startsWith(u"A nota foi alterada por outra pessoa"_s), qPrintable(conflict));
    QCOMPARE(storedNote(*conn, *entry), std::optional<QByteArray>(typed));
}

QTEST_GUILESS_MAIN(tst_Wire)
#include "tst_wire.moc"
