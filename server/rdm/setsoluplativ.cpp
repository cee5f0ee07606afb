/*
 * Saves solution notes from a client's delta packet. The note and key columns are located once,
 * then the changes are applied in order inside one transaction, each after its row is validated
 * and the caller is confirmed as the project's manager. Concurrent edits are caught by comparison:
 * an insert needs the row to be absent, and an update needs the stored note to equal the one the
 * client loaded. Failures leave as exceptions, so commit is reached only when each change went
 * through.
 */
#include "methods.h"
#include "modulecall.h"
#include "sqlvalues.h"
#include "writetransaction.h"

#include <datapacket.h>
#include <servicefields.h>

#include <QDateTime>
#include <QSqlError>
#include <QStringList>

#include <algorithm>
#include <array>

namespace Rdm {

namespace {

    constexpr qsizetype maxNoteBytes = 8 * 1024 * 1024;

    const QString conflictText = QStringLiteral("A nota foi alterada por outra pessoa depois que "
                                                "você a abriu. Atualize o monitoramento para "
                                                "ver a nota atual e faça sua alteração de novo.");

    // Positions of the four fields within a delta row; -1 marks one not found.
    struct NoteColumns
    {
        int note = -1, branch = -1, task = -1, activity = -1;
    };

    // The contract lists the note, then its key: branch, task, activity.
    NoteColumns noteColumns(const DeltaPacket &delta)
    {
        const AnCritProj::FieldList wanted = AnCritProj::CamposSoluPlativ();
        std::array<int, 4> found;
        found.fill(-1);
        for (int i = 0; i < delta.fields.size(); ++i) {
            const PacketField &f = delta.fields.at(i);
            // Matched by name and kind, so the client may order its fields freely and send others
            // besides. A delta listing branch, task, activity, note gives found = 3, 0, 1, 2. If a
            // field appears twice, the later position wins.
            for (size_t w = 0; w < found.size() && w < wanted.size(); ++w) {
                if (f.name == QLatin1String(wanted[w].name) && f.kind == wanted[w].kind)
                    found[w] = i;
            }
        }
        if (std::find(found.cbegin(), found.cend(), -1) != found.cend()) {
            QStringList names;
            for (const AnCritProj::FieldDef &def : wanted)
                names << QLatin1String(def.name);
            // The last name is taken off so the message reads as a list joined by commas with "e"
            // before the final one.
            const QString last = names.takeLast();
            throw Refusal { QStringLiteral("O pacote de alterações da nota não traz os campos "
                                           "%1 e %2.")
                                .arg(names.join(QStringLiteral(", ")), last) };
        }
        return { found[0], found[1], found[2], found[3] };
    }

    struct NoteRow
    {
        QString branch, task, activity;
        Variant note; // Null or Bytes
    };

    NoteRow noteRow(const PacketRow &row, const NoteColumns &c, qsizetype fieldCount)
    {
        const QString malformed = QStringLiteral("O pacote de alterações da nota está malformado.");
        // The column positions came from the field list, so an equal count keeps the indexing
        // below within the row.
        if (qsizetype(row.size()) != fieldCount)
            throw Refusal { malformed };
        NoteRow r;
        const Variant &b = row[size_t(c.branch)], &t = row[size_t(c.task)],
                      &a = row[size_t(c.activity)];
        if (!b.isString() || !t.isString() || !a.isString())
            throw Refusal { QStringLiteral(
                "A nota não indica a atividade a que pertence (filial, tarefa e atividade).") };
        r.branch = b.toString();
        r.task = t.toString();
        r.activity = a.toString();
        // Key parts must be non-empty, free of NUL characters and valid UTF-16 before they are
        // bound in a query.
        for (const QString *s : { &r.branch, &r.task, &r.activity })
            if (s->isEmpty() || s->contains(QChar(0)) || !QStringView(*s).isValidUtf16())
                throw Refusal { QStringLiteral(
                    "A nota não indica a atividade a que pertence (filial, tarefa e atividade).") };
        const Variant &n = row[size_t(c.note)];
        if (!n.isNull() && n.type() != Variant::Type::Bytes)
            throw Refusal { malformed };
        // The limit itself is allowed: 8,388,608 bytes pass, one more is refused.
        if (n.toBytes().size() > maxNoteBytes)
            throw Refusal { QStringLiteral("A nota é grande demais (no máximo 8 MiB).") };
        r.note = n;
        return r;
    }

    QVariant bytesParam(const Variant &v)
    {
        // The null carries the byte array type, so the parameter is bound as binary data even
        // without a value.
        return v.isNull() ? QVariant(QMetaType(QMetaType::QByteArray)) : QVariant(v.toBytes());
    }

    void checkManager(CallContext &ctx, const NoteRow &r, const QString &failed)
    {
        // Walks from the activity to its task and on to the project, whose responsible operator is
        // the one who may write.
        QSqlQuery &q
            = run(ctx,
                  QStringLiteral(
                      "SELECT P.CDOPERESPRJ FROM PLATIVTARE A"
                      " JOIN TAREFA T ON T.CDFILIAL = A.CDFILIAL AND T.NRTAREFA = A.NRTAREFA"
                      " JOIN PROJETO P ON P.CDFILIAL = T.CDFILIAL AND P.CDPROJETO = T.CDPROJETO"
                      " WHERE A.CDFILIAL = ? AND A.NRTAREFA = ? AND A.NRPLATIVTARE = ?"),
                  { r.branch, r.task, r.activity }, failed);
        if (!q.next())
            throw Refusal { QStringLiteral(
                "A atividade da nota não foi encontrada. Atualize o monitoramento.") };
        // The empty check matters: a project without a responsible operator reads as empty text,
        // which would otherwise equal an empty operator code.
        if (ctx.operatorCode.isEmpty() || q.value(0).toString() != ctx.operatorCode)
            throw Refusal { QStringLiteral(
                "Somente o gerente do projeto pode alterar a nota de solução.") };
    }

