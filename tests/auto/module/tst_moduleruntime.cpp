/*
 * Checks how ModuleRuntime turns a screen code into a package name, loads the matching library and
 * runs its entries in a fixed order. The test package notes what is called in the log behind
 * Pkg_mqa20000_Log(), and the tests compare that list of events. Errors are compared by their
 * text, which errorOf() fetches. Before each test init() points the runtime at the test modules
 * and empties the log; cleanup() finalizes what was loaded, so packages do not pass from one test
 * to the next.
 */
#include <errors.h>
#include <moduleruntime.h>

#include "testmodulelog.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using namespace Qt::StringLiterals;

class tst_ModuleRuntime : public QObject
{
    Q_OBJECT

private:
    static QString buildDir() { return qEnvironmentVariable("MQA_BUILD_DIR"); }
    // An empty result means that f raised no Exception. Exceptions of other types are not caught
    // here and reach Qt Test.
    static QString errorOf(const std::function<void()> &f)
    {
        try {
            f();
        } catch (const Exception &e) {
            return e.Message();
        }
        return QString();
    }
    // Returned by reference, so that log() = {} empties the very object the package writes to.
    TestModuleLog &log() { return Pkg_mqa20000_Log(); }

private Q_SLOTS:
    void init()
    {
        // Set again for each test, because some tests below move the runtime to another directory.
        ModuleRuntime::setModulesDir(buildDir() + QStringLiteral("/testmodules"));
        log() = {};
    }
    void cleanup() { ModuleRuntime::FinalizeAll(); }

