/*
 * Records a branch's projects as a numbered analysis: reads the projects with the sums of their
 * requests, derives delay, cost and earned-value figures for a given day, and stores a header row
 * with the branch's indices and one row per project. Recording goes through take(), which repeats
 * the transaction of takeOnce() on an update conflict. Inside that transaction the branch is
 * locked first, then come the reading, the numbering, the inserts and the removal of analyses past
 * their retention. The command line records today's analysis; the demo history uses the same path
 * for twelve past months with altered costs.
 */
#include "analyses.h"

#include "bulkload.h"
#include "derived.h"
#include "earnedvalue.h"
#include "packets.h"
#include "rdmcall.h"
#include "sqlcells.h"
#include "sqlvalues.h"
#include "statementcache.h"
#include "writetransaction.h"

#include <QDateTime>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <QVariantList>

#include <algorithm>
#include <cmath>

namespace Analyses {

namespace {

    const QString computeFailed = QStringLiteral("Não foi possível calcular a análise da filial.");
    const QString takeFailed = QStringLiteral("Não foi possível registrar a análise da filial.");

    // The project's figures and, beside them, the sum of its requests'
    // earned value with the count of requests that lack a completion.
    namespace Col {
        // Cells are read by position, so the order here must be that of the SELECT list in
        // computeSql. A column added to one of them in the middle shifts every later figure;
        // Abertura stands last in both.
        enum Column {
            Projeto,
            NmProjeto,
            Situacao,
            InicioPlanejado,
            FimPlanejado,
            Conclusao,
            EsforcoPrevisto,
            EsforcoReal,
            CustoPlanejado,
            CustoReal,
            PercConcluido,
            Solicitacoes,
            SemConclusao,
            Agregado,
            Abertura,
        };
    } // namespace Col
    // The LEFT JOIN keeps projects without requests, whose three sums come back null. COUNT of a
    // column skips nulls, so the difference of the counts is the number of requests lacking a
    // completion. SUM skips them too: costs of 1000 at 50 percent and 400 with no completion give
    // 500 and a count of 1, and figuresOf() then disregards that partial sum. A null cost counts
    // as 0. Both placeholders take the branch.
    const QString computeSql = QStringLiteral(
        "SELECT P.CDPROJETO, P.NMPROJETO, P.IDSITPROJETO, CAST(P.DTINIPLANPRJ AS TEXT),"
        " CAST(P.DTFIMPLANPRJ AS TEXT), CAST(P.DTCONCPROJ AS TEXT), P.QTESFPREVPRJ,"
        " P.QTESFREALPRJ, P.VRCUSTOPLANPRJ, P.VRCUSTOREALPRJ, P.VRPERCONCPRJ,"
        " S.QTSOL, S.QTSEMCONC, S.VRAGREGADO, CAST(P.DTABERPROJ AS TEXT)"
        " FROM PROJETO P LEFT JOIN ("
        "  SELECT CDPROJETO, COUNT(*) AS QTSOL, COUNT(*) - COUNT(VRPERCONCSOL) AS QTSEMCONC,"
        "  SUM(COALESCE(VRCUSTOPLANSOL, 0) * VRPERCONCSOL / 100.0) AS VRAGREGADO"
        "  FROM SOLICITACAO WHERE CDFILIAL = ? GROUP BY CDPROJETO"
        " ) S ON S.CDPROJETO = P.CDPROJETO"
        " WHERE P.CDFILIAL = ? ORDER BY P.CDPROJETO");

    QDate dateCell(const SqlCells &c, int column)
    {
        QDate d;
        c.ole(column, &d);
        return d;
    }

    QString textCell(const SqlCells &c, int column)
    {
        return c.text(column).toString();
    }

