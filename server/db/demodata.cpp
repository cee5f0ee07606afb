/*
 * Fills an empty database with drawn demo data: lookups, operators and clients first, then
 * projects with their requests, baselines, tasks, activities and notes. generate() checks the
 * preconditions and owns the transactions, fill() sets the order of the steps, and the add
 * functions draw one project at a time and derive its child rows from it. Rows go through
 * BatchInsert, which picks the write path for the driver and load mode and, on the prepared path,
 * writes parent rows before child rows. A single seeded Random is passed through the whole run, so
 * adding, removing or moving one draw changes everything drawn after it.
 */
#include "demodata.h"

#include "bulkload.h"
#include "operators.h"
#include "sqlvalues.h"

#include <filtercodes.h>

#include <QDate>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <QVariant>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

namespace DemoData {

namespace {

    // The text travels as UTF-8 inside the exception; generate() decodes what() the same way when
    // it joins two messages, so accented names survive.
    [[noreturn]] void fail(const QString &text)
    {
        throw std::runtime_error(text.toUtf8().toStdString());
    }

    // SplitMix64: the same sequence on every platform and standard library.
    class Random
    {
    public:
        // Unsigned arithmetic wraps modulo 2^64, so seed 0 works like any other and a large seed
        // cannot overflow into undefined behaviour.
        explicit Random(quint64 seed)
            : m_state(seed * 0x9E3779B97F4A7C15ull + 0x2545F4914F6CDD1Dull)
        { }
        // The state moves by a fixed odd step, so it passes through all 2^64 values before
        // repeating; the shifts and multiplications then mix it into the result. The constants
        // belong together: changing one changes all demo data.
        quint64 next()
        {
            quint64 z = (m_state += 0x9E3779B97F4A7C15ull);
            z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
            z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
            return z ^ (z >> 31);
        }
        // Gives 0 to n - 1. For n of zero or less it returns 0 without drawing, so such a call
        // leaves the sequence where it was.
        int below(int n) { return n <= 0 ? 0 : int(next() % quint64(n)); }
        // Both ends are included: between(2, 4) is 2 + below(3), so 2, 3 or 4. With hi below lo
        // the result is lo.
        int between(int lo, int hi) { return lo + below(hi - lo + 1); }
        double real(double lo, double hi)
        {
            // The top 53 bits, as many as a double's mantissa holds, are divided by 2^53, which
            // gives a fraction from 0 up to but not including 1.
            return lo + (hi - lo) * double(next() >> 11) / 9007199254740992.0;
        }
        // Takes one draw whatever p is, so tuning a probability does not by itself shift the
        // sequence. 0 never hits and 1 always does, since the fraction stays below 1.
        bool chance(double p) { return real(0.0, 1.0) < p; }
        // Returns a reference into the array, so the array must outlive its use; the tables passed
        // here have static lifetime.
        template<typename T, size_t N> const T &pick(const std::array<T, N> &a)
        {
            return a[below(int(N))];
        }

    private:
        quint64 m_state;
    };

    // For plain ASCII names of tables and columns. Accented text needs fromUtf8, as the name
    // tables below use.
    QStringList latin1List(std::initializer_list<const char *> names)
    {
        QStringList list;
        for (const char *name : names)
            list << QString::fromLatin1(name);
        return list;
    }

    // A one-letter code column's value.
    QVariant code(char c)
    {
        return QString(QChar::fromLatin1(c));
    }
    // Separate from the char overload so that the situation and size constants are not narrowed to
    // char on the way. Both return a one-character string, so the column receives a letter and not
    // a number. Functions with a local variable called code reach these as DemoData::code.
    QVariant code(char16_t c)
    {
        return QString(QChar(c));
    }

    // The stored situation and client size codes are the ones the filter
    // sends.
    namespace Codigo = AnCritProj::Codigo;
    // Takes the first character at compile time. A filter code that grew to two letters would
    // still be stored as one, and the filter would no longer match it.
    constexpr char16_t sitAndamento = Codigo::SitAndamento[0];
    constexpr char16_t sitPlanejamento = Codigo::SitPlanejamento[0];
    constexpr char16_t sitConcluido = Codigo::SitConcluido[0];
    constexpr char16_t sitSuspenso = Codigo::SitSuspenso[0];
    constexpr char16_t sitCancelado = Codigo::SitCancelado[0];
    constexpr char16_t portePequeno = Codigo::Pequeno[0];
    constexpr char16_t porteMedio = Codigo::Medio[0];
    constexpr char16_t porteGrande = Codigo::Grande[0];

