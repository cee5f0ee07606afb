/*
 * Creates operators and replaces their passwords for the administrator. Both entry points check
 * the input and compute the hash first, then open the connections and run their lookups and writes
 * as one piece of work inside inTransactions. Whatever that work throws rolls back what is still
 * uncommitted and reaches the caller: a Refusal for something the administrator can correct,
 * another exception for a technical failure. As Refusal derives from std::runtime_error, a caller
 * that tells them apart must catch it first.
 */
#include "operators.h"

#include "migrations.h"
#include "sqlvalues.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>

#include <sodium.h>

namespace Operators {

namespace {

    [[noreturn]] void refuse(const QString &text)
    {
        throw Refusal(text.toUtf8().toStdString());
    }

    // Blanks alone count as empty, but the upper bound is taken on the untrimmed value, which is
    // also what gets stored: " ab" has length 3. QString::size() counts UTF-16 units, so a
    // character outside the basic plane takes two of them.
    void checkLength(const QString &value, int most, const char *what)
    {
        if (value.trimmed().isEmpty() || value.size() > most)
            refuse(QStringLiteral("%1 precisa ter de 1 a %2 caracteres.")
                       .arg(QString::fromUtf8(what))
                       .arg(most));
    }

    // Counts bytes of UTF-8, the form that is hashed, not characters: 512 times "é" is 1024 bytes
    // and passes, 513 is refused. Nothing is trimmed, so blanks are part of the password.
    void checkPassword(const QString &password)
    {
        const qsizetype bytes = password.toUtf8().size();
        if (bytes < 1 || bytes > 1024)
            refuse(QStringLiteral("A senha precisa ter de 1 a 1024 bytes."));
    }

    // Owns the connections of one operation and unregisters them at the end. Queries on them must
    // be gone before it is, which holds when they are locals of the work passed to inTransactions.
    struct Connections
    {
        QString mainName;
        QString authName;
        QSqlDatabase main;
        QSqlDatabase auth; // the main one on a database server

        explicit Connections(const DbSettings &settings)
        {
            // Qt's connection names are global to the process, and adding a name that is in use
            // replaces the earlier connection; the UUID keeps this object's connections apart from
            // others.
            const QString suffix = QUuid::createUuid().toString(QUuid::WithoutBraces);
            mainName = QStringLiteral("mqa-operator-main-") + suffix;
            authName = QStringLiteral("mqa-operator-auth-") + suffix;
            // A schema at another version throws here, before either connection of this object is
            // opened.
            requireCurrentSchema(settings);
            main = openDatabase(settings, mainName);
            // On a database server auth is a copy of the main handle, hence the same connection;
            // authName is then never registered, which the destructor's contains() check allows
            // for.
            auth = settings.driver != u"QSQLITE" ? main : openAuthDatabase(settings, authName);
        }
        ~Connections()
        {
            // removeDatabase() expects no handle to the connection to be alive, so the members let
            // go of theirs first.
            main = QSqlDatabase();
            auth = QSqlDatabase();
            for (const QString &name : { mainName, authName }) {
                if (QSqlDatabase::contains(name)) {
                    // The false keeps Qt from reopening a closed connection just to close it
                    // again. The temporary handle is gone by the end of this statement, before the
                    // name is removed.
                    QSqlDatabase::database(name, false).close();
                    QSqlDatabase::removeDatabase(name);
                }
            }
        }
        // True when both handles name one connection, which must then be begun, committed and
        // rolled back only once.
        bool shared() const { return main.connectionName() == auth.connectionName(); }
    };

    bool exists(QSqlDatabase &db, const QString &sql, const QString &key)
    {
        QSqlQuery q(db);
        SqlValues::prepare(q, sql);
        q.addBindValue(key);
        SqlValues::exec(q);
        return q.next();
    }

    void begin(QSqlDatabase &db)
    {
        if (!db.transaction())
            throw std::runtime_error(
                QStringLiteral("cannot start a transaction: %1").arg(db.lastError().text())
                    .toStdString());
    }

    void commit(QSqlDatabase &db)
    {
        if (!db.commit())
            throw std::runtime_error(
                QStringLiteral("cannot commit: %1").arg(db.lastError().text()).toStdString());
    }

    // Inserts or replaces, so the same call serves a new operator, a password change and an
    // operator whose hash was never written.
    void storeHash(QSqlDatabase &auth, const QString &code, const QString &hash)
    {
        QSqlQuery q(auth);
        // Firebird has no ON CONFLICT; its UPDATE OR INSERT does the same on the key.
        SqlValues::prepare(q,
                           auth.driverName() == u"QIBASE"
                               ? QStringLiteral("UPDATE OR INSERT INTO SENHAOPERADOR (CDOPERADOR, "
                                                "DSHASH) VALUES (?, ?) MATCHING (CDOPERADOR)")
                               : QStringLiteral("INSERT INTO SENHAOPERADOR (CDOPERADOR, DSHASH) "
                                                "VALUES (?, ?) ON CONFLICT (CDOPERADOR) DO "
                                                "UPDATE SET DSHASH = excluded.DSHASH"));
        q.addBindValue(code);
        q.addBindValue(hash);
        SqlValues::exec(q);
    }

