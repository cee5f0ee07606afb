/*
 * Turns JSON report layouts into TReportLayout values and finds the files that hold them. forCode
 * gathers the files of a report code, passes the readable ones to fromJson, and keeps either the
 * layout or a Portuguese message naming the file. fromJson runs parse, which walks the object with
 * small typed readers; the first fault throws a LayoutFault that fromJson turns into a message, so
 * the readers need no error returns. Field and parameter names are put in upper case as they are
 * read, and the cross-checks at the end of parse rely on that. The folder is process-wide state
 * behind a mutex.
 */
#include "reportlayout.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QRegularExpression>

#include <algorithm>

// Equality is exact: a rule "= 0" takes 0 but not 0.001. A NaN matches no rule, since these
// comparisons are false for it.
bool TReportColourRule::matches(double v) const
{
    switch (op) {
    case Op::Greater:
        return v > value;
    case Op::GreaterEqual:
        return v >= value;
    case Op::Less:
        return v < value;
    case Op::LessEqual:
        return v <= value;
    case Op::Equal:
        return v == value;
    }
    return false;
}

using namespace Qt::StringLiterals;

namespace {

// A fault in the file: where (a path like u"colunas[2].formato"_s) and what.
struct LayoutFault
{
    // When empty, fromJson shows what alone, without the "place: " in front.
    QString where;
    QString what;
};

// Leaves the readers at once: the exception passes through the helpers and parse up to fromJson,
// which catches it. Code after a check can therefore rely on the check having passed.
[[noreturn]] void fault(const QString &where, const QString &what)
{
    throw LayoutFault { where, what };
}

// At the top level path is empty and the key stands alone: "titulo", not ".titulo".
QString at(const QString &path, const QString &key)
{
    return path.isEmpty() ? key : path + u'.' + key;
}

// Positions count from one for the person reading the message: index 1 of "colunas" gives
// "colunas[2]".
QString at(const QString &path, qsizetype index)
{
    return QStringLiteral("%1[%2]").arg(path).arg(index + 1);
}

// Refuses a misspelt key instead of ignoring it in silence, and lists the keys valid in that
// object. A key added to a reader must be added to its list here too, or the files that use it are
// refused.
void onlyKeys(const QJsonObject &o, const QString &path, const QStringList &allowed)
{
    for (auto it = o.begin(); it != o.end(); ++it) {
        if (!allowed.contains(it.key()))
            fault(at(path, it.key()),
                  QStringLiteral("chave desconhecida (use %1)").arg(allowed.join(u", ")));
    }
}

QJsonObject object(const QJsonValue &v, const QString &path)
{
    if (!v.isObject())
        fault(path, QStringLiteral("deve ser um objeto { }"));
    return v.toObject();
}

// An absent key gives an empty list when it is optional. When it is required it fails the same
// test as a value of the wrong type, since an undefined value is not an array. An explicit null is
// refused in both cases.
QJsonArray array(const QJsonObject &o, const QString &key, const QString &path, bool required)
{
    const QJsonValue v = o.value(key);
    if (v.isUndefined() && !required)
        return {};
    if (!v.isArray())
        fault(at(path, key), QStringLiteral("deve ser uma lista [ ]"));
    return v.toArray();
}

// Only an absent key takes the fallback; a null, a number or a boolean is refused as not being
// text.
QString text(const QJsonObject &o, const QString &key, const QString &path, bool required,
             const QString &fallback = {})
{
    const QJsonValue v = o.value(key);
    if (v.isUndefined()) {
        if (required)
            fault(at(path, key), QStringLiteral("falta (é obrigatório)"));
        return fallback;
    }
    if (!v.isString())
        fault(at(path, key), QStringLiteral("deve ser um texto entre aspas"));
    return v.toString();
}

// A letter or underscore and up to 63 more characters, in ASCII. The expression is built once, on
// the first call.
const QRegularExpression &identifier()
{
    static const QRegularExpression re(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]{0,63}$"));
    return re;
}

// The name comes back in upper case, so "codigo" and "CODIGO" are the same field in later
// comparisons. An optional name that was left out comes back empty and skips the pattern.
QString name(const QJsonObject &o, const QString &key, const QString &path, bool required)
{
    const QString s = text(o, key, path, required);
    if (!s.isEmpty() && !identifier().match(s).hasMatch())
        fault(at(path, key), QStringLiteral("\"%1\" não é um nome de campo ou parâmetro").arg(s));
    return s.toUpper();
}

// The list form of name(), with the same pattern and upper case. An absent key gives an empty
// list, so a caller that needs an entry tests for that itself, as filterItem does. Duplicates are
// kept.
QStringList names(const QJsonObject &o, const QString &key, const QString &path)
{
    QStringList out;
    const QJsonArray a = array(o, key, path, false);
    for (qsizetype i = 0; i < a.size(); ++i) {
        // Built per entry so that the message points at the faulty one, as in
        // "filtro[1].parametros[2]".
        const QString p = at(at(path, key), i);
        if (!a.at(i).isString() || !identifier().match(a.at(i).toString()).hasMatch())
            fault(p, QStringLiteral("deve ser um nome de parâmetro"));
        out << a.at(i).toString().toUpper();
    }
    return out;
}

// Reads an object of code and text pairs. The codes stay as written, with upper and lower case
// apart, unlike field and parameter names.
QMap<QString, QString> words(const QJsonObject &o, const QString &key, const QString &path)
{
    QMap<QString, QString> out;
    const QJsonValue v = o.value(key);
    if (v.isUndefined())
        return out;
    const QJsonObject m = object(v, at(path, key));
    for (auto it = m.begin(); it != m.end(); ++it) {
        if (!it.value().isString())
            fault(at(at(path, key), it.key()), QStringLiteral("deve ser um texto entre aspas"));
        out.insert(it.key(), it.value().toString());
    }
    return out;
}

// Replaces the Portuguese names by their hex values and lets QColor judge the result, so other
// names QColor knows, such as "red", pass as well.
QColor colour(const QString &s, const QString &path)
{
    static const std::pair<QLatin1StringView, QLatin1StringView> named[] = {
        { QLatin1StringView("vermelho"), QLatin1StringView("#c00000") },
        { QLatin1StringView("verde"), QLatin1StringView("#007a33") },
        { QLatin1StringView("azul"), QLatin1StringView("#1f4e9c") },
        { QLatin1StringView("laranja"), QLatin1StringView("#d9822b") },
        { QLatin1StringView("cinza"), QLatin1StringView("#808080") },
        { QLatin1StringView("preto"), QLatin1StringView("#000000") },
    };
    QString colourName = s;
    for (const auto &[name, rgb] : named)
        if (s.compare(name, Qt::CaseInsensitive) == 0)
            colourName = rgb;
    // The test is on the replaced name, while the message quotes the text as it stands in the
    // file.
    if (!QColor::isValidColorName(colourName))
        fault(path,
              QStringLiteral("\"%1\" não é uma cor (use #RRGGBB ou vermelho, verde, azul, "
                             "laranja, cinza, preto)")
                  .arg(s));
    return QColor(colourName);
}

// Splits the comparison into operator and threshold: "<= 1,5" gives LessEqual and 1.5.
TReportColourRule colourRule(const QJsonValue &v, const QString &path)
{
    const QJsonObject o = object(v, path);
    onlyKeys(o, path, { u"quando"_s, u"cor"_s });
    // One optional decimal part, after a point or a comma, and no thousands separator: "> 1.234,5"
    // does not match and is refused rather than misread.
    static const QRegularExpression re(
        QStringLiteral("^\\s*(>=|<=|>|<|=)\\s*(-?[0-9]+(?:[.,][0-9]+)?)\\s*$"));
    const QString when = text(o, u"quando"_s, path, true);
    const auto m = re.match(when);
    if (!m.hasMatch())
        fault(at(path, u"quando"_s),
              QStringLiteral("\"%1\" não é uma comparação como \"> 0\" ou \"<= 100\"").arg(when));
    TReportColourRule rule;
    const QString op = m.captured(1);
    // The pattern lets five operators through, so what is left after these four tests is "=".
    rule.op = op == u">" ? TReportColourRule::Op::Greater
        : op == u">="    ? TReportColourRule::Op::GreaterEqual
        : op == u"<"     ? TReportColourRule::Op::Less
        : op == u"<="    ? TReportColourRule::Op::LessEqual
                         : TReportColourRule::Op::Equal;
    rule.value = QString(m.captured(2)).replace(u',', u'.').toDouble();
    rule.colour = colour(text(o, u"cor"_s, path, true), at(path, u"cor"_s));
    return rule;
}

// The order of the steps matters: the format is settled first, because isNumber() depends on it
// and then decides the default alignment and whether "sinais" and "soma" are allowed.
TReportColumn column(const QJsonValue &v, const QString &path)
{
    const QJsonObject o = object(v, path);
    onlyKeys(o, path,
             { u"campo"_s, u"titulo"_s, u"largura"_s, u"formato"_s, u"alinhamento"_s, u"valores"_s,
               u"cores"_s, u"total"_s, u"sinais"_s });
    TReportColumn c;
    c.field = name(o, u"campo"_s, path, true);
    c.title = text(o, u"titulo"_s, path, false, c.field);
    if (o.contains(u"largura"_s)) {
        const QJsonValue w = o.value(u"largura"_s);
        // Accepts any JSON number above 0 and up to 1000, the upper limit included.
        if (!w.isDouble() || w.toDouble() <= 0 || w.toDouble() > 1000)
            fault(at(path, u"largura"_s), QStringLiteral("deve ser um número maior que zero"));
        c.width = w.toDouble();
    }
    c.format = text(o, u"formato"_s, path, false, QStringLiteral("text"));
    // The Portuguese words become the internal ones that isNumber() and isDate() compare with; a
    // format left as "texto" would count as a number. The internal words are accepted in the file
    // too.
    if (c.format == u"texto")
        c.format = QStringLiteral("text");
    if (c.format == u"data")
        c.format = QStringLiteral("date");
    // isNumber() holds for whatever is neither text nor date, so a misspelt word such as "dat"
    // arrives here and is refused by the mask.
    if (c.isNumber()) {
        // Needs at least one 0 and nothing beyond # 0 , . and %: "#,###,##0.00" passes, "#,###"
        // does not.
        static const QRegularExpression mask(QStringLiteral("^[#0,.%]*0[#0,.%]*$"));
        if (!mask.match(c.format).hasMatch())
            fault(at(path, u"formato"_s),
                  QStringLiteral("\"%1\" não é um formato (use texto, data ou uma máscara como "
                                 "#,###,##0.00)")
                      .arg(c.format));
    }
    const QString align
        = text(o, u"alinhamento"_s, path, false, c.isNumber() ? u"direita"_s : u"esquerda"_s);
    if (align == u"esquerda")
        c.align = TReportColumn::Align::Left;
    else if (align == u"centro")
        c.align = TReportColumn::Align::Center;
    else if (align == u"direita")
        c.align = TReportColumn::Align::Right;
    else
        fault(at(path, u"alinhamento"_s),
              QStringLiteral("\"%1\" não é um alinhamento (use esquerda, centro ou direita)")
                  .arg(align));
    c.values = words(o, u"valores"_s, path);
    // The rules keep the order of the file, which decides the colour when several match.
    const QJsonArray rules = array(o, u"cores"_s, path, false);
    for (qsizetype i = 0; i < rules.size(); ++i)
        c.colours << colourRule(rules.at(i), at(at(path, u"cores"_s), i));
    const QJsonValue signs = o.value(u"sinais"_s);
    if (!signs.isUndefined() && !signs.isBool())
        fault(at(path, u"sinais"_s), QStringLiteral("deve ser true ou false"));
    // An absent key is undefined here and gives false.
    c.signs = signs.toBool(false);
    if (c.signs && !c.isNumber())
        fault(at(path, u"sinais"_s), QStringLiteral("só uma coluna de números tem sinais"));
    // An absent total is empty text; it passes the tests below and leaves c.total at None.
    const QString total = text(o, u"total"_s, path, false);
    if (total == u"soma") {
        if (!c.isNumber())
            fault(at(path, u"total"_s), QStringLiteral("só uma coluna de números tem soma"));
        c.total = TReportColumn::Total::Sum;
    } else if (total == u"contagem") {
        c.total = TReportColumn::Total::Count;
    } else if (!total.isEmpty()) {
        fault(at(path, u"total"_s),
              QStringLiteral("\"%1\" não é um total (use soma ou contagem)").arg(total));
    }
    return c;
}

TReportFilterItem filterItem(const QJsonValue &v, const QString &path)
{
    const QJsonObject o = object(v, path);
    onlyKeys(
        o, path,
        { u"rotulo"_s, u"parametros"_s, u"palavras"_s, u"todos"_s, u"textoTodos"_s, u"selecao"_s });
    TReportFilterItem f;
    f.label = text(o, u"rotulo"_s, path, true);
    f.params = names(o, u"parametros"_s, path);
    // names() gives an empty list for an absent key and for [] alike, so one test covers both.
    if (f.params.isEmpty())
        fault(at(path, u"parametros"_s), QStringLiteral("deve listar ao menos um parâmetro"));
    f.words = words(o, u"palavras"_s, path);
    f.allParam = name(o, u"todos"_s, path, false);
    // Passing the member's own value as the fallback keeps the default text in one place, the
    // struct.
    f.allText = text(o, u"textoTodos"_s, path, false, f.allText);
    const QJsonValue sel = o.value(u"selecao"_s);
    if (!sel.isUndefined() && !sel.isBool())
        fault(at(path, u"selecao"_s), QStringLiteral("deve ser true ou false"));
    f.selection = sel.toBool(false);
    return f;
}

// The one rule for query names, shared by the layout's own query and a chart's: 1 to 64 ASCII
// letters, digits, underscores and dots.
bool validQueryName(const QString &name)
{
    static const QRegularExpression queryName(QStringLiteral("^[A-Za-z0-9_.]{1,64}$"));
    return queryName.match(name).hasMatch();
}

TReportChart chart(const QJsonValue &v, const QString &path)
{
    const QJsonObject o = object(v, path);
    onlyKeys(o, path, { u"categoria"_s, u"rotulo"_s, u"paineis"_s, u"consulta"_s });
    TReportChart c;
    c.category = name(o, u"categoria"_s, path, true);
    c.label = text(o, u"rotulo"_s, path, false);
    c.query = text(o, u"consulta"_s, path, false);
    // An empty query is left alone: it marks a layout that is itself the chart, and parse uses
    // that to decide whether columns are needed.
    if (!c.query.isEmpty() && !validQueryName(c.query))
        fault(at(path, u"consulta"_s),
              QStringLiteral("\"%1\" não é um nome de consulta").arg(c.query));
    const QJsonArray panels = array(o, u"paineis"_s, path, true);
    if (panels.isEmpty())
        fault(at(path, u"paineis"_s), QStringLiteral("deve ter ao menos um painel"));
    for (qsizetype i = 0; i < panels.size(); ++i) {
        const QString pp = at(at(path, u"paineis"_s), i);
        const QJsonObject po = object(panels.at(i), pp);
        onlyKeys(po, pp, { u"titulo"_s, u"formato"_s, u"series"_s, u"tipo"_s });
        TReportChartPanel panel;
        panel.title = text(po, u"titulo"_s, pp, true);
        // The panel's default mask is the fallback, so a file may leave the format out. Unlike a
        // column's, this format is not checked against the mask pattern.
        panel.format = text(po, u"formato"_s, pp, false, panel.format);
        const QString kind = text(po, u"tipo"_s, pp, false, u"barras"_s);
        if (kind != u"barras" && kind != u"linhas")
            fault(
                at(pp, u"tipo"_s),
                QStringLiteral("\"%1\" não é um tipo de gráfico (use barras ou linhas)").arg(kind));
        panel.lines = kind == u"linhas";
        const QJsonArray series = array(po, u"series"_s, pp, true);
        if (series.isEmpty() || series.size() > 4)
            fault(at(pp, u"series"_s), QStringLiteral("deve ter de uma a quatro séries"));
        for (qsizetype s = 0; s < series.size(); ++s) {
            const QString sp = at(at(pp, u"series"_s), s);
            const QJsonObject so = object(series.at(s), sp);
            onlyKeys(so, sp, { u"campo"_s, u"rotulo"_s, u"cor"_s });
            TReportChartSeries x;
            x.field = name(so, u"campo"_s, sp, true);
            // Needs x.field already read: a series without a label shows its field name, in upper
            // case.
            x.label = text(so, u"rotulo"_s, sp, false, x.field);
            x.colour = colour(text(so, u"cor"_s, sp, true), at(sp, u"cor"_s));
            panel.series << x;
        }
        c.panels << panel;
    }
    // Comparing with the first panel is enough to show that they agree. The list cannot be empty
    // here, as an empty one was refused above.
    for (const TReportChartPanel &panel : std::as_const(c.panels)) {
        if (panel.lines != c.panels.first().lines)
            fault(at(path, u"paineis"_s),
                  QStringLiteral("os painéis são todos de barras ou todos de linhas"));
    }
    return c;
}

// True for landscape, which is also the answer when the key is absent.
bool orientation(const QJsonObject &root)
{
    const QString o = text(root, u"orientacao"_s, {}, false, QStringLiteral("paisagem"));
    if (o != u"paisagem" && o != u"retrato")
        fault(QStringLiteral("orientacao"),
              QStringLiteral("\"%1\" não é uma orientação (use paisagem ou retrato)").arg(o));
    return o == u"paisagem";
}

// Fills *l as it goes and throws at the first fault, so *l may be half filled when it leaves by
// the exception. fromJson hands in a scratch layout for that reason.
void parse(const QJsonObject &root, TReportLayout *l)
{
    // Read before the key check, because the origin chooses which keys are allowed.
    const QString origin = text(root, u"origem"_s, {}, false, QStringLiteral("consulta"));
    if (origin != u"consulta" && origin != u"tela")
        fault(QStringLiteral("origem"),
              QStringLiteral("\"%1\" não é uma origem (use consulta ou tela)").arg(origin));
    l->screenRows = origin == u"tela";
    // The screen brings its own columns, filter in words and rows.
    if (l->screenRows)
        onlyKeys(root, {}, { u"nome"_s, u"titulo"_s, u"origem"_s, u"orientacao"_s });
    else
        onlyKeys(root, {},
                 { u"nome"_s, u"titulo"_s, u"origem"_s, u"consulta"_s, u"parametros"_s,
                   u"orientacao"_s, u"filial"_s, u"filtro"_s, u"grupos"_s, u"colunas"_s,
                   u"grafico"_s, u"rotuloTotal"_s });
    l->name = text(root, u"nome"_s, {}, true);
    l->title = text(root, u"titulo"_s, {}, true);
    l->landscape = orientation(root);
    // Stops here, since a screen layout has no query or columns and the checks below would refuse
    // it. Clearing the label takes away the default "Total geral".
    if (l->screenRows) {
        l->totalLabel.clear();
        return;
    }
    l->query = text(root, u"consulta"_s, {}, true);
    if (!validQueryName(l->query))
        fault(QStringLiteral("consulta"),
              QStringLiteral("\"%1\" não é um nome de consulta").arg(l->query));
    l->parameters = names(root, u"parametros"_s, {});
    if (root.contains(u"filial"_s)) {
        const QJsonObject b = object(root.value(u"filial"_s), QStringLiteral("filial"));
        onlyKeys(b, QStringLiteral("filial"), { u"parametro"_s, u"campoNome"_s });
        l->branchParam = name(b, u"parametro"_s, QStringLiteral("filial"), true);
        l->branchNameField = name(b, u"campoNome"_s, QStringLiteral("filial"), false);
    }
    const QJsonArray filter = array(root, u"filtro"_s, {}, false);
    for (qsizetype i = 0; i < filter.size(); ++i)
        l->filter << filterItem(filter.at(i), at(QStringLiteral("filtro"), i));
    const QJsonArray groups = array(root, u"grupos"_s, {}, false);
    for (qsizetype i = 0; i < groups.size(); ++i) {
        const QString gp = at(QStringLiteral("grupos"), i);
        const QJsonObject g = object(groups.at(i), gp);
        onlyKeys(g, gp, { u"campo"_s, u"cabecalho"_s, u"rodape"_s });
        l->groups << TReportGroup { name(g, u"campo"_s, gp, true),
                                    text(g, u"cabecalho"_s, gp, false),
                                    text(g, u"rodape"_s, gp, false) };
    }
    // With a chart the key may be missing; the test after the chart is read decides whether an
    // empty list is acceptable.
    const QJsonArray columns = array(root, u"colunas"_s, {}, !root.contains(u"grafico"_s));
    for (qsizetype i = 0; i < columns.size(); ++i)
        l->columns << column(columns.at(i), at(QStringLiteral("colunas"), i));
    if (root.contains(u"grafico"_s))
        l->chart = chart(root.value(u"grafico"_s), QStringLiteral("grafico"));
    // Columns may be missing in one case: a chart without a query of its own. A chart with one
    // comes after the rows, and those need columns.
    if ((l->chart.isEmpty() || !l->chart.query.isEmpty()) && l->columns.isEmpty())
        fault(QStringLiteral("colunas"), QStringLiteral("deve ter ao menos uma coluna"));
    l->totalLabel = text(root, u"rotuloTotal"_s, {}, false, l->totalLabel);
    // Both sides were put in upper case when read, so "data_ini" in one list and "DATA_INI" in the
    // other agree.
    for (const TReportFilterItem &f : std::as_const(l->filter)) {
        // allParam goes through the same check as the values shown; it is empty when the file does
        // not give it, and is then skipped.
        for (const QString &p : f.params + QStringList { f.allParam }) {
            if (!p.isEmpty() && !l->parameters.contains(p))
                fault(QStringLiteral("filtro"),
                      QStringLiteral("o parâmetro %1 não está em \"parametros\"").arg(p));
        }
    }
    if (!l->branchParam.isEmpty() && !l->parameters.contains(l->branchParam))
        fault(QStringLiteral("filial.parametro"),
              QStringLiteral("o parâmetro %1 não está em \"parametros\"").arg(l->branchParam));
}

// Held by setFolder and folder around their access to reportsFolder. New code should go through
// those two functions.
QMutex folderLock;
QString reportsFolder;

} // namespace