    // Multi-row INSERTs through prepared statements (far fewer round trips
    // than one statement a row), COPY chunks handed to a writer, on
    // SQLite's bulk path one bound INSERT a row, on Firebird blocks of
    // INSERTs (on its bulk path with the cells in their cheapest form). Foreign
    // keys are checked at once on the INSERT paths, so a batch first writes
    // what its parent tables still hold back.
    class BatchInsert
    {
    public:
        // db is kept by reference and the parents and writer as plain pointers, so they must
        // outlive the batch. The column list must not be empty, since its size is a divisor. A
        // statement binds at most 900 values and 100 rows: PROJETO's 17 columns give 900 / 17 = 52
        // rows with 884 values, while a table of 2 columns would give 450 and is held to 100.
        BatchInsert(QSqlDatabase &db, const QString &table,
                    std::initializer_list<const char *> columns,
                    std::initializer_list<BatchInsert *> parents = {},
                    BulkLoad::CopyWriter *writer = nullptr, sqlite3 *direct = nullptr,
                    bool bulk = false)
            : m_db(db)
            , m_writer(writer)
            , m_table(table)
            , m_columns(latin1List(columns))
            , m_parents(parents)
            , m_rowsPerStatement(std::max(1, std::min(100, 900 / int(columns.size()))))
        {
            // An SQLite handle takes precedence, then the Firebird driver. With neither, add()
            // uses the COPY writer if there is one and prepared statements otherwise. Firebird's
            // insert gets a callback to write out the parents, as it keeps its own buffer and does
            // not know them.
            if (direct)
                m_direct.emplace(direct, m_table, m_columns);
            else if (db.driverName() == u"QIBASE")
                m_firebird.emplace(db, m_table, m_columns, bulk, [this] {
                    for (BatchInsert *parent : m_parents)
                        parent->finish();
                });
        }
        // The Firebird callback captures this and child batches hold the address of their parents,
        // so a copied or moved batch would leave both pointing at the wrong object.
        BatchInsert(const BatchInsert &) = delete;
        BatchInsert &operator=(const BatchInsert &) = delete;
        // Cells are matched to columns by position alone, so a row must follow the order of the
        // constructor's column list. Depending on the path a row may stay buffered here until
        // finish().
        void add(const QVariantList &row)
        {
            // Checked in debug builds only. On the prepared path a row of the wrong length would
            // shift all cells after it, as the pending values form one flat list.
            Q_ASSERT(row.size() == m_columns.size());
            if (m_firebird) {
                m_firebird->add(row);
                return;
            }
            if (m_direct) {
                // Written at once: the parents' rows came first.
                m_direct->add(row);
                return;
            }
            if (m_writer) {
                for (int i = 0; i < row.size(); ++i) {
                    // COPY's text format: a tab between cells, a newline after each row.
                    if (i > 0)
                        m_copyRows += '\t';
                    BulkLoad::appendCell(m_copyRows, row.at(i));
                }
                m_copyRows += '\n';
                if (m_copyRows.size() >= copyChunk)
                    finish();
                return;
            }
            // Appending a list to a QVariantList adds its elements one by one, so the size counts
            // cells. For PROJETO the batch is full at 52 * 17 = 884.
            m_pending.append(row);
            if (m_pending.size() == m_rowsPerStatement * m_columns.size())
                finish();
        }
        // Writes what is still buffered. It must be called after the last add(), because no
        // destructor does it and the remaining rows would be lost. Calling it again with nothing
        // pending does no harm.
        void finish()
        {
            if (m_firebird) {
                m_firebird->finish();
                return;
            }
            // Also the way out for SQLite's direct path, which fills neither buffer. The parents
            // are not touched in this case, so finishing an empty child does not write rows its
            // parent still holds.
            if (m_pending.isEmpty() && m_copyRows.isEmpty())
                return;
            if (m_writer) {
                // exchange hands the chunk over and leaves an empty buffer behind. The new reserve
                // is 4.5 MiB: a chunk leaves with the first row that takes it to 4 MiB, so the
                // extra eighth spares the buffer a reallocation at the end.
                m_writer->push(m_table, m_columns, std::exchange(m_copyRows, {}));
                m_copyRows.reserve(copyChunk + copyChunk / 8);
                return;
            }
            // Recursive through the parents' own finish(): a full note batch first asks
            // activities, which ask tasks, which ask projects. Without this a child row could
            // reach the database before the row its foreign key names.
            for (BatchInsert *parent : m_parents)
                parent->finish();
            // The last batch is usually shorter and needs a statement with fewer placeholders.
            QSqlQuery &q = statement(int(m_pending.size() / m_columns.size()));
            for (int i = 0; i < m_pending.size(); ++i)
                q.bindValue(i, m_pending.at(i));
            // On failure the pending rows stay in the list; the exception ends the load and
            // generate() rolls back.
            if (!q.exec())
                fail(QStringLiteral("demo insert into %1 failed: %2")
                         .arg(m_table, q.lastError().text()));
            m_pending.clear();
        }

    private:
        static constexpr qsizetype copyChunk = 4 << 20;

        // One prepared statement per row count, kept for reuse, so a long load mostly runs the
        // full-size one. Two columns and three rows give VALUES (?,?),(?,?),(?,?).
        QSqlQuery &statement(int rows)
        {
            auto &slot = m_statements[rows];
            if (!slot) {
                const QString one
                    = u'(' + QStringList(m_columns.size(), QStringLiteral("?")).join(u',') + u')';
                const QString sql
                    = QStringLiteral("INSERT INTO %1 (%2) VALUES %3")
                          .arg(m_table, m_columns.join(u','), QStringList(rows, one).join(u','));
                slot = std::make_unique<QSqlQuery>(m_db);
                SqlValues::prepare(*slot, sql);
            }
            return *slot;
        }

        QSqlDatabase &m_db;
        BulkLoad::CopyWriter *m_writer;
        QString m_table;
        QStringList m_columns;
        std::optional<BulkLoad::SqliteInsert> m_direct;
        std::optional<BulkLoad::FirebirdInsert> m_firebird;
        std::vector<BatchInsert *> m_parents;
        int m_rowsPerStatement;
        std::map<int, std::unique_ptr<QSqlQuery>> m_statements;
        // Cells of the waiting rows, end to end in column order; used by the prepared path.
        QVariantList m_pending;
        // Text of the waiting rows; used by the COPY path.
        QByteArray m_copyRows;
    };

    // The position in this array is the branch number used throughout: project p goes to branch p
    // % branchCount, and the showcase to position 0.
    const std::array<std::pair<const char *, const char *>, branchCount> branches { {
        { "0001", "São Paulo - Matriz" },
        { "0002", "Rio de Janeiro" },
        { "0003", "Belo Horizonte" },
        { "0004", "Porto Alegre" },
        { "0005", "Curitiba" },
        { "0006", "Recife" },
        { "0007", "Salvador" },
        { "0008", "Brasília" },
    } };

    // Group codes fill their 10 characters: the screen's header check pads a
    // typed code with zeros on the left before looking it up.
    const std::array<std::pair<const char *, const char *>, 8> groups { {
        { "0000000001", "Sistema de Gestão Empresarial" },
        { "0000000002", "Portais e Comércio Eletrônico" },
        { "0000000003", "Inteligência de Negócios" },
        { "0000000004", "Infraestrutura e Redes" },
        { "0000000005", "Aplicativos Móveis" },
        { "0000000006", "Obrigações Fiscais" },
        { "0000000007", "Recursos Humanos e Folha" },
        { "0000000008", "Logística e Distribuição" },
    } };

