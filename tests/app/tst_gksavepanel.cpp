// The save-naming page: names under every folder, stamp and type rule on a fixed clock, the
// shared counter, steps around existing files, folders that cannot be made, out-of-range rules
// from a hand-edited store, and the fields that edit the image or the video rules.
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include "gksavepanel.h"
#include "maploader.h"
#include "testsettings.h"

namespace {

// 17 July 2019, 09:05:03. Month, hour, minute and second are single digits, so the expected stamps
// also prove zero padding: 190717090503, not 19717953.
const QDateTime kNow(QDate(2019, 7, 17), QTime(9, 5, 3));

// Gives the image and the video half the same five values, so one data row serves whichever kind
// of name the test then asks for.
SSParam sameRules(const QString &folder, int subPath, const QString &prefix, int rules, int type)
{
    return { folder, subPath, prefix, rules, type, folder, subPath, prefix, rules, type };
}

// A page on the fixed clock.
struct Page
{
    // The clock is set after the panel's constructor has run, so whatever the constructor itself
    // works out does not see the fixed time. The default rule is the counter, whose example holds
    // no stamp.
    explicit Page(bool withChoice = true)
        : panel(withChoice)
    {
        panel.setClock([] { return kNow; });
    }
    template<class T>
    T *child(const char *name)
    {
        // The lookup goes by object name and type and yields null when either differs. Callers
        // dereference the result at once, so renaming a widget in the panel means renaming it
        // here.
        return panel.findChild<T *>(name);
    }
    GkSavePanel panel;
};

void touch(const QString &path)
{
    // QFile does not create missing folders, so the path to the file is made first.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
}

} // namespace

// Each test builds a fresh Page on a fixed clock, feeds rules in through setParams() or the named
// widgets, and reads the outcome from getFileName(), getParams() and the example label.
// getFileName() has side effects: it makes the folder and uses up a number under the counter rule,
// but leaves the file itself to the caller. The example label shows the same rules without either
// effect. Because the counter lives in the panel, the order of getFileName() calls within a test
// decides the numbers expected.
class TstGkSavePanel : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void construction();
    void naming_data();
    void naming();
    void counterIsSharedAndPadded();
    void existingFiles_data();
    void existingFiles();
    void folderCannotBeMade_data();
    void folderCannotBeMade();
    void exampleFollowsTheBoxes_data();
    void exampleFollowsTheBoxes();
    void fieldsEditTheShownBlock();
    void pageWithoutChoice();
    void browse_data();
    void browse();

private:
    TemporarySettings m_settings; // the folder dialog keeps its history there
    MapLoader m_table;
};

void TstGkSavePanel::initTestCase()
{
    // Loaded once before any page is built; construction() compares box entries with English
    // texts.
    m_table.init("en", GK_SOURCE_DIR "/i18n");
}

void TstGkSavePanel::construction()
{
    Page page;
    QCOMPARE(page.panel.getParams(), SSParam());
    // The example has no folder part here, although the path field already shows the pictures
    // folder.
    QCOMPARE(page.child<QLabel>("example")->text(), QString("0001.png"));
    QCOMPARE(page.child<QLineEdit>("path")->text(),
             QStandardPaths::writableLocation(QStandardPaths::PicturesLocation));
    QCOMPARE(page.child<QComboBox>("subPath")->currentIndex(), 0);
    QCOMPARE(page.child<QComboBox>("subPath")->itemText(2),
             QString("Year(YYYY)\\Month(MM)\\Day(DD)"));
    // Entry 4 is the counter rule, which is why the example above reads 0001 and not a stamp.
    QCOMPARE(page.child<QComboBox>("rules")->currentIndex(), 4);
    QCOMPARE(page.child<QComboBox>("rules")->itemText(3), QString("yyyy-mm-dd-HH-MM-SS"));
    QCOMPARE(page.child<QComboBox>("type")->count(), 3);
    QVERIFY(page.child<QRadioButton>("image")->isChecked());
}

