// The language table: the order in which the language files are read, how their elements make
// keys, the language a locale stands for, and files that are missing, broken or hostile.
#include <QLocale>
#include <QTemporaryDir>
#include <QtTest>

#include "maploader.h"

namespace {

// A language file around its sections.
QByteArray file(const QByteArray &body)
{
    // The body goes in as it stands, without escaping, so a caller has to pass well-formed XML
    // unless a broken file is what it wants.
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<language>" + body + "</language>\n";
}

} // namespace

using Files = QMap<QString, QByteArray>;
// Needed for a QTest column to carry the map in a QVariant. The alias keeps the comma of the
// template arguments out of the macro, which would take it for a second argument.
Q_DECLARE_METATYPE(Files)

class TstMapLoader : public QObject
{
    Q_OBJECT

private slots:
    void readingRules_data();
    void readingRules();
    void declaredEncoding();
    void absentKeyIsEmpty();
    void brokenAndHostileFiles_data();
    void brokenAndHostileFiles();
    void languageTable();
    void localeChoosesLanguage_data();
    void localeChoosesLanguage();
    void placeholdersFilled_data();
    void placeholdersFilled();

private:
    // True when the file opened and took the whole content; a short write counts as failure. The
    // file is closed when f goes out of scope, so init can read it straight afterwards.
    static bool write(const QString &path, const QByteArray &content)
    {
        QFile f(path);
        return f.open(QIODevice::WriteOnly) && f.write(content) == content.size();
    }
};

// A row gives the files to write, the code passed to init, the key to look up, its expected text
// and whether keys() lists it. The last column is needed because value() is empty both for an
// absent key and for one whose text is empty.
void TstMapLoader::readingRules_data()
{
    QTest::addColumn<Files>("files");
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<bool>("present");

    // The key "dup" stands twice with different texts, so the text found tells which of the two
    // the loader kept.
    const QByteArray en
        = file("<string><str id=\"ids_ok\" val=\"OK\"/><str id=\"ids_cancel\" val=\"Cancel\"/>"
               "<str id=\"dup\" val=\"first\"/><str id=\"dup\" val=\"second\"/></string>");
    QTest::addRow("chosenLanguageWins")
        << Files { { "en.xml", en },
                   { "fr.xml", file("<string><str id=\"ids_ok\" val=\"D'accord\"/></string>") } }
        << "fr"
        << "ids_ok"
        << "D'accord" << true;
    // The French file has no ids_cancel, so its text can come from en.xml alone, although French
    // was asked for.
    QTest::addRow("englishFillsMissingKey")
        << Files { { "en.xml", en },
                   { "fr.xml", file("<string><str id=\"ids_ok\" val=\"D'accord\"/></string>") } }
        << "fr"
        << "ids_cancel"
        << "Cancel" << true;
    // English read once with fill off: the later of two texts wins.
    QTest::addRow("englishAloneLaterWins") << Files { { "en.xml", en } } << "en"
                                           << "dup"
                                           << "second" << true;
    // English as the fill-in pass: its first text wins.
    QTest::addRow("fillPassFirstWins") << Files { { "en.xml", en }, { "fr.xml", file("") } } << "fr"
                                       << "dup"
                                       << "first" << true;
    QTest::addRow("laterInChosenFileWins")
        << Files { { "fr.xml",
                     file("<string><str id=\"k\" val=\"a\"/><str id=\"k\" val=\"b\"/></string>") } }
        << "fr"
        << "k"
        << "b" << true;
    // The "all" section stands last in the file, yet the dialog text wins: the order in which
    // sections are read decides, not their place in the document.
    QTest::addRow("dialogReadAfterAll")
        << Files { { "fr.xml",
                     file("<dialog><str id=\"k\" val=\"dialog\"/></dialog><all><str id=\"k\" "
                          "val=\"all\"/></all>") } }
        << "fr"
        << "k"
        << "dialog" << true;
    QTest::addRow("stringReadAfterAll")
        << Files { { "fr.xml",
                     file("<string><str id=\"k\" val=\"string\"/></string><all><str id=\"k\" "
                          "val=\"all\"/></all>") } }
        << "fr"
        << "k"
        << "string" << true;
    // The id of the group and the id of the item are joined by a dot, so "con" inside "IDD_SFT" is
    // found as "IDD_SFT.con" and, as dlgItemHasNoPlainKey checks, not as "con".
    const QByteArray dlg = file("<dialog><dlg id=\"IDD_SFT\"><str id=\"con\" val=\"Continue\"/>"
                                "<str id=\"res\" val=\"Choose Again\"/></dlg></dialog>");
    QTest::addRow("dlgGroupMakesKeyCon") << Files { { "en.xml", dlg } } << "en"
                                         << "IDD_SFT.con"
                                         << "Continue" << true;
    QTest::addRow("dlgGroupMakesKeyRes") << Files { { "en.xml", dlg } } << "en"
                                         << "IDD_SFT.res"
                                         << "Choose Again" << true;
    QTest::addRow("dlgItemHasNoPlainKey") << Files { { "en.xml", dlg } } << "en"
                                          << "con"
                                          << "" << false;
    // An item inside another item is not reached: "a" would be read here, "inner" must not even
    // appear among the keys.
    QTest::addRow("strNestedInStrIgnored")
        << Files { { "en.xml",
                     file("<string><str id=\"a\" val=\"1\"><str id=\"inner\" "
                          "val=\"2\"/></str></string>") } }
        << "en"
        << "inner"
        << "" << false;
    QTest::addRow("secondStringIgnored")
        << Files { { "en.xml",
                     file("<string><str id=\"a\" val=\"1\"/></string><string><str id=\"b\" "
                          "val=\"2\"/></string>") } }
        << "en"
        << "b"
        << "" << false;
    // The first dialog is empty but still counts as the first, so the group in the second one is
    // passed over.
    QTest::addRow("secondDialogIgnored")
        << Files { { "en.xml",
                     file("<dialog/><dialog><dlg id=\"D\"><str id=\"x\" "
                          "val=\"1\"/></dlg></dialog>") } }
        << "en"
        << "D.x"
        << "" << false;
    QTest::addRow("strOutsideSectionsIgnored")
        << Files { { "en.xml", file("<str id=\"loose\" val=\"1\"/>") } } << "en"
        << "loose"
        << "" << false;
    // The section sits one level below the root's own children and is found all the same; it is
    // the items that must be in the right place.
    QTest::addRow("sectionsFoundAtAnyDepth")
        << Files { { "en.xml",
                     file("<group><string><str id=\"deep\" val=\"found\"/></string></group>") } }
        << "en"
        << "deep"
        << "found" << true;
    // An item without val enters the table with an empty text. English has "OK" for the same key
    // but does not replace it, because filling in goes by whether the key is there, not by whether
    // its text is empty.
    QTest::addRow("missingValIsEmptyText")
        << Files { { "fr.xml", file("<string><str id=\"ids_ok\"/></string>") }, { "en.xml", en } }
        << "fr"
        << "ids_ok"
        << "" << true;
    QTest::addRow("elementNamesAreCaseSensitive")
        << Files { { "en.xml", file("<String><str id=\"k\" val=\"1\"/></String>") } } << "en"
        << "k"
        << "" << false;
    // No xx.xml is written, so the table is filled from English alone.
    QTest::addRow("unknownCodeShowsEnglish") << Files { { "en.xml", en } } << "xx"
                                             << "ids_ok"
                                             << "OK" << true;
}