    // This and the tables below hold UTF-8 bytes, hence the fromUtf8 at each use. Their lengths
    // take part in the draws, so adding or removing an entry changes the generated data even for
    // the same seed.
    const std::array<const char *, 40> firstNames {
        "Ana",     "João",    "Maria",   "José",    "Francisco", "Antônio",  "Carlos",   "Paulo",
        "Pedro",   "Lucas",   "Luiz",    "Marcos",  "Gabriel",   "Rafael",   "Daniel",   "Marcelo",
        "Bruno",   "Eduardo", "Felipe",  "Rodrigo", "Juliana",   "Fernanda", "Patrícia", "Aline",
        "Camila",  "Amanda",  "Bruna",   "Letícia", "Mariana",   "Beatriz",  "Larissa",  "Vanessa",
        "Adriana", "Simone",  "Luciana", "Cláudia", "Renata",    "Débora",   "Thiago",   "Conceição"
    };
    const std::array<const char *, 30> surnames {
        "Silva",   "Santos",   "Oliveira", "Souza",   "Rodrigues",  "Ferreira",
        "Alves",   "Pereira",  "Lima",     "Gomes",   "Costa",      "Ribeiro",
        "Martins", "Carvalho", "Almeida",  "Lopes",   "Soares",     "Fernandes",
        "Vieira",  "Barbosa",  "Rocha",    "Dias",    "Nascimento", "Andrade",
        "Moreira", "Nunes",    "Marques",  "Machado", "Mendes",     "Freitas"
    };
    const std::array<const char *, 16> companySectors {
        "Metalúrgica",   "Transportes",   "Agropecuária", "Farmácias",
        "Construtora",   "Supermercados", "Laticínios",   "Indústria Têxtil",
        "Distribuidora", "Cooperativa",   "Hospital",     "Calçados",
        "Móveis",        "Auto Peças",    "Editora",      "Cerâmica"
    };
    const std::array<const char *, 20> companyNames {
        "Horizonte",      "Boa Vista",  "Santa Clara",    "Bom Jesus", "Três Irmãos",
        "Vale Verde",     "São Jorge",  "Estrela do Sul", "Paraná",    "Ipiranga",
        "Nova Esperança", "Serra Azul", "Bandeirantes",   "Aliança",   "Primavera",
        "Itaú do Norte",  "Cristal",    "Progresso",      "Guanabara", "Pioneira"
    };
    // Combined with subjects into project names, 12 * 16 = 192 pairs. Names therefore repeat in
    // larger loads, and only the project code tells such projects apart.
    const std::array<const char *, 12> actions { "Implantação",  "Migração",        "Integração",
                                                 "Evolução",     "Reestruturação",  "Automação",
                                                 "Modernização", "Desenvolvimento", "Adequação",
                                                 "Otimização",   "Expansão",        "Revisão" };
    const std::array<const char *, 16> subjects { "do módulo fiscal",
                                                  "do portal de vendas",
                                                  "com bancos",
                                                  "do aplicativo de campo",
                                                  "da folha de pagamento",
                                                  "do controle de estoque",
                                                  "do faturamento",
                                                  "dos relatórios gerenciais",
                                                  "da rede das lojas",
                                                  "do atendimento ao cliente",
                                                  "da gestão de contratos",
                                                  "do sistema de frota",
                                                  "da contabilidade",
                                                  "do comércio eletrônico",
                                                  "da nota fiscal eletrônica",
                                                  "do centro de distribuição" };
    const std::array<const char *, 14> requests {
        "Ajuste no cálculo de impostos",      "Novo relatório de vendas por região",
        "Correção na emissão de boletos",     "Cadastro de fornecedores em lote",
        "Integração com a transportadora",    "Tela de aprovação de pedidos",
        "Exportação para planilha",           "Ajuste de permissões",
        "Melhoria no desempenho da consulta", "Painel de indicadores",
        "Conciliação bancária automática",    "Importação de notas de entrada",
        "Alteração no layout da etiqueta",    "Treinamento dos usuários-chave"
    };
    // The draws for tasks and activities use a literal 8, so a longer table would leave its new
    // entries unused and a shorter one would be read past its end.
    const std::array<std::pair<const char *, const char *>, 8> qualifications { {
        { "Q001", "Análise de requisitos" },
        { "Q002", "Desenvolvimento" },
        { "Q003", "Testes integrados" },
        { "Q004", "Homologação com usuário" },
        { "Q005", "Implantação" },
        { "Q006", "Treinamento" },
        { "Q007", "Documentação" },
        { "Q008", "Reunião de acompanhamento" },
    } };
    const std::array<const char *, 8> justifications {
        "Cliente solicitou inclusão de novos campos no cadastro.",
        "Ambiente de homologação indisponível por três dias.",
        "Mudança na legislação exigiu revisão das regras de cálculo.",
        "Equipe remanejada para atendimento de urgência em outro projeto.",
        "Atraso na entrega dos arquivos de carga pelo cliente.",
        "Escopo da integração ampliado após reunião com a diretoria.",
        "Falha no servidor do cliente durante a implantação.",
        "Aguardando aprovação do orçamento complementar."
    };
    // Drawn independently of the justifications, so a note need not answer the text of its
    // activity.
    const std::array<const char *, 8> solutions {
        "Replanejadas as atividades seguintes sem impacto na data final.",
        "Alocado mais um analista na equipe por duas semanas.",
        "Combinado com o cliente novo prazo para a entrega dos arquivos.",
        "Criado ambiente provisório de testes na nuvem.",
        "Escopo adicional tratado em solicitação separada.",
        "Horas extras aprovadas pelo gerente da filial.",
        "Contingência acionada e servidor substituído.",
        "Reunião semanal com o patrocinador para acompanhar o orçamento."
    };