// As the rows show, subPath 0 adds no folder, 1 adds 190717 and 2 adds 19/07/17; rules 0 to 3 are
// stamps and 4 is the counter; image types 0, 1 and 2 give jpg, png and tif. So 1, "IMG_", 1, 1
// becomes 190717/IMG_20190717090503.png.
void TstGkSavePanel::naming_data()
{
    QTest::addColumn<bool>("video");
    QTest::addColumn<int>("subPath");
    QTest::addColumn<QString>("prefix");
    QTest::addColumn<int>("rules");
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("expected"); // under the base folder

    QTest::addRow("shortStamp") << false << 0 << "" << 0 << 0 << "190717090503.jpg";
    QTest::addRow("longStampInDayFolder")
        << false << 1 << "IMG_" << 1 << 1 << "190717/IMG_20190717090503.png";
    QTest::addRow("dashedStampInYearMonthDayFolders")
        << false << 2 << "" << 2 << 2 << "19/07/17/19-07-17-09-05-03.tif";
    QTest::addRow("longDashedStamp") << false << 0 << "x" << 3 << 0 << "x2019-07-17-09-05-03.jpg";
    QTest::addRow("counter") << false << 0 << "IMG_" << 4 << 0 << "IMG_0001.jpg";
    QTest::addRow("prefixAndPngInDayFolder")
        << false << 1 << "A" << 0 << 1 << "190717/A190717090503.png";
    // Type 1 would be png for an image; a video gets mp4 whatever its type says.
    QTest::addRow("videoTypeHasNoEffect") << true << 1 << "V" << 4 << 1 << "190717/V0001.mp4";
    QTest::addRow("videoStamp") << true << 2 << "" << 3 << 0 << "19/07/17/2019-07-17-09-05-03.mp4";
    // Out of range, as a hand-edited store may hold them.
    QTest::addRow("subPathAboveRange") << false << 3 << "A" << 0 << 1 << "A190717090503.png";
    QTest::addRow("subPathNegative") << false << -1 << "A" << 0 << 1 << "A190717090503.png";
    // An unknown naming rule adds nothing after the prefix, so the name is the bare "P" with its
    // extension.
    QTest::addRow("rulesAboveRange") << false << 0 << "P" << 5 << 0 << "P.jpg";
    QTest::addRow("rulesNegative") << false << 0 << "P" << -1 << 0 << "P.jpg";
    QTest::addRow("videoRulesAboveRange") << true << 0 << "V" << 99 << 0 << "V.mp4";
    // An unknown image type is named as jpg, the first entry, not as the nearest one: type 3 gives
    // P0001.jpg although the type box will show entry 2.
    QTest::addRow("imageTypeAboveRange") << false << 0 << "P" << 4 << 3 << "P0001.jpg";
    QTest::addRow("imageTypeNegative") << false << 0 << "P" << 4 << -7 << "P0001.jpg";
}

void TstGkSavePanel::naming()
{
    QFETCH(bool, video);
    QFETCH(int, subPath);
    QFETCH(QString, prefix);
    QFETCH(int, rules);
    QFETCH(int, type);
    QFETCH(QString, expected);
    QTemporaryDir dir;
    Page page;
    const SSParam params = sameRules(dir.path(), subPath, prefix, rules, type);
    page.panel.setParams(params);

    // Asked before setImageMode(), so the kind of name depends on the argument and not on the
    // block being shown.
    const QString name = page.panel.getFileName(video);
    QCOMPARE(name, dir.path() + "/" + expected);
    QVERIFY(QFileInfo(QFileInfo(name).absolutePath()).isDir());
    QVERIFY(!QFileInfo::exists(name));

    // The boxes show the nearest entry; the rules themselves are kept as given.
    page.panel.setImageMode(!video);
    auto *typeBox = page.child<QComboBox>("type");
    QCOMPARE(page.child<QComboBox>("subPath")->currentIndex(), qBound(0, subPath, 2));
    QCOMPARE(page.child<QComboBox>("rules")->currentIndex(), qBound(0, rules, 4));
    // The upper limit comes from the box because its list depends on the mode. Image type 3 is
    // shown as entry 2 of three, while video type 1 is shown as entry 0, the only one there.
    QCOMPARE(typeBox->currentIndex(), qBound(0, type, typeBox->count() - 1));
    // Filling the boxes must not write their clamped values back: a subPath of 3 is shown as 2 but
    // still read as 3.
    QCOMPARE(page.panel.getParams(), params);
}