    void applyChange(CallContext &ctx, const DeltaChange &change, const NoteColumns &c,
                     qsizetype fieldCount, const QString &stamp)
    {
        const QString failed = QStringLiteral("Não foi possível gravar a nota de solução.");
        switch (change.kind) {
        case DeltaChange::Kind::Delete:
            throw Refusal { QStringLiteral(
                "Uma nota de solução não pode ser excluída; apague o texto e grave.") };
        case DeltaChange::Kind::Insert: {
            const NoteRow r = noteRow(change.newRow, c, fieldCount);
            checkManager(ctx, r, failed);
            // An Insert says the client saw no note here. If one exists by now, somebody else
            // wrote it, and it is reported as a conflict instead of being overwritten.
            QSqlQuery &exists
                = run(ctx,
                      QStringLiteral("SELECT 1 FROM SOLUMONIPROJ"
                                     " WHERE CDFILIAL = ? AND NRTAREFA = ? AND NRPLATIVTARE = ?"),
                      { r.branch, r.task, r.activity }, failed);
            if (exists.next())
                throw Refusal { conflictText };
            // Ends the read before the same context runs the INSERT.
            exists.finish();
            run(ctx,
                QStringLiteral(
                    "INSERT INTO SOLUMONIPROJ (CDFILIAL, NRTAREFA, NRPLATIVTARE,"
                    " DSSOLUCMONIPROJ, CDOPERULTALT, DTULTALT) VALUES (?, ?, ?, ?, ?, ?)"),
                { r.branch, r.task, r.activity, bytesParam(r.note), ctx.operatorCode, stamp },
                failed);
            return;
        }
        case DeltaChange::Kind::Modify: {
            const NoteRow before = noteRow(change.oldRow, c, fieldCount);
            const NoteRow after = noteRow(change.newRow, c, fieldCount);
            // The manager check and the UPDATE use the new row's key while the comparison uses the
            // old row's note, so both must name one activity.
            if (before.branch != after.branch || before.task != after.task
                || before.activity != after.activity)
                throw Refusal { QStringLiteral(
                    "Uma nota de solução não pode mudar de atividade.") };
            checkManager(ctx, after, failed);
            // The stored note must still be the one the client loaded.
            QString sql = QStringLiteral(
                "UPDATE SOLUMONIPROJ SET DSSOLUCMONIPROJ = ?, CDOPERULTALT = ?, DTULTALT = ?"
                " WHERE CDFILIAL = ? AND NRTAREFA = ? AND NRPLATIVTARE = ?");
            QVariantList binds { bytesParam(after.note), ctx.operatorCode, stamp,
                                 after.branch,           after.task,       after.activity };
            // In SQL "= NULL" is never true, so a note that was Null needs its own test. That form
            // binds six values, the other seven.
            if (before.note.isNull()) {
                sql += QStringLiteral(" AND DSSOLUCMONIPROJ IS NULL");
            } else {
                sql += QStringLiteral(" AND DSSOLUCMONIPROJ = ?");
                binds << bytesParam(before.note);
            }
            // A pointer, because the result is needed after the try block and a reference could
            // not be set inside it.
            QSqlQuery *q = nullptr;
            try {
                q = &run(ctx, sql, binds, failed);
            } catch (const DbFailure &f) {
                // Firebird makes the second of two writers of one row wait
                // for the first and then fails its UPDATE: the same conflict.
                if (SqlValues::updateConflict(ctx.db, f.detail))
                    throw Refusal { conflictText };
                throw;
            }
            // No row matches when the note was removed or its content differs from what the client
            // loaded.
            if (q->numRowsAffected() != 1)
                throw Refusal { conflictText };
            return;
        }
        }
    }

} // namespace

Variant setSoluPlativ(const MethodCall &call)
{
    CallContext &ctx = call.ctx;
    const auto delta = call.args.at(AnCritProj::SoluPlativArg::Delta).deref().toDelta();
    if (!delta)
        throw Refusal { QStringLiteral("O pacote de alterações da nota está malformado.") };
    // An empty delta succeeds before its columns are looked at or a transaction begins.
    if (delta->changes.empty())
        return Variant();
    const NoteColumns columns = noteColumns(*delta);
    const QString failed = QStringLiteral("Não foi possível gravar a nota de solução.");
    // Taken once, so all notes of one delta carry the same change time.
    const QString stamp = SqlValues::sqlDateText(QDateTime::currentDateTime());
    WriteTransaction transaction(ctx.db, failed, QStringLiteral("SetSoluPlativ"));
    // An exception in the third change skips the commit for the first two as well.
    for (const DeltaChange &change : delta->changes)
        applyChange(ctx, change, columns, delta->fields.size(), stamp);
    transaction.commit();
    return Variant();
}

} // namespace Rdm