    // today is the reference day for the delay and the earned-value figures and is passed in, so
    // that take() can work for a past day. Costs, effort and completion are still those the rows
    // hold at the time of reading.
    ProjectFigures figuresOf(const SqlCells &c, const QDate &today)
    {
        ProjectFigures p;
        p.project = textCell(c, Col::Projeto);
        p.name = textCell(c, Col::NmProjeto);
        p.situation = textCell(c, Col::Situacao);
        p.opened = dateCell(c, Col::Abertura);
        p.plannedStart = dateCell(c, Col::InicioPlanejado);
        p.plannedEnd = dateCell(c, Col::FimPlanejado);
        p.finished = dateCell(c, Col::Conclusao);
        p.plannedEffort = c.number(Col::EsforcoPrevisto);
        p.actualEffort = c.number(Col::EsforcoReal);
        p.plannedCost = c.number(Col::CustoPlanejado);
        p.actualCost = c.number(Col::CustoReal);
        const bool open = Derived::projectOpen(p.situation);
        p.delay = Derived::delayPercent(p.plannedStart, p.plannedEnd, p.finished, open, today);
        p.costRatio = Derived::percentOf(p.actualCost, p.plannedCost);
        p.effortRatio = Derived::percentOf(p.actualEffort, p.plannedEffort);
        // As the forecast of one project: the requests' sum where every one
        // has its completion, else the project's own completion of its plan.
        std::optional<double> earned;
        const auto requests = c.number(Col::Solicitacoes).value_or(0.0);
        // The null counts of a project without requests become 0 and lead to the second branch.
        // With neither complete requests nor a planned cost, earned stays empty.
        if (requests > 0 && c.number(Col::SemConclusao).value_or(0.0) == 0.0)
            earned = c.number(Col::Agregado);
        else if (p.plannedCost)
            earned = EarnedValue::earned(
                EarnedValue::Part { p.plannedCost, c.number(Col::PercConcluido) });
        const EarnedValue::Figures f
            = EarnedValue::compute({ p.plannedCost, p.actualCost, earned, p.plannedStart,
                                     p.plannedEnd, p.finished, !open },
                                   today);
        p.pv = f.pv;
        p.ev = f.ev;
        p.cpi = f.cpi;
        p.spi = f.spi;
        p.eac = f.eac;
        p.vac = f.vac;
        p.forecastEnd = f.forecastEnd;
        return p;
    }

    // An absent figure is stored as null, not as 0, so an unknown ratio stays distinct from a
    // ratio of zero.
    QVariant value(std::optional<double> v)
    {
        return v ? QVariant(*v) : QVariant();
    }

    // Midnight as the drivers' date text, with no time zone in between.
    // Written digit by digit: four dates a project, and QDate::toString
    // parses its format each time (two fifths of storing an analysis).
    QVariant dateValue(const QDate &d)
    {
        if (!d.isValid())
            return QVariant();
        int year = 0, month = 0, day = 0;
        d.getDate(&year, &month, &day);
        // The template below has room for four digits of year: 12345 would lose its first digit
        // and become 2345. Such years take the slower formatting.
        if (year < 1 || year > 9999)
            return QVariant(d.toString(u"yyyy-MM-dd") + QStringLiteral(" 00:00:00"));
        QString text = QStringLiteral("0000-00-00 00:00:00");
        // data() detaches the string from the literal's read-only storage, so the digits are
        // written into a copy of its own.
        QChar *c = text.data();
        // Fills from the right, so short numbers get leading zeros: 7 in two digits puts '7' at
        // index 1, then 0 at index 0, giving "07". The separators of the template are never
        // touched.
        const auto put = [](QChar *at, int value, int digits) {
            for (int i = digits - 1; i >= 0; --i, value /= 10)
                at[i] = QChar(u'0' + value % 10);
        };
        put(c, year, 4);
        put(c + 5, month, 2);
        put(c + 8, day, 2);
        return QVariant(text);
    }