    void packageNameForScreen_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("package");
        QTest::newRow("viewer") << "MQA08000"
                                << "Pkg_mqa08000";
        QTest::newRow("sibling") << "MQA20000"
                                 << "Pkg_mqa20000";
        // Blanks at the ends are dropped and the case is folded, so " mqa20000 " gives the same
        // name as "MQA20000". A blank inside the code is refused further down.
        QTest::newRow("lower case and blanks") << " mqa20000 "
                                               << "Pkg_mqa20000";
        QTest::newRow("empty") << ""
                               << "";
        // The code becomes part of a library file name, so path separators must not get through.
        QTest::newRow("path climbing") << "../../tmp/x"
                                       << "";
        QTest::newRow("slash inside") << "MQA/08000"
                                      << "";
        QTest::newRow("blank inside") << "MQA 08000"
                                      << "";
        QTest::newRow("too long") << "MQA0800000000"
                                  << "";
        QTest::newRow("letters only") << "MQAXXXXX"
                                      << "";
    }
    void packageNameForScreen()
    {
        QFETCH(QString, code);
        QFETCH(QString, package);
        QString name;
        // When the lookup raises, the assignment does not happen and name stays empty; the refused
        // codes are checked for both signs.
        const QString error = errorOf([&] { name = ModuleRuntime::packageNameForScreen(code); });
        if (package.isEmpty()) {
            QVERIFY(name.isEmpty());
            QVERIFY2(error.startsWith(QStringLiteral("Código de tela inválido")),
                     qPrintable(error));
        } else {
            QCOMPARE(error, QString());
            QCOMPARE(name, package);
        }
    }

    void loadBPLInitializesOnceAndPassesParams()
    {
        QString branch = QStringLiteral("0001");
        LoadBPL(QStringLiteral("MQA20000"),
                { Variant::byRef(&branch), Variant(QStringLiteral("PRJ-7")), Variant(true) });
        // The order is part of the contract: the package's own Initialize, then its units, and the
        // parameters only after both.
        QCOMPARE(log().events,
                 QStringList({ u"Initialize"_s, u"unit init"_s, u"IniProcParams"_s }));
        QCOMPARE(log().lastParams,
                 VariantArray({ Variant(QStringLiteral("0001")), Variant(QStringLiteral("PRJ-7")),
                                Variant(true) }));
        // The type is checked apart from the value: true has to arrive as a Boolean, not just as
        // something that compares equal.
        QCOMPARE(log().lastParams.at(2).type(), Variant::Type::Boolean);

        TPackage *package = ModuleRuntime::FindPackage(QStringLiteral("Pkg_mqa20000"));
        QVERIFY(package);
        QCOMPARE(package->unitNames(), QStringList({ u"Cli_mqa20000"_s }));

        // A second opening reuses the loaded package: no second Initialize.
        LoadBPL(QStringLiteral("mqa20000"), { Variant(QStringLiteral("0002")) });
        // The log was not emptied in between, so the list holds both openings; the second added a
        // single IniProcParams.
        QCOMPARE(log().events,
                 QStringList(
                     { u"Initialize"_s, u"unit init"_s, u"IniProcParams"_s, u"IniProcParams"_s }));
        QCOMPARE(log().lastParams, VariantArray({ Variant(QStringLiteral("0002")) }));
        QCOMPARE(ModuleRuntime::LoadedPackages().size(), 1);
    }

    void unloadAndExitFinalize()
    {
        LoadBPL(QStringLiteral("MQA20000"));
        TPackage *package = ModuleRuntime::FindPackage(QStringLiteral("Pkg_mqa20000"));
        QVERIFY(package);
        ModuleRuntime::UnloadPackage(package);
        // After the unload the package pointer must not be used again, so the lookup goes by name.
        QVERIFY(!ModuleRuntime::FindPackage(QStringLiteral("Pkg_mqa20000")));
        QCOMPARE(log().events,
                 QStringList({ u"Initialize"_s, u"unit init"_s, u"IniProcParams"_s, u"unit fini"_s,
                               u"Finalize"_s }));

        // The emptied log separates the two rounds. FinalizeAll() has to give the same closing
        // order as UnloadPackage(): units first, then the package.
        log() = {};
        LoadBPL(QStringLiteral("MQA20000"));
        ModuleRuntime::FinalizeAll();
        QCOMPARE(log().events,
                 QStringList({ u"Initialize"_s, u"unit init"_s, u"IniProcParams"_s, u"unit fini"_s,
                               u"Finalize"_s }));
        QVERIFY(ModuleRuntime::LoadedPackages().isEmpty());
    }

    void paramsForScreenWithoutParamsEntryAreRefused()
    {
        // The real package opens its screen from IniProc alone.
        ModuleRuntime::setModulesDir(buildDir() + QStringLiteral("/modules"));
        const QString error = errorOf([] { LoadBPL(QStringLiteral("MQA08000"), { Variant(1) }); });
        QCOMPARE(error, QStringLiteral("A tela MQA08000 não recebe parâmetros."));
        // The refusal comes after the loading, so the package stays registered although its screen
        // was not opened.
        QVERIFY(ModuleRuntime::FindPackage(QStringLiteral("Pkg_mqa08000")));
    }

    void missingModuleIsNamed()
    {
        const QString error = errorOf([] { LoadBPL(QStringLiteral("MQA99999")); });
        QCOMPARE(error,
                 QStringLiteral("A tela MQA99999 não está instalada. "
                                "Verifique a instalação do sistema."));
        QVERIFY(ModuleRuntime::LoadedPackages().isEmpty());
    }

    void fileThatIsNoPackageIsRefused()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        // A real shared library, but without the package entries.
        QVERIFY(QFile::copy(QStringLiteral(NOT_A_PACKAGE_LIBRARY),
                            dir.filePath(QStringLiteral("libPkg_mqa77777.so"))));
        // The copy carries the name the runtime looks for: MQA77777 leads to libPkg_mqa77777.so in
        // this directory.
        ModuleRuntime::setModulesDir(dir.path());
        const QString error = errorOf([] { LoadBPL(QStringLiteral("MQA77777")); });
        QCOMPARE(error,
                 QStringLiteral("A tela MQA77777 não pôde ser aberta: o módulo instalado não "
                                "é um módulo de tela. Verifique a instalação do sistema."));
        QVERIFY(ModuleRuntime::LoadedPackages().isEmpty());
    }

    void brokenFileIsRefused()
    {
        QTemporaryDir dir;
        QFile junk(dir.filePath(QStringLiteral("libPkg_mqa66666.so")));
        QVERIFY(junk.open(QIODevice::WriteOnly));
        junk.write("not an ELF file");
        // Closing writes out the buffered bytes, so the loader finds the junk text and not an
        // empty file.
        junk.close();
        ModuleRuntime::setModulesDir(dir.path());
        const QString error = errorOf([] { LoadBPL(QStringLiteral("MQA66666")); });
        QCOMPARE(error,
                 QStringLiteral("A tela MQA66666 não pôde ser aberta: o módulo instalado está "
                                "danificado. Verifique a instalação do sistema."));
        QVERIFY(ModuleRuntime::LoadedPackages().isEmpty());
    }
};

// Runs with a QCoreApplication alone, so no test here may open a widget. The real package is
// loaded once, but the call is refused because of its parameters.
QTEST_GUILESS_MAIN(tst_ModuleRuntime)
#include "tst_moduleruntime.moc"