// Writes the row's files into a fresh folder, reads them through init and then checks the text and
// the presence of the key separately. A new loader for each row keeps texts of an earlier row out.
void TstMapLoader::readingRules()
{
    QFETCH(Files, files);
    QFETCH(QString, code);
    QFETCH(QString, key);
    QFETCH(QString, expected);
    QFETCH(bool, present);
    QTemporaryDir dir;
    for (auto it = files.begin(); it != files.end(); ++it) {
        QVERIFY(write(dir.filePath(it.key()), it.value()));
    }
    MapLoader table;
    // Constructing a loader is enough to make g_ml point to it, before init has run.
    QCOMPARE(g_ml, &table);
    table.init(code, dir.path());
    QCOMPARE(table.value(key.toUtf8().constData()), expected);
    QCOMPARE(table.keys().contains(key), present);
}

// The file() helper is not used here because it declares UTF-8. The literal is split after \xe7
// because a hex escape takes in all hex digits that follow, and the "a" of "ais" is one.
void TstMapLoader::declaredEncoding()
{
    QTemporaryDir dir;
    // "Français" in ISO-8859-1, as its declaration says.
    QVERIFY(write(
        dir.filePath("fr.xml"),
        "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><l><string><str id=\"k\" val=\"Fran\xe7"
        "ais\"/></string></l>"));
    MapLoader table;
    table.init("fr", dir.path());
    QCOMPARE(table.value("k"), QString::fromUtf8("Français"));
}

void TstMapLoader::absentKeyIsEmpty()
{
    MapLoader table;
    QVERIFY(table.value("ids_nothing").isEmpty());
    // Before the files are read every text is empty.
    QVERIFY(table.value("ids_ok").isEmpty());
}