    // On SQLite the hash lives in a file of its own: it is written last, so
    // a failure before leaves no password behind, and one of its commit
    // leaves an operator that "operator password" completes.
    template<typename Work>
    void inTransactions(Connections &c, const Work &work)
    {
        begin(c.main);
        if (!c.shared())
            begin(c.auth);
        try {
            work();
            if (!c.shared())
                commit(c.main);
            // With a shared connection this is the only commit, covering the operator and the hash
            // together.
            commit(c.auth);
        } catch (...) {
            // Refusals come through here too. If it was the commit of auth that failed on separate
            // files, main is already committed and this rollback undoes nothing there. Rollback
            // results are ignored so that the first error is the one rethrown.
            c.main.rollback();
            if (!c.shared())
                c.auth.rollback();
            throw;
        }
    }

} // namespace

QString hashPassword(const QString &password)
{
    // Returns 1 when the library is already initialised, so calling it for each hash is fine; only
    // a negative result is a failure.
    if (sodium_init() < 0)
        throw std::runtime_error("libsodium could not be initialised");
    const QByteArray utf8 = password.toUtf8();
    char hash[crypto_pwhash_STRBYTES];
    // Writes a null-terminated ASCII string holding a random salt and the cost parameters with the
    // hash. Equal passwords therefore give different strings: check one with
    // crypto_pwhash_str_verify, not by comparing.
    if (crypto_pwhash_str(hash, utf8.constData(), quint64(utf8.size()),
                          crypto_pwhash_OPSLIMIT_INTERACTIVE, crypto_pwhash_MEMLIMIT_INTERACTIVE)
        != 0)
        throw std::runtime_error("out of memory while hashing a password");
    return QString::fromLatin1(hash);
}

void add(const DbSettings &settings, const NewOperator &op)
{
    checkLength(op.code, 12, "O código do operador");
    checkLength(op.name, 40, "O nome do operador");
    checkLength(op.branch, 4, "O código da filial");
    // A given name is checked even if the branch turns out to exist, in which case it is not used.
    if (!op.branchName.isEmpty())
        checkLength(op.branchName, 30, "O nome da filial");
    checkPassword(op.password);
    // Hashing is slow by design, so it is done before any transaction is open.
    const QString hash = hashPassword(op.password);

    Connections c(settings);
    inTransactions(c, [&] {
        if (exists(c.main, QStringLiteral("SELECT 1 FROM OPERADOR WHERE CDOPERADOR = ?"), op.code))
            refuse(QStringLiteral("O operador %1 já existe; para trocar a senha dele use "
                                  "\"appserver operator password %1\".")
                       .arg(op.code));
        // The branch is inserted in the operator's transaction and ahead of it: if the operator's
        // insert then fails, the new branch goes too.
        if (!exists(c.main, QStringLiteral("SELECT 1 FROM FILIAL WHERE CDFILIAL = ?"), op.branch)) {
            if (op.branchName.isEmpty())
                refuse(QStringLiteral("A filial %1 não existe; informe --branch-name para criá-la.")
                           .arg(op.branch));
            QSqlQuery branch(c.main);
            SqlValues::prepare(branch,
                               QStringLiteral("INSERT INTO FILIAL (CDFILIAL, NMFILIAL) VALUES (?, ?)"));
            branch.addBindValue(op.branch);
            branch.addBindValue(op.branchName);
            SqlValues::exec(branch);
        }
        QSqlQuery row(c.main);
        SqlValues::prepare(row,
                           QStringLiteral("INSERT INTO OPERADOR (CDOPERADOR, NMOPERADOR, "
                                          "IDOPERATIVO, CDFILIAL) VALUES (?, ?, 'A', ?)"));
        row.addBindValue(op.code);
        row.addBindValue(op.name);
        row.addBindValue(op.branch);
        SqlValues::exec(row);
        storeHash(c.auth, op.code, hash);
    });
}

void setPassword(const DbSettings &settings, const QString &code, const QString &password)
{
    checkLength(code, 12, "O código do operador");
    checkPassword(password);
    const QString hash = hashPassword(password);

    Connections c(settings);
    inTransactions(c, [&] {
        // storeHash would insert a row for an unknown code as readily as update one, so this check
        // is what keeps a mistyped code from getting a password.
        if (!exists(c.main, QStringLiteral("SELECT 1 FROM OPERADOR WHERE CDOPERADOR = ?"), code))
            refuse(QStringLiteral("O operador %1 não existe; crie-o com \"appserver operator add "
                                  "%1\".")
                       .arg(code));
        storeHash(c.auth, code, hash);
    });
}

} // namespace Operators
