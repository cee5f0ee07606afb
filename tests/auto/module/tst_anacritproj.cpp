// The analysis service interface: argument lists in wire order, fed from the
// filter state by reference, and the receiving tables' field lists.

#include <anacritproj.h>
#include <filterstate.h>

#include <dataset.h>
#include <errors.h>

#include <QtTest>

#include <memory>

using namespace Qt::StringLiterals;

using namespace AnCritProj;
namespace F = Cli_mqa08010;

// Checks that the builders put each argument at its agreed position and in its agreed kind, and
// that the field lists yield the expected table columns. Qt Test runs the private slots one by
// one, and a slot whose name ends in _data supplies the rows for the slot it is named after. The
// filter variables are namespace-level state shared by the slots, so a test that compares their
// values calls distinctFilterState first. The field tests each declare columns on a fresh local
// table and read them back, so they depend on no other slot.
class tst_AnCritProj : public QObject
{
    Q_OBJECT

private:
    // Every filter variable gets a text of its own, so a swapped argument shows.
    static void distinctFilterState()
    {
        F::stFilial = u"fil"_s;
        F::dtInicial = 45000.0;
        // The fraction matters: an argument cut down to a whole number would read 45100 and fail
        // the comparison with 45100,5.
        F::dtFinal = 45100.5;
        F::stTData = u"tdata"_s;
        // The quotes and the comma belong to the value, so this also shows that a quoted list
        // travels unchanged as one argument.
        F::stCdOperador = u"'G1','G2'"_s;
        F::stTCdOperador = u"topr"_s;
        F::stSit1 = u"s1"_s;
        F::stSit2 = u"s2"_s;
        F::stSit3 = u"s3"_s;
        F::stSit4 = u"s4"_s;
        F::stSit5 = u"s5"_s;
        F::stIdp1 = u"i1"_s;
        F::stIdp2 = u"i2"_s;
        F::stIdp3 = u"i3"_s;
        F::stIdp4 = u"i4"_s;
        F::stIdp5 = u"i5"_s;
        F::stCdCliente = u"'C1'"_s;
        F::stTCdCliente = u"tcli"_s;
        F::stPequeno = u"p"_s;
        F::stMedio = u"m"_s;
        F::stGrande = u"g"_s;
    }

private Q_SLOTS:
    // The order is not the one in which the filter is filled: the i texts sit between s3 and s4,
    // so s4 and s5 land at indexes 14 and 15, just before the group code at 16.
    void getProjetoWireOrder()
    {
        distinctFilterState();
        const VariantArray args = ArgsGetProjeto(QStringLiteral("GRP01"));
        const QStringList expected
            = { u"fil"_s,  u"45000"_s, u"45100,5"_s, u"tdata"_s, u"'G1','G2'"_s, u"topr"_s,
                u"s1"_s,   u"s2"_s,    u"s3"_s,      u"i1"_s,    u"i2"_s,        u"i3"_s,
                u"i4"_s,   u"i5"_s,    u"s4"_s,      u"s5"_s,    u"GRP01"_s,     u"'C1'"_s,
                u"tcli"_s, u"p"_s,     u"m"_s,       u"g"_s };
        // Must stay ahead of the loop: a failed QCOMPARE leaves the function, so expected.at(i) is
        // never reached with an index beyond its 22 entries.
        QCOMPARE(args.size(), 22);
        for (int i = 0; i < args.size(); ++i) {
            const Variant &arg = args.at(i);
            // Dates are compared as plain numbers with a decimal comma, so 45100.5 becomes
            // 45100,5. Ten significant digits leave the fraction intact.
            const QString text = arg.isDateTime()
                ? QString::number(arg.toDateTime(), 'g', 10).replace(u'.', u',')
                : arg.toString();
            // The message counts from one, so a wrong group code at index 16 is reported as
            // argument 17.
            QVERIFY2(text == expected.at(i),
                     qPrintable(QStringLiteral("argumento %1: %2").arg(i + 1).arg(text)));
            // Only the group code travels by value.
            QCOMPARE(arg.isByRef(), i != 16);
        }
        // The loop proves only that these are references; here one date and one text are also
        // checked for the exact reference kind.
        QCOMPARE(args.at(1).type(), Variant::Type::DateTimeRef);
        QCOMPARE(args.at(0).type(), Variant::Type::StringRef);

        // By reference: a change after building is what gets sent.
        F::stSit4.clear();
        // Both variables change after args was built. Index 14 held s4 and index 2 held 45100.5,
        // so a builder that had copied the values would still return those.
        F::dtFinal = 0.0;
        QCOMPARE(args.at(14).toString(), QString());
        QCOMPARE(args.at(2).toDateTime(), 0.0);
    }