    // Six in ten people get a second surname, which may equal the first. The longest combination
    // of the present tables has 31 characters, so the cut at 40 only matters if longer names are
    // added.
    QString personName(Random &r)
    {
        QString name
            = QString::fromUtf8(r.pick(firstNames)) + u' ' + QString::fromUtf8(r.pick(surnames));
        if (r.chance(0.6))
            name += u' ' + QString::fromUtf8(r.pick(surnames));
        return name.left(40);
    }

    // The text is escaped before it goes into the markup. The three-argument arg() replaces its
    // markers in one pass, so a percent sign in the text is not taken for a marker.
    QByteArray richText(const char *text, bool bold)
    {
        const QString body = QString::fromUtf8(text).toHtmlEscaped();
        return QStringLiteral("<html><body><p>%1%2%3</p></body></html>")
            .arg(bold ? QStringLiteral("<b>") : QString(), body,
                 bold ? QStringLiteral("</b>") : QString())
            .toUtf8();
    }

    // An invalid date becomes a null string. This is how a project without a conclusion or a
    // request without a closing gets an empty column.
    QVariant dateValue(const QDate &d)
    {
        if (!d.isValid())
            return QVariant(QMetaType(QMetaType::QString));
        // Midnight in the SQL text, without QDateTime's local-time
        // conversion (a time-zone file lookup per value).
        return QString::asprintf("%04d-%02d-%02d 00:00:00", d.year(), d.month(), d.day());
    }

    // A null that still carries its type, so the binding code sees the same kind of cell as in the
    // rows that have a value.
    QVariant nullText()
    {
        return QVariant(QMetaType(QMetaType::QString));
    }

    QVariant nullFloat()
    {
        return QVariant(QMetaType(QMetaType::Double));
    }

    // Halves go away from zero: 2.125 becomes 212.5, then 213, then 2.13.
    double round2(double v)
    {
        return std::round(v * 100.0) / 100.0;
    }

    // Operator codes of one branch, active ones only. Neither list may be empty: projects draw
    // from managers, requests from analysts, and the showcase takes the first manager.
    struct Staff
    {
        std::vector<QString> managers;
        std::vector<QString> analysts;
    };

    void begin(QSqlDatabase &db)
    {
        if (!db.transaction())
            fail(
                QStringLiteral("cannot start the demo transaction: %1").arg(db.lastError().text()));
    }

    void commit(QSqlDatabase &db)
    {
        if (!db.commit())
            fail(QStringLiteral("cannot commit the demo data: %1").arg(db.lastError().text()));
    }

    // Passes no writer or direct handle, so lookups do not use the COPY or direct SQLite path,
    // even in a bulk load.
    template<size_t N>
    void insertPairs(QSqlDatabase &db, const QString &table,
                     std::initializer_list<const char *> columns,
                     const std::array<std::pair<const char *, const char *>, N> &rows)
    {
        BatchInsert ins(db, table, columns);
        for (const auto &[code, name] : rows)
            ins.add({ QString::fromUtf8(code), QString::fromUtf8(name) });
        ins.finish();
    }

    // Must run before the other fills, whose rows carry these branch, group and qualification
    // codes.
    void fillLookups(QSqlDatabase &db)
    {
        insertPairs(db, QStringLiteral("FILIAL"), { "CDFILIAL", "NMFILIAL" }, branches);
        insertPairs(db, QStringLiteral("GRUPOPROJETO"), { "CDGRUPOPROJ", "NMGRUPOPROJ" }, groups);
        insertPairs(db, QStringLiteral("QUALIFPROC"), { "CDQUALIFPROC", "NMQUALIFPROC" },
                    qualifications);
    }

    // No range check: b must be from 0 to branchCount - 1.
    QString branchCode(int b)
    {
        return QString::fromUtf8(branches[size_t(b)].first);
    }

    // Every branch's managers and analysts (all active, with the demo
    // password) and one inactive operator.
    std::array<Staff, branchCount> fillStaff(QSqlDatabase &db, QSqlDatabase &auth, Random &r,
                                             int managersPerBranch, const QString &hash)
    {
        std::array<Staff, branchCount> staff;
        BatchInsert ops(db, QStringLiteral("OPERADOR"),
                        { "CDOPERADOR", "NMOPERADOR", "IDOPERATIVO", "CDFILIAL" });
        // Goes through the auth connection, which may be a different database from the one ops
        // writes to.
        BatchInsert pwd(auth, QStringLiteral("SENHAOPERADOR"), { "CDOPERADOR", "DSHASH" });
        for (int b = 0; b < branchCount; ++b) {
            const QString branch = branchCode(b);
            // Both batches hold 100 rows and the operator is added first, so on the prepared path
            // an operator is written before its hash.
            auto addOperator = [&](const QString &code, bool active) {
                ops.add({ code, personName(r), DemoData::code(active ? 'A' : 'I'), branch });
                pwd.add({ code, hash });
            };
            // Codes look like GER0001-001. The width of 3 is a minimum, so a number above 999,
            // which analysts can reach, takes four digits.
            for (int i = 1; i <= managersPerBranch; ++i) {
                const QString code
                    = QStringLiteral("GER%1-%2").arg(branch).arg(i, 3, 10, QChar(u'0'));
                staff[size_t(b)].managers.push_back(code);
                addOperator(code, true);
            }
            // Two analysts for each manager. With the minimum of 3 managers a branch has 3 + 6 + 1
            // = 10 operators, the last being the inactive one.
            for (int i = 1; i <= managersPerBranch * 2; ++i) {
                const QString code
                    = QStringLiteral("ANA%1-%2").arg(branch).arg(i, 3, 10, QChar(u'0'));
                staff[size_t(b)].analysts.push_back(code);
                addOperator(code, true);
            }
            // Left out of staff on purpose of the draws: no project or request is ever given to an
            // inactive operator.
            addOperator(QStringLiteral("INA%1-001").arg(branch), false);
        }
        ops.finish();
        pwd.finish();
        return staff;
    }