// The caller sets code, fileName and source before the call, and they are carried over because the
// JSON does not hold them. On failure *layout stays as it was. *error is written only on failure
// and must point to a string.
bool TReportLayout::fromJson(const QByteArray &json, TReportLayout *layout, QString *error)
{
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(json, &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        // The line is the number of line breaks before the fault plus one, and the column the
        // distance from the last break. Without a break lastIndexOf gives -1, so offset 5 on the
        // first line is column 6. Columns count bytes, so an accented letter in UTF-8 counts as
        // two.
        const QByteArray before = json.left(parseError.offset);
        const qsizetype line = before.count('\n') + 1;
        const qsizetype col = parseError.offset - before.lastIndexOf('\n');
        *error = QStringLiteral("erro de sintaxe na linha %1, coluna %2: %3")
                     .arg(line)
                     .arg(col)
                     .arg(parseError.errorString());
        return false;
    }
    if (!doc.isObject()) {
        *error = QStringLiteral("o arquivo deve conter um objeto { }");
        return false;
    }
    // A fresh layout also brings the defaults back, so nothing of an earlier parse into *layout
    // shows through.
    TReportLayout parsed;
    parsed.code = layout->code;
    parsed.fileName = layout->fileName;
    parsed.source = layout->source;
    try {
        parse(doc.object(), &parsed);
    } catch (const LayoutFault &f) {
        *error = f.where.isEmpty() ? f.what : QStringLiteral("%1: %2").arg(f.where, f.what);
        return false;
    }
    *layout = std::move(parsed);
    return true;
}