    // Filling the filter again is needed because getProjetoWireOrder leaves two of its variables
    // cleared.
    void otherMethodsArguments()
    {
        distinctFilterState();
        const VariantArray soli = ArgsGetSoliServ(QStringLiteral("0001"), QStringLiteral("P1"));
        QCOMPARE(soli.size(), 7);
        QCOMPARE(soli.at(0), Variant(QStringLiteral("0001")));
        QCOMPARE(soli.at(1), Variant(QStringLiteral("P1")));
        QVERIFY(!soli.at(0).isByRef() && !soli.at(1).isByRef());
        // The five references follow the two values, so index 2 must read i1 and index 6 must read
        // i5.
        for (int i = 2; i < 7; ++i) {
            QVERIFY(soli.at(i).isByRef());
            QCOMPARE(soli.at(i).toString(), QStringLiteral("i%1").arg(i - 1));
        }

        QCOMPARE(ArgsGetVdFilial(QStringLiteral("0001")),
                 VariantArray({ Variant(QStringLiteral("0001")) }));
        QCOMPARE(ArgsGetIndicadores(QStringLiteral("0001"), QStringLiteral("P1")),
                 VariantArray({ Variant(QStringLiteral("0001")), Variant(QStringLiteral("P1")) }));
        QCOMPARE(ArgsGetAcompanhamento(QStringLiteral("P1")),
                 VariantArray({ Variant(QStringLiteral("P1")) }));
        QCOMPARE(
            ArgsGetRespAtiv(QStringLiteral("0001"), QStringLiteral("T1"), QStringLiteral("00002")),
            VariantArray({ Variant(QStringLiteral("0001")), Variant(QStringLiteral("T1")),
                           Variant(QStringLiteral("00002")) }));
        // Only the count is checked here; the 7 is an arbitrary payload.
        QCOMPARE(ArgsSetSoluPlativ(Variant(7)).size(), 1);
    }

    // The server checks each call against the contract's table, so every
    // builder must send exactly the table's count and kinds.
    void argumentsFollowTheTable_data()
    {
        QTest::addColumn<int>("method");
        // The rows come from the table itself, so a method added there is tested without a new
        // row. The id travels as an int and is cast back in the test.
        for (const MethodDef &m : Methods())
            QTest::newRow(m.name) << int(methodId(m));
    }
    void argumentsFollowTheTable()
    {
        QFETCH(int, method);
        // One text serves for all parameters because this test compares kinds and counts, not
        // values or order.
        const QString s = QStringLiteral("x");
        VariantArray args;
        // A new method needs its own case here. Without one args stays empty, and the count check
        // fails for any method whose arity is not zero.
        switch (MethodId(method)) {
        case MethodId::GetVdFilial:
            args = ArgsGetVdFilial(s);
            break;
        case MethodId::GetProjeto:
            args = ArgsGetProjeto(s);
            break;
        case MethodId::GetSoliServ:
            args = ArgsGetSoliServ(s, s);
            break;
        case MethodId::GetIndicadores:
            args = ArgsGetIndicadores(s, s);
            break;
        case MethodId::GetAcompanhamento:
            args = ArgsGetAcompanhamento(s);
            break;
        case MethodId::GetRespAtiv:
            args = ArgsGetRespAtiv(s, s, s);
            break;
        case MethodId::SetSoluPlativ:
            args = ArgsSetSoluPlativ(Variant());
            break;
        case MethodId::GetPrevisao:
            args = ArgsGetPrevisao(s, s);
            break;
        case MethodId::GetAnalises:
            args = ArgsGetAnalises(s);
            break;
        case MethodId::GetAnalise:
            args = ArgsGetAnalise(s, s);
            break;
        case MethodId::SetAnalise:
            args = ArgsSetAnalise(s);
            break;
        case MethodId::GetAlteracaoNota:
            args = ArgsGetAlteracaoNota(s, s, s);
            break;
        case MethodId::GetUltimoFiltro:
            args = ArgsGetUltimoFiltro();
            break;
        case MethodId::SetUltimoFiltro:
            args = ArgsSetUltimoFiltro(s);
            break;
        }
        const MethodDef &def = methodDef(MethodId(method));
        // Comes before the loop so that def.args is indexed only below the method's arity.
        QCOMPARE(args.size(), def.arity());
        for (qsizetype i = 0; i < args.size(); ++i) {
            const Variant::Type type = args.at(i).type();
            switch (def.args[size_t(i)]) {
            // A value and a reference count as different kinds: a StringRef in a place the table
            // marks String fails, and so does the reverse.
            case ArgKind::String:
                QCOMPARE(type, Variant::Type::String);
                break;
            case ArgKind::StringRef:
                QCOMPARE(type, Variant::Type::StringRef);
                break;
            case ArgKind::DateTimeRef:
                QCOMPARE(type, Variant::Type::DateTimeRef);
                break;
            case ArgKind::Delta:
                break; // the caller's change log, passed as it is
            }
        }
    }