    // The first three clients have one size each; the rest are drawn.
    std::vector<QString> fillClients(QSqlDatabase &db, Random &r, int clients)
    {
        // Kept in creation order. addProject() relies on it: the first three codes are the small,
        // the medium and the large client.
        std::vector<QString> codes;
        BatchInsert ins(db, QStringLiteral("CLIENTE"),
                        { "CDCLIENTE", "NMFANTCLIE", "IDPORTECLIE" });
        static const char16_t sizes[] = { portePequeno, porteMedio, porteGrande };
        for (int i = 1; i <= clients; ++i) {
            const QString code = QStringLiteral("CLI%1").arg(i, 6, 10, QChar(u'0'));
            codes.push_back(code);
            // Drawn for the first three clients too, although their size is fixed. Of the ten
            // values 0 to 4 mean small, 5 to 7 medium, 8 and 9 large.
            const int roll = r.below(10);
            const char16_t size = i <= 3 ? sizes[i - 1]
                : roll < 5               ? portePequeno
                : roll < 8               ? porteMedio
                                         : porteGrande;
            const QString name = QString::fromUtf8(r.pick(companySectors)) + u' '
                + QString::fromUtf8(r.pick(companyNames));
            ins.add({ code, name.left(50), DemoData::code(size) });
        }
        ins.finish();
        return codes;
    }

    // The project tables, each batch writing its parents first.
    struct ProjectTables
    {
        // Parents stand before children. The key handling in generate() and fill() receives this
        // list, so a table added to the batches below belongs here too.
        static QStringList names()
        {
            return latin1List(
                { "PROJETO", "SOLICITACAO", "BASELINEPR", "TAREFA", "PLATIVTARE", "SOLUMONIPROJ" });
        }
        // The column lists fix the cell order of the add() calls in the functions below; change
        // both together. The four last arguments are the same for all six batches, so they share
        // one write path.
        ProjectTables(QSqlDatabase &db, BulkLoad::CopyWriter *writer, sqlite3 *direct, bool bulk)
            : prj(db, QStringLiteral("PROJETO"),
                  { "CDFILIAL", "CDPROJETO", "NMPROJETO", "IDSITPROJETO", "IDTPPROJETO",
                    "CDGRUPOPROJ", "CDCLIENTE", "CDOPERESPRJ", "DTABERPROJ", "DTINIPLANPRJ",
                    "DTFIMPLANPRJ", "DTCONCPROJ", "QTESFPREVPRJ", "QTESFREALPRJ", "VRCUSTOPLANPRJ",
                    "VRCUSTOREALPRJ", "VRPERCONCPRJ" },
                  {}, writer, direct, bulk)
            , sol(db, QStringLiteral("SOLICITACAO"),
                  { "CDFILIAL", "CDPROJETO", "NRSOLICITACAO", "DSSOLICITACAO", "IDTPSOLICITACAO",
                    "CDOPERESPSOL", "VRPERCONCSOL", "QTESFPREVSOL", "QTESFREALSOL",
                    "VRCUSTOPLANSOL", "VRCUSTOREALSOL", "DTINIPLANSOL", "DTFINITCRPRJ",
                    "DTENCESOLI" },
                  { &prj }, writer, direct, bulk)
            , bas(db, QStringLiteral("BASELINEPR"),
                  { "CDFILIAL", "CDPROJETO", "NRBASELINEPR", "VRQUALIDADE", "VRVARESCOPO",
                    "QTSOLENTR", "IDSTATUS" },
                  { &prj }, writer, direct, bulk)
            , tar(db, QStringLiteral("TAREFA"), { "CDFILIAL", "NRTAREFA", "CDPROJETO", "NMTAREFA" },
                  { &prj }, writer, direct, bulk)
            , atv(db, QStringLiteral("PLATIVTARE"),
                  { "CDFILIAL", "NRTAREFA", "NRPLATIVTARE", "CDQUALIFPROC", "DTACOMPANHA",
                    "QTTEMPO", "NRBASELINEPR", "TXREATIVTARE" },
                  { &tar }, writer, direct, bulk)
            , note(db, QStringLiteral("SOLUMONIPROJ"),
                   { "CDFILIAL", "NRTAREFA", "NRPLATIVTARE", "DSSOLUCMONIPROJ", "CDOPERULTALT",
                     "DTULTALT" },
                   { &atv }, writer, direct, bulk)
        { }
        // Parents first, so that on each path the remaining rows of a table go out before those
        // that refer to them.
        void finish()
        {
            for (BatchInsert *batch : { &prj, &sol, &bas, &tar, &atv, &note })
                batch->finish();
        }

        // Members are built in this order, whatever the initializer list says, so each parent
        // exists before a batch that takes its address.
        BatchInsert prj, sol, bas, tar, atv, note;
    };

    // One drawn project: what its requests, baselines and tasks derive from.
    struct Project
    {
        QString branch, code, name, manager;
        char16_t situation = sitAndamento;
        int type = 1;
        QDate start;
        // In days, from 20 to 360. The requests rely on the lower bound to stay within the plan.
        int duration = 0;
        // In percent, 0 to 100; a concluded project has exactly 100.
        double completion = 0;
        // Cost per unit of effort, shared by the project and its requests so that their planned
        // costs agree.
        double rate = 0;
    };

    // The first projects cover every situation and type; the rest are drawn.
    char16_t drawSituation(Random &r, int p)
    {
        static const char16_t situations[]
            = { sitAndamento, sitPlanejamento, sitConcluido, sitSuspenso, sitCancelado };
        // Rolled before the test on p, so the first five projects use up a draw as well. For the
        // others the shares are 40, 20, 25, 8 and 7 percent in the order tested.
        const int sitRoll = r.below(100);
        return p < 5       ? situations[p]
            : sitRoll < 40 ? sitAndamento
            : sitRoll < 60 ? sitPlanejamento
            : sitRoll < 85 ? sitConcluido
            : sitRoll < 93 ? sitSuspenso
                           : sitCancelado;
    }