void TReportLayouts::setFolder(const QString &folder)
{
    QMutexLocker lock(&folderLock);
    reportsFolder = folder;
}

// Returns a copy taken under the lock, which stays valid when another thread sets a new folder.
QString TReportLayouts::folder()
{
    QMutexLocker lock(&folderLock);
    return reportsFolder;
}

TReportLayoutList TReportLayouts::forCode(const QString &code)
{
    // Layout files are small; anything bigger is not one.
    constexpr qint64 maxFileSize = 1024 * 1024;
    // The code becomes a directory name under both roots, so separators and dots are refused. A
    // code such as "../x" gives an empty result without an error message.
    static const QRegularExpression codeName(QStringLiteral("^[A-Za-z0-9_]{1,32}$"));
    TReportLayoutList out;
    if (!codeName.match(code).hasMatch())
        return out;
    QMap<QString, QString> files; // file name -> path; the folder's replace the built-in
    // The built-in root comes first: inserting a file name again replaces its path, so the later
    // root wins.
    const QStringList roots { QStringLiteral(":/reports/") + code,
                              folder().isEmpty() ? QString() : QDir(folder()).filePath(code) };
    for (const QString &root : roots) {
        if (root.isEmpty())
            continue;
        const QDir dir(root);
        const auto entries
            = dir.entryInfoList({ QStringLiteral("*.json") }, QDir::Files, QDir::Name);
        for (const QFileInfo &info : entries)
            files.insert(info.fileName(), info.filePath());
    }
    // The map runs in key order, which gives the layouts their file-name order. A refused
    // replacement does not bring the built-in file back, since its path is no longer in the map.
    for (auto it = files.begin(); it != files.end(); ++it) {
        TReportLayout layout;
        layout.code = code;
        layout.fileName = it.key();
        layout.source = it.value();
        QString error;
        QFile file(it.value());
        // Tested before the file is opened, so a huge file is not read into memory. A file of
        // exactly 1 MiB still passes.
        if (file.size() > maxFileSize) {
            error = QStringLiteral("o arquivo é grande demais para um layout");
        } else if (!file.open(QIODevice::ReadOnly)) {
            error = QStringLiteral("não foi possível ler o arquivo (%1)").arg(file.errorString());
        } else if (TReportLayout::fromJson(file.readAll(), &layout, &error)) {
            out.layouts << layout;
            continue;
        }
        // Both places are filled in one call, so a "%2" inside a path is not taken for a
        // placeholder.
        out.errors << QStringLiteral("O layout de relatório %1 foi recusado: %2.")
                          .arg(QDir::toNativeSeparators(it.value()), error);
    }
    return out;
}