    void fieldLists_data()
    {
        // The number is a position in the lists array of fieldLists, from 0 for CamposVdFilial to
        // 7 for CamposSoluPlativ. Reordering that array means renumbering these rows.
        QTest::addColumn<int>("list");
        QTest::addColumn<QStringList>("names");
        QTest::newRow("cdsVdFilial") << 0 << QStringList({ u"CDFILIAL"_s, u"NMFILIAL"_s });
        QTest::newRow("cdsProjeto")
            << 1
            << QStringList(
                   { u"CDFILIAL"_s,   u"CDPROJETO"_s,    u"NMPROJETO"_s,      u"IDSITPROJETO"_s,
                     u"DTABERPROJ"_s, u"CDOPERESPRJ"_s,  u"DTCONCPROJ"_s,     u"PERDTCONC"_s,
                     u"NMOPERADOR"_s, u"DTFIMPLANPRJ"_s, u"QTTEMPREAL"_s,     u"HRPREV"_s,
                     u"HRREAL"_s,     u"ESFPREVISTO"_s,  u"CUSTOPLANEJADO"_s, u"CUSTOREAL"_s,
                     u"PERCUSTO"_s,   u"PERESFORCO"_s,   u"VRPERCONCPRJ"_s,   u"DTINIPLANPRJ"_s });
        QTest::newRow("cdsSoliServ")
            << 2
            << QStringList({ u"SOLICITACAO"_s, u"NMOPERADOR"_s, u"VRPERCONCSOL"_s, u"ESFPREV"_s,
                             u"HRPREV"_s, u"HRREAL"_s, u"ESFREAL"_s, u"PERESFORCO"_s,
                             u"DTENCESOLI"_s, u"DTFINITCRPRJ"_s, u"CUSTOPLANEJADO"_s,
                             u"CUSTOREAL"_s, u"PERCUSTO"_s, u"ATRASO"_s });
        QTest::newRow("cdsdbgEsforPla")
            << 3
            << QStringList({ u"ESFORCOPLA"_s, u"ESFORCOREAL"_s, u"PERCENTUALESF"_s, u"CUSTOREAL"_s,
                             u"CUSTOPLANEJADO"_s, u"PERCENTUALCUS"_s });
        QTest::newRow("cdsdbgPatch") << 4
                                     << QStringList({ u"NRBASELINEPR"_s, u"QUALIDADE"_s,
                                                      u"VARESCOPO"_s, u"SOLENTR"_s, u"STATUS"_s });
        QTest::newRow("cdsAcompanhamento")
            << 5
            << QStringList({ u"CDFILIAL"_s, u"NRTAREFA"_s, u"NRPLATIVTARE"_s, u"NMQUALIFPROC"_s,
                             u"DATA"_s, u"TEMPO"_s, u"TEMPOACOMPANHA"_s, u"PATCH"_s });
        QTest::newRow("cdsRespPlativ") << 6 << QStringList({ u"TXREATIVTARE"_s });
        QTest::newRow("cdsSoluPlativ") << 7
                                       << QStringList({ u"DSSOLUCMONIPROJ"_s, u"CDFILIAL"_s,
                                                        u"NRTAREFA"_s, u"NRPLATIVTARE"_s });
    }
    void fieldLists()
    {
        QFETCH(int, list);
        QFETCH(QStringList, names);
        const FieldList lists[]
            = { CamposVdFilial(), CamposProjeto(),        CamposSoliServ(),   CamposEsforPla(),
                CamposPatch(),    CamposAcompanhamento(), CamposRespPlativ(), CamposSoluPlativ() };
        TClientDataSet table;
        // The row's tag doubles as the table's object name, so it is set before the fields are
        // declared.
        table.setObjectName(QString::fromLatin1(QTest::currentDataTag()));
        DeclareFields(&table, lists[list]);
        QStringList declared;
        for (const TField *f : table.Fields())
            declared << f->FieldName();
        // The comparison goes position by position, so a moved column fails just as a missing one
        // does.
        QCOMPARE(declared, names);

        // A packet with exactly these columns loads.
        auto packet = std::make_shared<DataPacket>();
        // Name, kind and size come from the same list as the declared fields, so packet and table
        // agree by construction. No record is added.
        for (const FieldDef &def : lists[list])
            packet->fields.append({ QString::fromLatin1(def.name), def.kind, def.size });
        // The packet is handed over as a shared pointer to const, wrapped in a Variant. Loading it
        // must leave the table active even with zero records.
        table.SetData(Variant(std::shared_ptr<const DataPacket>(packet)));
        QVERIFY(table.Active());
        QCOMPARE(table.RecordCount(), 0);
    }