    // The share done by situation; a concluded project also gets its end,
    // from well ahead of plan to well behind it.
    double drawCompletion(Random &r, char16_t situation, const QDate &plannedEnd, int duration,
                          QDate *done)
    {
        switch (situation) {
        // The deviation is a share of the planned duration: for 100 days the end lies between 30
        // days before the plan and 60 days after it. The other cases leave *done as it was,
        // invalid, which is stored as null.
        case sitConcluido:
            *done = plannedEnd.addDays(qint64(std::lround(duration * r.real(-0.3, 0.6))));
            return 100;
        case sitAndamento:
            return std::round(r.real(5, 95));
        case sitPlanejamento:
            return std::round(r.real(0, 10));
        case sitSuspenso:
            return std::round(r.real(10, 80));
        // Reached by cancelled projects.
        default:
            return std::round(r.real(0, 60));
        }
    }

    // The first branch's showcase, drawn after the others: this many projects
    // in progress and as many in planning, of the evolutive type, for the
    // first (small) client and the branch's first manager, with requests and
    // notes. That manager is then the one with the most projects, the demo
    // operator, and the filter's defaults find a good dozen of each situation
    // on his first confirmation.
    constexpr int showcasePerSituation = 13;

    // p is the running number over all branches and also decides the fixed cases: below 5 for
    // situation and type, below 3 for the client, 0 for the manager. The returned Project holds
    // what the child rows need, so they agree with the stored row.
    Project addProject(BatchInsert &prj, Random &r, int p, const QString &branch, const Staff &team,
                       const std::vector<QString> &clientCodes, bool showcase)
    {
        Project pr;
        pr.branch = branch;
        pr.code = QStringLiteral("PR%1").arg(p + 1, 8, 10, QChar(u'0'));
        pr.situation = drawSituation(r, p);
        pr.type = p < 5 ? p + 1 : r.between(1, 5);
        pr.manager = p == 0 ? team.managers.front()
                            : team.managers[size_t(r.below(int(team.managers.size())))];
        QString client = clientCodes[size_t(p < 3 ? p : r.below(int(clientCodes.size())))];
        // Overrides what was drawn above instead of skipping the draws. The showcase covers 26
        // consecutive values of p, so odd and even give 13 projects of each situation whatever
        // number it starts at.
        if (showcase) {
            pr.situation = p % 2 ? sitAndamento : sitPlanejamento;
            pr.type = 2;
            pr.manager = team.managers.front();
            client = clientCodes.front();
        }
        // One project in ten has no group, so screens and queries meet the null as well.
        const QVariant group = r.chance(0.1)
            ? nullText()
            : QVariant(QString::fromUtf8(groups[size_t(r.below(int(groups.size())))].first));
        pr.name = QString::fromUtf8(r.pick(actions)) + u' ' + QString::fromUtf8(r.pick(subjects));
        if (r.chance(0.3))
            pr.name += QStringLiteral(" - Fase %1").arg(r.between(2, 4));

        // A fixed base, not today's date: the same seed gives the same dates whenever it is run.
        static const QDate firstOpening(2023, 1, 2);
        const QDate opening = firstOpening.addDays(r.below(1400));
        pr.start = opening.addDays(r.between(0, 30));
        pr.duration = r.between(20, 360);
        const QDate plannedEnd = pr.start.addDays(pr.duration);
        QDate done;
        pr.completion = drawCompletion(r, pr.situation, plannedEnd, pr.duration, &done);
        pr.rate = r.between(80, 250);
        // Doubling, rounding and halving gives steps of 0.5: 135.3 becomes 270.6, then 271, then
        // 135.5.
        const double plannedEffort = std::round(pr.duration * r.real(4, 16) * 2) / 2;
        // Scaled by the share done: 200 planned, a factor of 1.2 and 50 percent done give 120. A
        // project at 0 percent gets 0.
        const double actualEffort
            = std::round(plannedEffort * r.real(0.5, 1.6) * pr.completion / 100 * 2) / 2;
        // Three in a hundred projects get a planned cost of zero, not null, so a ratio to the
        // planned cost must be ready for a zero divisor.
        const bool noPlannedCost = r.chance(0.03);
        const QVariant plannedCost
            = noPlannedCost ? QVariant(0.0) : QVariant(round2(plannedEffort * pr.rate));
        const double actualCost = round2(actualEffort * pr.rate * r.real(0.9, 1.2));
        // The language evaluates a braced list from left to right, so the draw inside it has a
        // fixed place in the sequence. That draw happens only for projects in planning, half of
        // which get a null actual effort.
        prj.add({ branch, pr.code, pr.name.left(100), code(pr.situation), QString::number(pr.type),
                  group, client, pr.manager, dateValue(opening), dateValue(pr.start),
                  dateValue(plannedEnd), dateValue(done), plannedEffort,
                  pr.situation == sitPlanejamento && r.chance(0.5) ? nullFloat()
                                                                   : QVariant(actualEffort),
                  plannedCost, actualCost, pr.completion });
        return pr;
    }

    void addRequests(BatchInsert &sol, Random &r, const Project &pr, const Staff &team,
                     bool showcase)
    {
        // 0 to 3 requests; a showcase project has at least 2.
        const int requestCount = r.between(showcase ? 2 : 0, 3);
        for (int s = 1; s <= requestCount; ++s) {
            // A request starts in the first half and lasts at most half the duration, so its
            // planned end stays inside the project's plan. With 20 days it starts on day 0 to 9
            // and lasts 5 to 10, ending by day 19.
            const QDate reqStart = pr.start.addDays(r.below(std::max(1, pr.duration / 2)));
            const QDate reqEnd = reqStart.addDays(r.between(5, std::max(6, pr.duration / 2)));
            // A finished project has no open requests. In the others a request can still reach 100
            // through rounding, and is then closed too.
            const double reqDone = pr.completion >= 100 ? 100 : std::round(r.real(0, 100));
            // The closing deviates by a share of the request's own length: a request of 10 days
            // closes between 2 days early and 5 days late. Below 100 percent the date stays
            // invalid and is stored as null.
            const QDate closed = reqDone >= 100
                ? reqEnd.addDays(qint64(std::lround((reqEnd.toJulianDay() - reqStart.toJulianDay())
                                                    * r.real(-0.2, 0.5))))
                : QDate();
            const double reqEffort = std::round(r.real(4, 120) * 2) / 2;
            const double reqActual
                = std::round(reqEffort * r.real(0.4, 1.7) * reqDone / 100 * 2) / 2;
            // Request numbers restart at 001 for each project, so they identify a request only
            // together with branch and project. Half of the requests take the project's type, the
            // rest draw one, which may be the same.
            sol.add({ pr.branch, pr.code, QStringLiteral("%1").arg(s, 3, 10, QChar(u'0')),
                      QString::fromUtf8(r.pick(requests)),
                      QString::number(r.chance(0.5) ? pr.type : r.between(1, 5)),
                      team.analysts[size_t(r.below(int(team.analysts.size())))], reqDone, reqEffort,
                      reqActual, round2(reqEffort * pr.rate),
                      round2(reqActual * pr.rate * r.real(0.9, 1.2)), dateValue(reqStart),
                      dateValue(reqEnd), dateValue(closed) });
        }
    }