// Contents for fr.xml that the loader has to survive. Except for the missing file and the PNG
// bytes, they carry or begin a French text for ids_ok, so the test can tell whether the file was
// used.
void TstMapLoader::brokenAndHostileFiles_data()
{
    QTest::addColumn<QByteArray>("french");

    // A null array stands for no file at all; the test then leaves fr.xml unwritten.
    QTest::addRow("missing") << QByteArray();
    // The second str is never closed. The first one is complete and comes before the error, so a
    // loader that stored items while parsing would wrongly keep "Bon".
    QTest::addRow("notWellFormed")
        << QByteArray("<?xml version=\"1.0\"?><l><string><str id=\"ids_ok\" val=\"Bon\"/>"
                      "<str id=\"x\" val=\"unclosed\"></string></l>");
    // The declaration, its line break and the two opening tags take 57 bytes, so a cut at 60
    // leaves just "<st" of the first item.
    QTest::addRow("truncated")
        << file("<string><str id=\"ids_ok\" val=\"Bon\"/></string>").left(60);
    // The length is given because the data holds zero bytes, at the first of which a plain string
    // constructor would stop.
    QTest::addRow("notXmlAtAll") << QByteArray("\x89PNG\r\n\x1a\n\0\0\0binary", 17);
    // Entities that expand to billions of characters.
    QByteArray laughs = "<?xml version=\"1.0\"?><!DOCTYPE l [<!ENTITY a \"aaaaaaaaaa\">";
    // Entity a is ten characters and the following ones name their predecessor ten times: b makes
    // 100 characters, c 1000, and k 10 to the power of 11.
    for (char c = 'b'; c <= 'k'; ++c) {
        const char prev = char(c - 1);
        laughs += QByteArray("<!ENTITY ") + c + " \""
            + QByteArray("&").append(prev).append(';').repeated(10) + "\">";
    }
    laughs += "]><l><string><str id=\"ids_ok\" val=\"&k;\"/></string></l>";
    QTest::addRow("entityExpansion") << laughs;
    // Nested a hundred thousand levels deep around a string section.
    const int depth = 100000;
    // This one is well-formed, and its text is expected to be read in spite of the depth.
    QTest::addRow("deepNesting") << ("<?xml version=\"1.0\"?>" + QByteArray("<n>").repeated(depth)
                                     + "<string><str id=\"ids_ok\" val=\"Bon\"/></string>"
                                     + QByteArray("</n>").repeated(depth));
    // The XML is well-formed but holds a value of nine megabytes, and the test expects the English
    // text in its place.
    QTest::addRow("hugeFile") << file("<string><str id=\"ids_ok\" val=\""
                                      + QByteArray(9 * 1024 * 1024, 'x') + "\"/></string>");
}

// English is intact in all rows and French is the file under test. ids_no is in English alone and
// must be found whether or not the French file was taken.
void TstMapLoader::brokenAndHostileFiles()
{
    QFETCH(QByteArray, french);
    QTemporaryDir dir;
    QVERIFY(write(
        dir.filePath("en.xml"),
        file("<string><str id=\"ids_ok\" val=\"OK\"/><str id=\"ids_no\" val=\"No\"/></string>")));
    // isNull and not isEmpty, since a null array means that the file is missing while an empty one
    // would be a file without content.
    if (!french.isNull()) {
        QVERIFY(write(dir.filePath("fr.xml"), french));
    }
    // A reader that hangs on one of these never returns from init, and QtTest's watchdog fails the
    // test function: no clock of the test's own, which a loaded machine could overrun.
    MapLoader table;
    table.init("fr", dir.path());
    // Nothing of a file that could not be read whole enters; English fills the table.
    if (QTest::currentDataTag() == QLatin1String("deepNesting")) {
        QCOMPARE(table.value("ids_ok"), QString("Bon"));
    } else {
        QCOMPARE(table.value("ids_ok"), QString("OK"));
    }
    QCOMPARE(table.value("ids_no"), QString("No"));
    // "x" is the item of the notWellFormed row at which parsing fails; English has no such key, so
    // finding it would mean that part of the broken file got in.
    QVERIFY(!table.keys().contains("x"));
}