void TstGkSavePanel::counterIsSharedAndPadded()
{
    QTemporaryDir dir;
    Page page;
    page.panel.setParams(sameRules(dir.path(), 0, "", 4, 0));
    QCOMPARE(page.panel.getFileName(false), dir.path() + "/0001.jpg");
    QCOMPARE(page.panel.getFileName(true), dir.path() + "/0002.mp4");
    // Uses up the numbers 3 to 9998, alternating image and video, so that the next call gets 9999.
    // No file is ever created, so no name needs a step aside.
    for (int n = 3; n < 9999; ++n) {
        page.panel.getFileName(n % 2 == 0);
    }
    QCOMPARE(page.panel.getFileName(false), dir.path() + "/9999.jpg");
    // Four digits are a minimum width, not a limit: the number after 9999 is written in full and
    // does not wrap.
    QCOMPARE(page.panel.getFileName(true), dir.path() + "/10000.mp4");
    // The example never uses the counter up.
    QCOMPARE(page.child<QLabel>("example")->text(), dir.path() + "/0001.jpg");
}

// A taken name gets the lowest free number in brackets before its extension. With 0001.jpg and
// 0001(2).jpg present, the gap at (1) is filled.
void TstGkSavePanel::existingFiles_data()
{
    QTest::addColumn<bool>("video");
    QTest::addColumn<int>("rules");
    QTest::addColumn<QStringList>("existing");
    QTest::addColumn<QString>("expected");

    QTest::addRow("sameSecond") << false << 0 << QStringList { "190717090503.jpg" }
                                << "190717090503(1).jpg";
    QTest::addRow("sameSecondTwice")
        << false << 0 << QStringList { "190717090503.jpg", "190717090503(1).jpg" }
        << "190717090503(2).jpg";
    QTest::addRow("counterOfAnEarlierRun")
        << false << 4 << QStringList { "0001.jpg" } << "0001(1).jpg";
    QTest::addRow("firstFreeNumber")
        << false << 4 << QStringList { "0001.jpg", "0001(2).jpg" } << "0001(1).jpg";
    QTest::addRow("video") << true << 4 << QStringList { "0001.mp4" } << "0001(1).mp4";
    // The whole name with its extension must be taken to count, so 0001.png and 0001.mp4 leave
    // 0001.jpg free.
    QTest::addRow("otherExtensionIsFree")
        << false << 4 << QStringList { "0001.png", "0001.mp4" } << "0001.jpg";
    // The trailing slash tells the test to make a folder instead of a file; a folder of that name
    // blocks it just as a file does.
    QTest::addRow("folderOfTheName") << false << 4 << QStringList { "0001.jpg/" } << "0001(1).jpg";
}

void TstGkSavePanel::existingFiles()
{
    QFETCH(bool, video);
    QFETCH(int, rules);
    QFETCH(QStringList, existing);
    QFETCH(QString, expected);
    QTemporaryDir dir;
    for (const QString &name : existing) {
        if (name.endsWith('/')) {
            QVERIFY(QDir(dir.path()).mkpath(name));
        } else {
            touch(dir.filePath(name));
        }
    }
    Page page;
    page.panel.setParams(sameRules(dir.path(), 0, "", rules, 0));
    QCOMPARE(page.panel.getFileName(video), dir.path() + "/" + expected);
}

void TstGkSavePanel::folderCannotBeMade_data()
{
    QTest::addColumn<QString>("base"); // %1 is the temporary folder
    QTest::addColumn<int>("subPath");
    QTest::addColumn<QString>("plainFile"); // a regular file in the way

    QTest::addRow("baseUnderRegularFile") << "%1/plain/photos" << 0 << "plain";
    QTest::addRow("baseIsRegularFile") << "%1/plain" << 0 << "plain";
    QTest::addRow("dayFolderIsRegularFile") << "%1" << 1 << "190717";
    // With subPath 2 the path needs 19/07/17, and the regular file named 19 stops it at the first
    // level.
    QTest::addRow("monthFolderUnderRegularFile") << "%1" << 2 << "19";
    QTest::addRow("noBaseFolder") << "" << 0 << "";
}