    // Paired by position with the values of rowOf(), 22 in each. A new column needs its value at
    // the same place there, or the figures land in their neighbours' columns.
    const QStringList projectColumns {
        QStringLiteral("CDFILIAL"),       QStringLiteral("NRANALISE"),
        QStringLiteral("CDPROJETO"),      QStringLiteral("NMPROJETO"),
        QStringLiteral("IDSITPROJETO"),   QStringLiteral("DTINIPLANPRJ"),
        QStringLiteral("DTFIMPLANPRJ"),   QStringLiteral("DTCONCPROJ"),
        QStringLiteral("PERDTCONC"),      QStringLiteral("QTESFPREVPRJ"),
        QStringLiteral("QTESFREALPRJ"),   QStringLiteral("VRCUSTOPLANPRJ"),
        QStringLiteral("VRCUSTOREALPRJ"), QStringLiteral("PERCUSTO"),
        QStringLiteral("PERESFORCO"),     QStringLiteral("VRPV"),
        QStringLiteral("VREV"),           QStringLiteral("VRCPI"),
        QStringLiteral("VRSPI"),          QStringLiteral("VREAC"),
        QStringLiteral("VRVAC"),          QStringLiteral("DTPREVCONC"),
    };

    QVariantList rowOf(const QString &branch, int number, const ProjectFigures &p)
    {
        return { branch,
                 number,
                 p.project,
                 p.name,
                 p.situation,
                 dateValue(p.plannedStart),
                 dateValue(p.plannedEnd),
                 dateValue(p.finished),
                 value(p.delay),
                 value(p.plannedEffort),
                 value(p.actualEffort),
                 value(p.plannedCost),
                 value(p.actualCost),
                 value(p.costRatio),
                 value(p.effortRatio),
                 value(p.pv),
                 value(p.ev),
                 value(p.cpi),
                 value(p.spi),
                 value(p.eac),
                 value(p.vac),
                 dateValue(p.forecastEnd) };
    }

    // COPY on PostgreSQL, the driver's own statement on SQLite, blocks of
    // INSERTs on Firebird: a branch is up to a hundred thousand rows, and a
    // round trip or Qt's binding of each cell cost more than the rows.
    void storeRows(QSqlDatabase &db, const QString &branch, int number,
                   const std::vector<ProjectFigures> &projects)
    {
        const QString table = QStringLiteral("ANALISEPROJ");
        if (PGconn *pg = BulkLoad::connection(db)) {
            QByteArray rows;
            // Bounds the memory a large branch needs. The size is tested only after a row's
            // newline, so each COPY carries whole rows and a buffer may exceed the bound by part
            // of a row; the remainder goes out after the loop.
            constexpr qsizetype chunk = 4 * 1024 * 1024;
            for (const ProjectFigures &p : projects) {
                const QVariantList row = rowOf(branch, number, p);
                for (qsizetype i = 0; i < row.size(); ++i) {
                    if (i > 0)
                        rows += '\t';
                    BulkLoad::appendCell(rows, row.at(i));
                }
                rows += '\n';
                if (rows.size() >= chunk) {
                    BulkLoad::copy(pg, table, projectColumns, rows);
                    rows.clear();
                }
            }
            if (!rows.isEmpty())
                BulkLoad::copy(pg, table, projectColumns, rows);
            return;
        }
        if (sqlite3 *lite = BulkLoad::sqliteConnection(db)) {
            BulkLoad::SqliteInsert insert(lite, table, projectColumns);
            for (const ProjectFigures &p : projects)
                insert.add(rowOf(branch, number, p));
            return;
        }
        BulkLoad::FirebirdInsert insert(db, table, projectColumns);
        for (const ProjectFigures &p : projects)
            insert.add(rowOf(branch, number, p));
        insert.finish();
    }

    QSqlQuery exec(QSqlDatabase &db, const QString &sql, const QVariantList &binds)
    {
        QSqlQuery q(db);
        SqlValues::prepare(q, sql);
        for (qsizetype i = 0; i < binds.size(); ++i)
            q.bindValue(int(i), binds.at(i));
        SqlValues::exec(q);
        return q;
    }