    // Returns how many baselines the project got.
    int addBaselines(BatchInsert &bas, Random &r, const Project &pr)
    {
        // At least one, since activities draw a number from 1 to this count and must find that
        // baseline. The last one always gets 'U', an earlier one in three cases out of ten.
        const int baselines = r.between(1, 3);
        for (int n = 1; n <= baselines; ++n)
            bas.add({ pr.branch, pr.code, QStringLiteral("%1").arg(n, 3, 10, QChar(u'0')),
                      std::round(r.real(60, 100) * 10) / 10, std::round(r.real(-10, 25) * 10) / 10,
                      double(r.between(0, 40)),
                      DemoData::code(n == baselines || r.chance(0.3) ? 'U' : 'N') });
        return baselines;
    }

    // One activity of a task, with its justification and, now and then, the
    // manager's solution note.
    // shown: the first activity gets a note, the second none, both justified.
    void addActivity(ProjectTables &t, Random &r, const Project &pr, const QString &task, int a,
                     int baselines, bool shown)
    {
        const QString activity = QStringLiteral("%1").arg(a, 5, 10, QChar(u'0'));
        // The draw stands before the showcase test, so it is made in either case and the short
        // circuit cannot skip it.
        const bool justified = r.chance(0.5) || (shown && a <= 2);
        // The null has the byte-array type that richText() returns, so the column sees one type in
        // all rows.
        const QVariant justification = justified
            ? QVariant(richText(r.pick(justifications), r.chance(0.3)))
            : QVariant(QMetaType(QMetaType::QByteArray));
        // The date may fall on any day from the start to the planned end, both included. The time
        // is in quarters, from 0.5 to 16, and is null for one activity in ten.
        t.atv.add({ pr.branch, task, activity,
                    QString::fromUtf8(qualifications[size_t(r.below(8))].first),
                    dateValue(pr.start.addDays(r.below(pr.duration + 1))),
                    r.chance(0.1) ? nullFloat() : QVariant(std::round(r.real(0.5, 16) * 4) / 4),
                    QStringLiteral("%1").arg(r.between(1, baselines), 3, 10, QChar(u'0')),
                    justification });
        // Justified activities get a note in 60 percent of cases, others in 15. For the first two
        // activities of a showcase task the draw is made but ignored; a third one follows it.
        const bool noted = r.chance(justified ? 0.6 : 0.15);
        if (shown && a <= 2 ? a == 1 : noted)
            t.note.add({ pr.branch, task, activity, richText(r.pick(solutions), false), pr.manager,
                         dateValue(pr.start.addDays(r.below(pr.duration + 1))) });
    }

    // taskNumber runs on across all projects and branches and is raised before use, so the first
    // task is T000000001 and no number returns within a load.
    void addTasks(ProjectTables &t, Random &r, const Project &pr, int baselines, qint64 *taskNumber,
                  bool showcase)
    {
        // Projects in planning have at most one task and may have none; the showcase lifts that to
        // one, so that its notes have a task to hang on.
        const int drawn = pr.situation == sitPlanejamento ? r.between(0, 1) : r.between(1, 3);
        const int tasks = showcase ? std::max(1, drawn) : drawn;
        for (int i = 0; i < tasks; ++i) {
            const QString task = QStringLiteral("T%1").arg(++*taskNumber, 9, 10, QChar(u'0'));
            t.tar.add({ pr.branch, task, pr.code,
                        QString::fromUtf8(qualifications[size_t(r.below(8))].second)
                            + QStringLiteral(" - ") + pr.name.left(30) });
            // The first showcase task needs two activities, one with a note and one without; see
            // addActivity().
            const int activities = r.between(showcase && i == 0 ? 2 : 1, 3);
            for (int a = 1; a <= activities; ++a)
                addActivity(t, r, pr, task, a, baselines, showcase && i == 0);
        }
    }

    // The foreign-key checks of the INSERT path plan against the statistics:
    // left at "empty", PostgreSQL may check PROJETO through an index on the
    // branch alone and slow down with every row.
    void refreshStatistics(QSqlDatabase &db, ProjectTables &t, int p)
    {
        // Runs after the first 1000 projects and then at each multiple of 20000. Other databases
        // return at once.
        if (!SqlValues::isPostgres(db) || !(p == 1000 || (p > 0 && p % 20000 == 0)))
            return;
        // These three end the parent chains: writing their pending rows writes the parents' rows
        // too, so the statistics count them.
        for (BatchInsert *batch : { &t.sol, &t.bas, &t.note })
            batch->finish();
        SqlValues::exec(db,
                        QStringLiteral("ANALYZE PROJETO, SOLICITACAO, BASELINEPR, TAREFA, "
                                       "PLATIVTARE, SOLUMONIPROJ"));
    }