void TstGkSavePanel::folderCannotBeMade()
{
    QFETCH(QString, base);
    QFETCH(int, subPath);
    QFETCH(QString, plainFile);
    QTemporaryDir dir;
    if (!plainFile.isEmpty()) {
        touch(dir.filePath(plainFile));
    }
    const QStringList before = QDir(dir.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries);
    Page page;
    // QString::replace() changes the string in place, so it works on a copy of the row's value.
    page.panel.setParams(sameRules(QString(base).replace("%1", dir.path()), subPath, "", 4, 0));
    QCOMPARE(page.panel.getFileName(false), QString());
    QCOMPARE(page.panel.getFileName(true), QString());
    // Compares with the listing taken before the calls, so a failed attempt may leave nothing new
    // in the temporary folder.
    QCOMPARE(QDir(dir.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), before);

    // A failure does not use the counter up.
    page.panel.setParams(sameRules(dir.filePath("ok"), 0, "", 4, 0));
    // The same page has failed twice by now, once per kind, and still hands out 0001. The folder
    // "ok" did not exist beforehand either.
    QCOMPARE(page.panel.getFileName(false), dir.filePath("ok/0001.jpg"));
}

void TstGkSavePanel::exampleFollowsTheBoxes_data()
{
    QTest::addColumn<int>("rules");
    QTest::addColumn<QString>("expected"); // under the base folder

    QTest::addRow("shortStamp") << 0 << "190717/A190717090503.png";
    QTest::addRow("longStamp") << 1 << "190717/A20190717090503.png";
    QTest::addRow("dashedStamp") << 2 << "190717/A19-07-17-09-05-03.png";
    QTest::addRow("longDashedStamp") << 3 << "190717/A2019-07-17-09-05-03.png";
    QTest::addRow("counter") << 4 << "190717/A0001.png";
}

void TstGkSavePanel::exampleFollowsTheBoxes()
{
    QFETCH(int, rules);
    QFETCH(QString, expected);
    QTemporaryDir dir;
    Page page;
    // The starting rule must differ from the one under test, because a combo box reports no change
    // when it is set to its current entry. Rule 0 therefore starts from 4, and the others start
    // from 0.
    page.panel.setParams(sameRules(dir.path(), 1, "A", rules == 0 ? 4 : 0, 1));
    page.child<QComboBox>("rules")->setCurrentIndex(rules);
    QCOMPARE(page.child<QLabel>("example")->text(), dir.path() + "/" + expected);
    QCOMPARE(page.panel.getParams().imageRules, rules);
    // The example makes no folder.
    QVERIFY(!QFileInfo::exists(dir.filePath("190717")));
}

void TstGkSavePanel::fieldsEditTheShownBlock()
{
    QTemporaryDir dir;
    Page page;
    // The two halves differ in every field, so a value shown or stored in the wrong block is
    // noticed.
    SSParam params { dir.filePath("pictures"), 0, "I", 0, 2, dir.filePath("movies"), 2, "V", 4, 0 };
    page.panel.setParams(params);
    page.panel.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page.panel));
    auto *path = page.child<QLineEdit>("path");
    auto *type = page.child<QComboBox>("type");
    QCOMPARE(path->text(), params.imagePath);
    QVERIFY(type->isEnabled());

    page.child<QRadioButton>("video")->click();
    QCOMPARE(path->text(), params.videoPath);
    QCOMPARE(page.child<QComboBox>("subPath")->currentIndex(), 2);
    QCOMPARE(type->count(), 1);
    // Videos have a single type, so there is nothing to choose and the box is locked.
    QVERIFY(!type->isEnabled());
    QCOMPARE(page.child<QLabel>("example")->text(), params.videoPath + "/19/07/17/V0001.mp4");

    // The key goes in after the existing text, turning "V" into "V_".
    QTest::keyClicks(page.child<QLineEdit>("prefix"), "_");
    page.child<QComboBox>("rules")->setCurrentIndex(1);
    params.videoPrefix = "V_";
    params.videoRules = 1;
    // Compares all the rules, so the edits must have reached the video half and left the image
    // half alone.
    QCOMPARE(page.panel.getParams(), params);

    page.child<QRadioButton>("image")->click();
    QCOMPARE(path->text(), params.imagePath);
    QCOMPARE(type->currentIndex(), 2);
    type->setCurrentIndex(1);
    params.imageType = 1;
    QCOMPARE(page.panel.getParams(), params);
    // Rule 0 and the newly picked type 1 give I190717090503.png, and subPath 0 puts it straight
    // into the pictures folder.
    QCOMPARE(page.child<QLabel>("example")->text(), params.imagePath + "/I190717090503.png");
}