    // Analyses dated before the cut, children first: SQLite enforces the
    // cascade only where the connection turned foreign keys on.
    int removeBefore(QSqlDatabase &db, const QString &branch, const QDate &cut)
    {
        // The comparison is strict, so an analysis dated on the cut itself stays: twelve months
        // back from 2024-03-15, the one of 2023-03-15 is kept. The project rows are found through
        // their headers, so deleting the headers first would leave the subselect nothing to match.
        // The result counts analyses, not project rows.
        const QVariantList binds { branch, dateValue(cut) };
        exec(
            db,
            QStringLiteral("DELETE FROM ANALISEPROJ WHERE CDFILIAL = ? AND NRANALISE IN"
                           " (SELECT NRANALISE FROM ANALISE WHERE CDFILIAL = ? AND DTANALISE < ?)"),
            { branch, branch, dateValue(cut) });
        QSqlQuery q = exec(
            db, QStringLiteral("DELETE FROM ANALISE WHERE CDFILIAL = ? AND DTANALISE < ?"), binds);
        return q.numRowsAffected();
    }

} // namespace

std::vector<ProjectFigures> compute(QSqlDatabase &db, const QString &branch, const QDate &today)
{
    CallContext ctx { QString(), branch, db };
    QSqlQuery &q = Rdm::run(ctx, computeSql, { branch, branch }, computeFailed);
    SqlCells cells(q);
    std::vector<ProjectFigures> list;
    // next() turns false at the last row and on a failed read alike; only error(), asked
    // afterwards, tells the two apart.
    while (cells.next())
        list.push_back(figuresOf(cells, today));
    // A read that stopped half way is no analysis.
    if (!cells.error().isEmpty())
        throw Rdm::DbFailure { computeFailed, cells.error() };
    return list;
}

// The indices are ratios of the branch's sums, not means of the projects' ratios, so large
// projects weigh more. Earned values of 50 and 300 against costs of 100 and 200 give 350 / 300 =
// 1.1667, where the mean of 0.5 and 1.5 would be 1.
BranchIndices branchIndices(const std::vector<ProjectFigures> &projects)
{
    double ev = 0, ac = 0, pv = 0;
    bool any = false;
    for (const ProjectFigures &p : projects) {
        // A project without an earned value is left out of all three sums; its cost alone would
        // pull the index down.
        if (!p.ev)
            continue;
        any = true;
        ev += *p.ev;
        ac += p.actualCost.value_or(0.0);
        pv += p.pv.value_or(0.0);
    }
    BranchIndices b;
    const auto index = [](double a, double c) -> std::optional<double> {
        // Nothing spent or nothing planned leaves the index empty instead of dividing by zero.
        // Otherwise it is rounded to four decimals: 1.16667 becomes 11667 / 10000.
        if (c == 0.0)
            return std::nullopt;
        return std::round(a / c * 10000.0) / 10000.0;
    };
    if (any) {
        b.cpi = index(ev, ac);
        b.spi = index(ev, pv);
    }
    return b;
}

namespace {