    void fieldDefinitions_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("size");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("format");
        QTest::addColumn<bool>("visible");
        // The kind column holds an int, so both the rows here and the actual value in the test are
        // cast from FieldKind.
        auto k = [](FieldKind kind) { return int(kind); };
        QTest::newRow("hidden branch") << "CDFILIAL" << k(FieldKind::String) << 4 << "CDFILIAL"
                                       << "" << false;
        QTest::newRow("code") << "CDPROJETO" << k(FieldKind::String) << 10 << "Cod. Projeto"
                              << "" << true;
        // The label is a single blank, which differs from an empty text; trimming it would fail
        // this row.
        QTest::newRow("situation, one blank label")
            << "IDSITPROJETO" << k(FieldKind::String) << 1 << " "
            << "" << false;
        // Number and date fields are expected to have size 0. The format is compared as text, not
        // by what it renders.
        QTest::newRow("money") << "CUSTOPLANEJADO" << k(FieldKind::Float) << 0 << "Custo Prev."
                               << "#,###,##0.00" << false;
        QTest::newRow("percentage") << "VRPERCONCPRJ" << k(FieldKind::Float) << 0 << "Conc."
                                    << "#####0%" << false;
        QTest::newRow("date") << "DTFIMPLANPRJ" << k(FieldKind::DateTime) << 0 << "Dt. Conc. Prev."
                              << "" << false;
        QTest::newRow("manager") << "NMOPERADOR" << k(FieldKind::String) << 40 << "Gerente"
                                 << "" << true;
        // This effort field is a text of 46 characters, not a number. The label has a non-ASCII
        // letter, and Qt Test reads such literals as UTF-8, so the source must stay in that
        // encoding.
        QTest::newRow("effort text") << "HRREAL" << k(FieldKind::String) << 46 << "Esforço Real"
                                     << "" << false;
    }
    void fieldDefinitions()
    {
        QFETCH(QString, field);
        TClientDataSet table;
        table.setObjectName(QStringLiteral("cdsProjeto"));
        DeclareFields(&table, CamposProjeto());
        const TField *f = table.FieldByName(field);
        // QTEST compares with the row's column of the given name, and the types must match, hence
        // the cast.
        QTEST(int(f->Kind()), "kind");
        QTEST(f->Size(), "size");
        QTEST(f->DisplayLabel(), "label");
        QTEST(f->DisplayFormat(), "format");
        QTEST(f->Visible(), "visible");
        // A field's object name is the table's name followed by the field name, as in
        // cdsProjetoCDFILIAL, so the table must be named before DeclareFields runs.
        QCOMPARE(f->objectName(), QStringLiteral("cdsProjeto") + field);
    }

    void declaringTwiceIsRefused()
    {
        TClientDataSet table;
        table.setObjectName(QStringLiteral("cdsVdFilial"));
        DeclareFields(&table, CamposVdFilial());
        QVERIFY_THROWS_EXCEPTION(EDatabaseError, DeclareFields(&table, CamposVdFilial()));
        // The refused call must add nothing: the two fields of the first declaration remain, not
        // three or four.
        QCOMPARE(table.Fields().size(), 2);
    }
};

// Runs without a GUI application object. The moc include after it is needed because the Q_OBJECT
// class is defined in a source file, not a header.
QTEST_GUILESS_MAIN(tst_AnCritProj)
#include "tst_anacritproj.moc"
