// The language files installed with the application: every key the code looks up is in the
// English file, and every language has the same keys, the same placeholders with single spaces
// around them and texts of its own.
#include <QDirIterator>
#include <QRegularExpression>
#include <QtTest>

#include "maploader.h"

namespace {

const QString kFolder = QStringLiteral(GK_SOURCE_DIR "/i18n");

QMap<QString, QString> table(const QString &code)
{
    MapLoader loader;
    loader.loadXML(kFolder + "/" + code + ".xml", false);
    QMap<QString, QString> texts;
    for (const QString &key : loader.keys()) {
        texts.insert(key, loader.value(key.toUtf8().constData()));
    }
    return texts;
}

QStringList placeholders(const QString &text)
{
    static const QRegularExpression format(QStringLiteral("%[-+ 0-9.]*[sdu]"));
    QStringList found;
    auto it = format.globalMatch(text);
    while (it.hasNext()) {
        found << it.next().captured();
    }
    return found;
}

} // namespace

class TstLanguageFiles : public QObject
{
    Q_OBJECT

private slots:
    void everyKeyOfTheCodeIsInEnglish();
    void languageFile_data();
    void languageFile();
};

void TstLanguageFiles::everyKeyOfTheCodeIsInEnglish()
{
    const QMap<QString, QString> english = table("en");
    QVERIFY(english.size() > 200);
    static const QRegularExpression literal(
        QStringLiteral("\"((?:ids_[A-Za-z0-9_]+)|(?:IDD_[A-Za-z0-9_]+\\.[A-Za-z0-9_]+))\""));
    QStringList missing;
    int found = 0;
    QDirIterator files(
        GK_SOURCE_DIR "/src", { "*.cpp", "*.h" }, QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        QFile f(files.next());
        QVERIFY(f.open(QIODevice::ReadOnly));
        auto it = literal.globalMatch(QString::fromUtf8(f.readAll()));
        while (it.hasNext()) {
            const QString key = it.next().captured(1);
            ++found;
            if (!english.contains(key)) {
                missing << QFileInfo(f.fileName()).fileName() + ": " + key;
            }
        }
    }
    QVERIFY(found > 0);
    QVERIFY2(missing.isEmpty(), qPrintable(missing.join(", ")));
}

void TstLanguageFiles::languageFile_data()
{
    QTest::addColumn<QString>("code");
    for (const tagLanguage &language : g_langarr) {
        QTest::addRow("%s", language.code) << QString::fromLatin1(language.code);
    }
}

void TstLanguageFiles::languageFile()
{
    QFETCH(QString, code);
    const QMap<QString, QString> english = table("en");
    const QMap<QString, QString> texts = table(code);
    // An unreadable or malformed file would read as empty.
    QCOMPARE(texts.keys(), english.keys());
    int same = 0, words = 0;
    for (auto it = english.begin(); it != english.end(); ++it) {
        const QString &text = texts.value(it.key());
        QVERIFY2(!text.trimmed().isEmpty(), qPrintable(it.key()));
        QVERIFY2(placeholders(text) == placeholders(it.value()),
                 qPrintable(it.key() + ": " + text));
        // A value put in takes no more than one space on either side, of whatever width.
        static const QRegularExpression doubled(QStringLiteral(
            "[\\s\\x{3000}]{2,}%[-+ 0-9.]*[sdu]|%[-+ 0-9.]*[sdu][\\s\\x{3000}]{2,}"));
        QVERIFY2(!text.contains(doubled), qPrintable(it.key() + ": [" + text + "]"));
        // Words of four letters or more; abbreviations and units may stay as they are, and
        // languages share many words (Position, Gamma), but a copy of English fails.
        if (it.value().count(QRegularExpression(QStringLiteral("[A-Za-z]{4,}"))) > 0) {
            ++words;
            same += text == it.value() ? 1 : 0;
        }
    }
    if (code != QLatin1String("en")) {
        QVERIFY2(same * 5 < words,
                 qPrintable(QString("%1 of %2 texts are the English ones").arg(same).arg(words)));
    }
}

QTEST_GUILESS_MAIN(TstLanguageFiles)
#include "tst_languagefiles.moc"