    Taken takeOnce(QSqlDatabase &db, const QString &branch, const QDate &today,
                   const QString &operatorCode, int retentionMonths,
                   const std::function<bool(ProjectFigures &)> &adjust)
    {
        const StatementCache::Release release(db);
        Rdm::WriteTransaction transaction(db, takeFailed, QStringLiteral("analysis"));
        Taken taken;
        try {
            // Two analyses of one branch at once would pick the same number:
            // the second waits for the first. Firebird's lock of the branch's
            // row fails the second once the first commits; take() tries again.
            QString branchSql = QStringLiteral("SELECT 1 FROM FILIAL WHERE CDFILIAL = ?");
            // The lock must be held before compute() and before the highest number is read.
            // PostgreSQL keeps this one until the transaction ends. It is keyed by a hash of the
            // branch, so two branches with equal hashes merely wait for each other.
            if (SqlValues::isPostgres(db))
                exec(db, QStringLiteral("SELECT pg_advisory_xact_lock(80800002, hashtext(?))"),
                     { branch });
            else if (!SqlValues::isSqlite(db))
                branchSql += QStringLiteral(" WITH LOCK");
            QSqlQuery found = exec(db, branchSql, { branch });
            if (!found.next()) {
                // Firebird reports the lock's conflict on the fetch.
                if (found.lastError().isValid())
                    throw std::runtime_error(found.lastError().text().toStdString());
                throw Rdm::Refusal {
                    QStringLiteral("A filial %1 não existe.").arg(branch.left(4))
                };
            }
            std::vector<ProjectFigures> projects = compute(db, branch, today);
            // adjust may change a project's figures in place, and its false leaves the project
            // out. It runs before the count, the indices and the rows are made, so all three
            // describe the same list.
            if (adjust)
                projects.erase(std::remove_if(projects.begin(), projects.end(),
                                              [&adjust](ProjectFigures &p) { return !adjust(p); }),
                               projects.end());
            QSqlQuery last
                = exec(db, QStringLiteral("SELECT MAX(NRANALISE) FROM ANALISE WHERE CDFILIAL = ?"),
                       { branch });
            // MAX over no rows still returns one row, holding null, so a branch's first analysis
            // gets 1; after a highest number of 7 the next is 8.
            taken.number = (last.next() && !last.value(0).isNull() ? last.value(0).toInt() : 0) + 1;
            taken.projects = int(projects.size());
            const BranchIndices indices = branchIndices(projects);
            // The header goes in before its project rows, being the parent side of the cascade. An
            // empty operator code, as the command line and the demo pass it, is stored as null.
            exec(db,
                 QStringLiteral(
                     "INSERT INTO ANALISE (CDFILIAL, NRANALISE, DTANALISE, DTREGISTRO,"
                     " CDOPERADOR, QTPROJETOS, VRCPI, VRSPI) VALUES (?, ?, ?, ?, ?, ?, ?, ?)"),
                 { branch, taken.number, dateValue(today),
                   QDateTime::currentDateTime().toString(u"yyyy-MM-dd HH:mm:ss"),
                   operatorCode.isEmpty() ? QVariant() : QVariant(operatorCode), taken.projects,
                   value(indices.cpi), value(indices.spi) });
            storeRows(db, branch, taken.number, projects);
            // Zero or less keeps every analysis. The cut is counted from the analysis's own date,
            // so the one just inserted is always later than the cut and survives.
            if (retentionMonths > 0)
                taken.removed = removeBefore(db, branch, today.addMonths(-retentionMonths));
        } catch (const std::runtime_error &e) {
            // The driver's text travels on as the detail, by which take() recognises an update
            // conflict.
            throw Rdm::DbFailure { takeFailed, QString::fromUtf8(e.what()) };
        }
        // Reached only when every step above has succeeded, so header, rows and removals are
        // committed together.
        transaction.commit();
        return taken;
    }

} // namespace

Taken take(QSqlDatabase &db, const QString &branch, const QDate &today, const QString &operatorCode,
           int retentionMonths, const std::function<bool(ProjectFigures &)> &adjust)
{
    // Each conflict means another analysis of the branch was just recorded:
    // a few takers at once each get the next number, the rest an error.
    constexpr int attempts = 4;
    // The loop ends only by a return or a throw: the fourth conflict, or any other failure at
    // once, goes to the caller. Each round is a new transaction that reads the projects again and
    // calls adjust on the fresh figures, so adjust must not rely on being called once per project.
    for (int attempt = 1;; ++attempt) {
        try {
            return takeOnce(db, branch, today, operatorCode, retentionMonths, adjust);
        } catch (const Rdm::DbFailure &f) {
            if (attempt == attempts || !SqlValues::updateConflict(db, f.detail))
                throw;
        }
    }
}

// An operator counts as a manager when responsible for at least one project of the branch,
// whatever the project's situation; a closed one is enough.
bool managesBranch(QSqlDatabase &db, const QString &operatorCode, const QString &branch)
{
    CallContext ctx { operatorCode, branch, db };
    QSqlQuery &q = Rdm::run(ctx,
                            QStringLiteral("SELECT 1 FROM PROJETO WHERE CDFILIAL = ? AND"
                                           " CDOPERESPRJ = ? LIMIT 1"),
                            { branch, operatorCode },
                            QStringLiteral("Não foi possível conferir o gerente da filial."));
    const bool found = q.next();
    // A statement left open would keep SQLite's read lock under the write.
    q.finish();
    return found;
}

} // namespace Analyses