void TstGkSavePanel::pageWithoutChoice()
{
    QTemporaryDir dir;
    Page page(false);
    page.panel.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page.panel));
    // The buttons exist even without the choice but stay hidden. The page has to be shown first,
    // since children of a hidden window are never visible and the check would prove nothing.
    QVERIFY(!page.child<QRadioButton>("image")->isVisible());
    QVERIFY(!page.child<QRadioButton>("video")->isVisible());
    const SSParam params { dir.filePath("p"), 0, "I", 4, 1, dir.filePath("m"), 0, "V", 4, 0 };
    page.panel.setParams(params);
    // Without the choice this request leaves the image rules on show, as the path and the prefix
    // confirm.
    page.panel.setImageMode(false);
    QCOMPARE(page.child<QLineEdit>("path")->text(), params.imagePath);
    QCOMPARE(page.child<QLineEdit>("prefix")->text(), QString("I"));
    // It still names videos by the video rules when asked.
    QCOMPARE(page.panel.getFileName(true), dir.filePath("m/V0001.mp4"));
    // The video name before it took number 1, so the image gets 2 from the shared counter.
    QCOMPARE(page.panel.getFileName(false), dir.filePath("p/I0002.png"));
}

void TstGkSavePanel::browse_data()
{
    QTest::addColumn<bool>("video");
    QTest::addColumn<QString>("folder"); // under the temporary folder
    QTest::addColumn<QString>("start");
    QTest::addColumn<QString>("chosen"); // empty: the dialog is cancelled

    QTest::addRow("chosen") << false << "a"
                            << "a"
                            << "b";
    QTest::addRow("cancelled") << false << "a"
                               << "a"
                               << "";
    // When the stored folder is gone, the dialog opens in the nearest parent that exists: for
    // a/gone/deeper that is a.
    QTest::addRow("goneFolderStartsAbove") << false << "a/gone/deeper"
                                           << "a"
                                           << "";
    QTest::addRow("videoFolder") << true << "a"
                                 << "a"
                                 << "b";
}

void TstGkSavePanel::browse()
{
    QFETCH(bool, video);
    QFETCH(QString, folder);
    QFETCH(QString, start);
    QFETCH(QString, chosen);
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkpath("a") && QDir(dir.path()).mkpath("b"));
    Page page;
    SSParam params = sameRules(dir.filePath(folder), 0, "", 4, 0);
    page.panel.setParams(params);
    page.panel.setImageMode(!video);
    QString startedAt;
    int ticks = 0;
    QTimer answer;
    // Clicking browse does not return until the modal dialog closes, so this timer answers the
    // dialog from inside its event loop.
    connect(&answer, &QTimer::timeout, [&] {
        auto *dlg = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
        if (!dlg) {
            // At 10 ms a tick this gives up after about two seconds.
            if (++ticks > 200) { // never hang on a dialog that did not come
                answer.stop();
            }
            return;
        }
        // Stopped before answering, so that a later tick cannot answer a second time.
        answer.stop();
        startedAt = dlg->directory().absolutePath();
        if (chosen.isEmpty()) {
            dlg->reject();
        } else {
            dlg->setDirectory(dir.filePath(chosen));
            // accept() is protected in QFileDialog but public in QDialog, hence the cast. The call
            // is virtual, so the file dialog's own version still runs.
            static_cast<QDialog *>(dlg)->accept(); // as the Choose button does
        }
    });
    // Must be running before the click below, which blocks.
    answer.start(10);
    page.child<QPushButton>("browse")->click();
    QCOMPARE(startedAt, dir.filePath(start));
    // A cancelled dialog leaves the expected rules as they were; a chosen folder changes only the
    // half being shown.
    if (!chosen.isEmpty()) {
        (video ? params.videoPath : params.imagePath) = dir.filePath(chosen);
    }
    QCOMPARE(page.panel.getParams(), params);
    const QString shown = video ? params.videoPath : params.imagePath;
    QCOMPARE(page.child<QLineEdit>("path")->text(), shown);
    QCOMPARE(page.child<QLabel>("example")->text(), shown + (video ? "/0001.mp4" : "/0001.jpg"));
}

QTEST_MAIN(TstGkSavePanel)
#include "tst_gksavepanel.moc"