    // firebirdKeys: the keys Firebird's bulk path dropped before the
    // transaction began, added back at its end.
    void fill(QSqlDatabase &db, QSqlDatabase &auth, const InitOptions &options, Load load,
              BulkLoad::DeferredKeys *firebirdKeys)
    {
        // The only source of the draws. Staff, clients and projects take from it in that order, so
        // changing how many operators are made also changes the projects.
        Random r(options.seed);
        const int projects = options.projects;
        // Hashed once for the whole load, as all demo operators share one password.
        const QString hash = Operators::hashPassword(options.demoPassword);

        fillLookups(db);
        // Staff grows with the data so that no manager owns thousands of projects.
        const int managersPerBranch = std::clamp(projects / branchCount / 40, 3, 999);
        const std::array<Staff, branchCount> staff
            = fillStaff(db, auth, r, managersPerBranch, hash);
        // One client per 20 projects: 200 give 10, raised to 30; 20000 give 1000. The lower bound
        // also guarantees the three clients that the first projects name by position.
        const std::vector<QString> clientCodes
            = fillClients(db, r, std::clamp(projects / 20, 30, 50000));

        // The bulk path: COPY from a writer thread into tables without keys
        // (and so without foreign-key checks), the keys built at the end.
        // On SQLite: rows bound straight to its connection, into tables
        // without their indexes, in a larger page cache.
        PGconn *copyConnection = load == Load::Bulk ? BulkLoad::connection(db) : nullptr;
        // Null outside a bulk load; the batches then fall back to prepared statements, or to
        // Firebird's own insert.
        sqlite3 *direct = load == Load::Bulk ? BulkLoad::sqliteConnection(db) : nullptr;
        // These are declared before tables so that they outlive the batches, which keep a pointer
        // to the writer.
        std::optional<BulkLoad::SqliteLoadCache> cache;
        std::optional<BulkLoad::DeferredKeys> deferred;
        std::optional<BulkLoad::CopyWriter> writer;
        if (direct)
            cache.emplace(db);
        // Before the writer starts: the keys are dropped with ordinary statements, which a
        // connection cannot run while a COPY is under way on it. For the same reason the loop
        // below sends no other statement while there is a writer.
        if (copyConnection || direct)
            deferred.emplace(db, ProjectTables::names());
        if (copyConnection)
            writer.emplace(copyConnection);
        ProjectTables tables(db, writer ? &*writer : nullptr, direct, load == Load::Bulk);
        qint64 taskNumber = 0;
        // Added on top of the requested number: 200 projects become 226. Asking for none gives
        // none.
        const int showcase = projects > 0 ? 2 * showcasePerSituation : 0;
        for (int p = 0; p < projects + showcase; ++p) {
            if (!writer)
                refreshStatistics(db, tables, p);
            const bool shown = p >= projects;
            // Branches take turns, so their project counts differ by at most one before the
            // showcase is added.
            const int b = shown ? 0 : p % branchCount;
            const Staff &team = staff[size_t(b)];
            const Project pr
                = addProject(tables.prj, r, p, branchCode(b), team, clientCodes, shown);
            addRequests(tables.sol, r, pr, team, shown);
            const int baselines = addBaselines(tables.bas, r, pr);
            addTasks(tables, r, pr, baselines, &taskNumber, shown);
        }
        // Before writer->finish(): the batches still hold partial chunks that have to be pushed
        // while the writer accepts them.
        tables.finish();
        if (writer)
            writer->finish();
        // Statistics before the keys: checking a foreign key is a join,
        // planned on them.
        if (SqlValues::isPostgres(db))
            SqlValues::exec(db, QStringLiteral("ANALYZE"));
        // Only after the last row. It runs inside the transaction generate() opened, as does the
        // Firebird restore below.
        if (deferred)
            deferred->restore();
        if (firebirdKeys)
            firebirdKeys->restore();
    }

} // namespace

// Both connections must be open and db must already have the schema. Either the load is committed
// or the exception reaches the caller after a rollback. db and auth may be the same connection,
// which is then begun, committed and rolled back once.
void generate(QSqlDatabase &db, QSqlDatabase &auth, const InitOptions &options, Load load)
{
    if (options.demoPassword.isEmpty())
        fail(QStringLiteral("demo data needs the password of the demo operators"));
    {
        // The block ends the query before keys are dropped and the transaction starts, so no open
        // result is left on the connection.
        QSqlQuery q(db);
        if (!q.exec(QStringLiteral("SELECT COUNT(*) FROM FILIAL")) || !q.next())
            fail(QStringLiteral("cannot read FILIAL: %1").arg(q.lastError().text()));
        // FILIAL stands for the whole database here: fillLookups() writes it first, so a database
        // filled by this code has rows in it.
        if (q.value(0).toLongLong() > 0)
            fail(QStringLiteral("the database already holds data; demo data is only written into "
                                "an empty database"));
    }
    const bool sameConnection = db.connectionName() == auth.connectionName();
    // Firebird's keys go before its transaction (see DeferredKeys): a crash
    // during the load leaves an empty database without them, to be made
    // again.
    std::optional<BulkLoad::DeferredKeys> firebirdKeys;
    if (load == Load::Bulk && db.driverName() == u"QIBASE")
        firebirdKeys.emplace(db, ProjectTables::names());
    begin(db);
    if (!sameConnection)
        begin(auth);
    try {
        fill(db, auth, options, load, firebirdKeys ? &*firebirdKeys : nullptr);
        // The hashes go first: if their commit fails, the main data is still uncommitted and the
        // handler rolls it back.
        if (!sameConnection)
            commit(auth);
        commit(db);
    } catch (const std::exception &e) {
        // Has to come before the keys are reinstated, which then works on tables without the rows
        // of the failed load.
        db.rollback();
        if (!sameConnection)
            auth.rollback();
        if (firebirdKeys) {
            try {
                // The keys were dropped outside the transaction, so the rollback does not bring
                // them back. If this fails too, the message carries both errors, as the first one
                // would otherwise be lost.
                firebirdKeys->reinstate();
            } catch (const std::exception &again) {
                fail(QStringLiteral("%1; the keys of the project tables could not be restored "
                                    "either (%2): make the database again")
                         .arg(QString::fromUtf8(e.what()), QString::fromUtf8(again.what())));
            }
        }
        // Passes on the original exception with its own type, once the database is back in its
        // earlier state.
        throw;
    }
}

} // namespace DemoData