namespace Analyses {

namespace {

    // Refusals and database failures as the command line's errors.
    template<typename Work> auto forTheLog(Work work)
    {
        // A refusal keeps its text alone, while a database failure gets the driver's detail
        // appended after a space. Other exceptions pass unchanged. The deduced return type lets
        // work return a value or nothing, as the two callers need.
        try {
            return work();
        } catch (const Rdm::Refusal &r) {
            throw std::runtime_error(r.text.toStdString());
        } catch (const Rdm::DbFailure &f) {
            throw std::runtime_error((f.text + u' ' + f.detail).toStdString());
        }
    }

} // namespace

namespace {

    void demoMonths(QSqlDatabase &db, const QString &branch, const QDate &today)
    {
        // Oldest month first, so that the analysis numbers rise with their dates.
        for (int monthsAgo = 12; monthsAgo >= 1; --monthsAgo) {
            const QDate day = today.addMonths(-monthsAgo);
            // A third of the projects spent less in the past than now (they got
            // worse), a third more (better), the rest as now.
            const auto adjust = [day, monthsAgo](ProjectFigures &p) {
                // A project opened after that day did not exist yet and is left out; one without
                // an opening date is kept in every month.
                if (p.opened.isValid() && p.opened > day)
                    return false;
                // The seed is fixed, so a project falls into the same third in all twelve months
                // and its past costs follow one steady trend.
                const int trend = int(qHash(p.project, 8080) % 3);
                if (trend == 2 || !p.actualCost)
                    return true;
                // For a present cost of 1000, trend 0 gives 520 twelve months ago (factor 0.52)
                // and 960 one month ago; trend 1 gives 1600 and 1050. The first factor would reach
                // zero at 25 months, well beyond the loop's twelve.
                const double factor = trend == 0 ? 1.0 - 0.04 * monthsAgo : 1.0 + 0.05 * monthsAgo;
                p.actualCost = Derived::round2(*p.actualCost * factor);
                p.costRatio = Derived::percentOf(p.actualCost, p.plannedCost);
                // The earned value goes in as already computed, and only the figures that depend
                // on the actual cost are taken over. The planned value and the schedule index do
                // not use that cost and stay as they were.
                const EarnedValue::Figures f = EarnedValue::compute(
                    { p.plannedCost, p.actualCost, p.ev, p.plannedStart, p.plannedEnd, p.finished,
                      !Derived::projectOpen(p.situation) },
                    day);
                p.cpi = f.cpi;
                p.eac = f.eac;
                p.vac = f.vac;
                return true;
            };
            // Retention 0 removes nothing, so each pass leaves the earlier months in place.
            take(db, branch, day, QString(), 0, adjust);
        }
    }

} // namespace

Taken takeFromCommandLine(const DbSettings &settings, const QString &branch, int retentionMonths)
{
    const QString name = QStringLiteral("mqa-analysis-command");
    Taken taken;
    {
        // The handle lives in an inner block: Qt requires that no QSqlDatabase copy or open query
        // remains when removeDatabase() is called. The cached statements are cleared before
        // close(), while their connection is still open.
        QSqlDatabase db = openDatabase(settings, name);
        taken = forTheLog(
            [&] { return take(db, branch, QDate::currentDate(), QString(), retentionMonths); });
        StatementCache::clear(db);
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return taken;
}

void demoHistory(QSqlDatabase &db, const QString &branch, const QDate &today)
{
    forTheLog([&] { demoMonths(db, branch, today); });
    // The connection belongs to the caller and stays open; only its cached statements are cleared.
    StatementCache::clear(db);
}

} // namespace Analyses