// Pins the codes and their order, so that inserting or moving a language shows up here as a
// failure.
void TstMapLoader::languageTable()
{
    const QStringList codes = { "en", "ca", "fr",   "de", "id", "it",   "ja", "ko",
                                "pl", "ru", "hans", "es", "th", "hant", "tr" };
    // Compared before the loop, because a failed QCOMPARE leaves the function and so keeps the
    // loop from indexing past the end of a shorter table.
    QCOMPARE(int(sizeof(g_langarr) / sizeof(g_langarr[0])), codes.size());
    for (int i = 0; i < codes.size(); ++i) {
        QCOMPARE(QString::fromLatin1(g_langarr[i].code), codes[i]);
    }
    // Entries 6 and 13 are "ja" and "hant" in the list above. Their names show whether characters
    // outside ASCII survive in the wide strings.
    QCOMPARE(QString::fromWCharArray(g_langarr[6].name), QString::fromUtf8("Japanese (日本語)"));
    QCOMPARE(QString::fromWCharArray(g_langarr[13].name),
             QString::fromUtf8("Traditional Chinese (繁體中文)"));
}

void TstMapLoader::localeChoosesLanguage_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("code");
    // Italian has an entry in g_langarr, yet its locale gives English; Portuguese in the next row
    // has no entry and falls back to English as well.
    QTest::addRow("italianIsEnglish") << "it_IT"
                                      << "en";
    QTest::addRow("portugueseIsEnglish") << "pt_BR"
                                         << "en";
    QTest::addRow("english") << "en_GB"
                             << "en";
    // Chinese is the one language here where the region decides: Taiwan, Hong Kong and Macau give
    // "hant", mainland China and Singapore "hans".
    QTest::addRow("chineseTaiwan") << "zh_TW"
                                   << "hant";
    QTest::addRow("chineseHongKong") << "zh_HK"
                                     << "hant";
    QTest::addRow("chineseMacau") << "zh_MO"
                                  << "hant";
    QTest::addRow("chineseMainland") << "zh_CN"
                                     << "hans";
    QTest::addRow("chineseSingapore") << "zh_SG"
                                      << "hans";
    QTest::addRow("catalan") << "ca_ES"
                             << "ca";
    QTest::addRow("french") << "fr_FR"
                            << "fr";
    QTest::addRow("german") << "de_DE"
                            << "de";
    QTest::addRow("indonesian") << "id_ID"
                                << "id";
    QTest::addRow("japanese") << "ja_JP"
                              << "ja";
    QTest::addRow("korean") << "ko_KR"
                            << "ko";
    QTest::addRow("polish") << "pl_PL"
                            << "pl";
    QTest::addRow("russian") << "ru_RU"
                             << "ru";
    // Outside Chinese the region plays no part, so Mexican Spanish is plain "es".
    QTest::addRow("spanishMexico") << "es_MX"
                                   << "es";
    QTest::addRow("thai") << "th_TH"
                          << "th";
    QTest::addRow("turkish") << "tr_TR"
                             << "tr";
}

void TstMapLoader::localeChoosesLanguage()
{
    QFETCH(QString, locale);
    QFETCH(QString, code);
    QCOMPARE(MapLoader::languageForLocale(QLocale(locale)), code);
}

void TstMapLoader::placeholdersFilled_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("placeholder");
    QTest::addColumn<QStringList>("values");
    QTest::addColumn<QString>("filled");
    QTest::addRow("one") << "%d bits" << "%d" << QStringList { "16" } << "16 bits";
    QTest::addRow("inOrder") << "between %s and %s." << "%s" << QStringList { "1ms", "5s" }
                             << "between 1ms and 5s.";
    // More values than placeholders: "8" goes in and "9" is dropped without trace.
    QTest::addRow("tooFew") << "%d" << "%d" << QStringList { "8", "9" } << "8";
    // Fewer values than placeholders: "a" and "b" fill the first two, and the third "%s" stays in
    // the text.
    QTest::addRow("tooMany") << "%s to %s or %s" << "%s" << QStringList { "a", "b" }
                             << "a to b or %s";
    QTest::addRow("none") << "bits" << "%d" << QStringList { "8" } << "bits";
    // Other format directives stay literal and a value is never read as a placeholder again.
    QTest::addRow("odd") << "%n%s%x %d" << "%d" << QStringList { "%d%s" } << "%n%s%x %d%s";
    // An empty placeholder leaves the text alone. An empty search string matches at any position,
    // so without this rule "8" would be put in at the start.
    QTest::addRow("noPlaceholder") << "%d" << "" << QStringList { "8" } << "%d";
}

void TstMapLoader::placeholdersFilled()
{
    QFETCH(QString, text);
    QFETCH(QString, placeholder);
    QFETCH(QStringList, values);
    QFETCH(QString, filled);
    QCOMPARE(fillPlaceholders(text, placeholder, values), filled);
}

QTEST_GUILESS_MAIN(TstMapLoader)
#include "tst_maploader.moc"
