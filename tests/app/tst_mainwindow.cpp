// The main window's frame and settings: what it builds, the defaults of a first run, every
// setting written at a close and read back at the next start (settings of the wrong kind
// included), the texts of errors, warnings and the about box, and the trigger and options
// dialogs handing their values back.
#include <QAction>
#include <QComboBox>
#include <QDockWidget>
#include <QLabel>
#include <QSettings>
#include <QStandardPaths>
#include <QTextDocumentFragment>
#include <QToolButton>
#include <QtTest>

#include <cmath>
#include <limits>
#include <memory>

#include "buildinfo.h"
#include "gkadvbar.h"
#include "gkcalibmanagerpanel.h"
#include "gklangpanel.h"
#include "gkmeasurebar.h"
#include "gkmeasureenv.h"
#include "gkmeasureinfo.h"
#include "gkmeasureitem.h"
#include "gkpanel.h"
#include "gksavepanel.h"
#include "gksetdlg.h"
#include "gkshapesetpanel.h"
#include "gkstatusbaritem.h"
#include "gktabwidget.h"
#include "gktriggeroptiondlg.h"
#include "infotable.h"
#include "mainwindow.h"
#include "maploader.h"
#include "measurevocabulary.h"
#include "modalwatch.h"
#include "proptreeitem.h"
#include "testsettings.h"

namespace {

// Each call opens the settings under the same two names as init(), and the caller owns the object.
// QSettings objects on one location share their data within the process, so a value set through
// one is seen by the next; a temporary such as store()->remove(...) lasts for that statement only.
std::unique_ptr<QSettings> store()
{
    return std::make_unique<QSettings>(QString::fromLocal8Bit(get__APP_ORG_NAME()),
                                       QString::fromLocal8Bit(get__APP_NAME()));
}

// Closes a window the way the user does; its settings are written when it closes.
void closeWindow(MainWindow &w)
{
    // A failed QVERIFY returns from this helper only, so the calling test runs on after it with
    // the failure recorded.
    QVERIFY(w.close());
}

} // namespace

// Most tests follow one pattern: put values into the settings, build a MainWindow that reads them
// while it is constructed, then compare its members. Where the writing is tested as well, the
// window is closed and the store or a second window is read. Modal dialogs are answered by a watch
// object set up before the call that opens them, because that call returns only once the dialog
// has closed.
class TstMainWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void frame();
    void panelTextColour();
    void firstRunDefaults();
    void settingsRoundTrip();
    void columnStateSurvivesRestart();
    void settingsOfTheWrongKind();
    void calibrationIndexClamped();
    // QtTest pairs a slot with the one of the same name plus _data. The test then runs once for
    // every row, with init() and cleanup() around each, so no row sees the settings of the one
    // before.
    void unusableCalibrationsDropped_data();
    void unusableCalibrationsDropped();
    void penOutOfRangeShownAsDrawn_data();
    void penOutOfRangeShownAsDrawn();
    void errorTexts_data();
    void errorTexts();
    void triggerRange_data();
    void triggerRange();
    void aboutBox();
    void aboutBoxInItsLanguage_data();
    void aboutBoxInItsLanguage();
    void noFileName();
    void triggerOptionsHandBack();
    void optionsCancelKeepsLanguage();

private:
    // Holds a value only between init() and cleanup(), so every test and every data row starts
    // with settings of its own.
    QScopedPointer<TemporarySettings> m_settings;
    MapLoader m_table;
};

void TstMainWindow::initTestCase()
{
    // A static member, set once here because every window built later needs it. GK_SOURCE_DIR has
    // to be a string literal for the two parts to join.
    MainWindow::s_languageFolder = GK_SOURCE_DIR "/i18n";
    g_langcnt = 15; // as the start-up sets it
}

void TstMainWindow::init()
{
    m_settings.reset(new TemporarySettings);
    QSettings s(QString::fromLocal8Bit(get__APP_ORG_NAME()),
                QString::fromLocal8Bit(get__APP_NAME()));
    // Tests compare English texts literally, such as "Open" in frame(), so the system's language
    // must not decide. firstRunDefaults() removes this key again and aboutBoxInItsLanguage()
    // overwrites it; both do so before they build their window.
    s.setValue("SettingLang", "en");
}

void TstMainWindow::cleanup()
{
    // QtTest calls this after a failed test too, so settings left half written don't reach the
    // next one.
    m_settings.reset();
}

void TstMainWindow::frame()
{
    MainWindow w;
    QCOMPARE(g_mw, &w);
    QVERIFY(w.m_pTabWidget && w.centralWidget()->isAncestorOf(w.m_pTabWidget));
    QCOMPARE(w.m_pTabWidget->count(), 0);
    QVERIFY(w.m_pCtrlDock->widget() == (QWidget *)w.m_pCtrlPanel);
    // isHidden() and not isVisible(): this window is never shown, so isVisible() would be false
    // for every child, whatever its own state.
    QVERIFY(w.m_pResultsDock->isHidden());
    QCOMPARE(w.m_pResultsButton->arrowType(), Qt::UpArrow);
    // The slot is called directly in place of a click. It toggles the dock, and the arrow has to
    // turn with it.
    w.onInfoBtnClicked();
    QVERIFY(!w.m_pResultsDock->isHidden());
    QCOMPARE(w.m_pResultsButton->arrowType(), Qt::DownArrow);
    QVERIFY(!w.m_pSaveAction->isEnabled());
    QVERIFY(!w.m_pQuickSaveAction->isEnabled());
    QCOMPARE(w.m_pZoomBox->count(), 0);
    QCOMPARE(w.m_pOpenAction->text(), QString("Open"));
    QCOMPARE(w.sizeHint(), QSize(1000, 800));
    const QList<QToolBar *> bars = w.findChildren<QToolBar *>();
    QVERIFY(bars.contains(w.m_pMeasureBar));
    QVERIFY(bars.contains(w.m_pAdvBar));
    QCOMPARE(w.toolBarArea(w.m_pMeasureBar), Qt::TopToolBarArea);
    QCOMPARE(w.m_pMeasureInfo->table()->columnCount(), 19);
    // The zoom box stays empty until this call, which fills in 12 steps, index 0 being 10% and
    // index 11 being 400%.
    w.initZoomComboBox();
    QCOMPARE(w.m_pZoomBox->count(), 12);
    QCOMPARE(w.m_pZoomBox->itemText(0), QString("10%"));
    QCOMPARE(w.m_pZoomBox->itemText(11), QString("400%"));
}

void TstMainWindow::panelTextColour()
{
    // Every side panel's texts in the panels' colour, in the column and in the dock bar's
    // pop-out alike; the rest of the window keeps the application's.
    MainWindow w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    const QColor panelText(38, 38, 38);
    // Collected once, before the loop, so that the second pass checks the very same panels after
    // onHideSideDocks() has changed where they are shown.
    const QList<GkPanel *> panels = w.findChildren<GkPanel *>();
    // A lower bound, so that the loops below can't pass merely because no panels were found.
    QVERIFY(panels.size() >= 20);
    // The first pass checks the column, the second the dock bar. The order matters, as the switch
    // is made only once and not taken back.
    for (bool dockBar : { false, true }) {
        if (dockBar) {
            w.onHideSideDocks();
        }
        int labels = 0;
        for (GkPanel *panel : panels) {
            for (QLabel *label : panel->findChildren<QLabel *>()) {
                // Style sheet colours reach a widget's palette when it is polished, which Qt puts
                // off until the widget is first shown. Labels in panels still closed would
                // otherwise report a colour they are never drawn with.
                label->ensurePolished();
                QCOMPARE(label->palette().color(QPalette::WindowText), panelText);
                ++labels;
            }
        }
        // Counted afresh in each pass, so labels that drop out of the panels after the switch to
        // the dock bar are noticed.
        QVERIFY(labels > 50);
        for (GkStatusBarItem *item : w.findChildren<GkStatusBarItem *>()) {
            item->ensurePolished();
            QCOMPARE(item->palette().color(QPalette::WindowText),
                     QApplication::palette().color(QPalette::WindowText));
        }
    }
}

void TstMainWindow::firstRunDefaults()
{
    // init() has stored "en"; without the key the window has to choose a language itself, as on a
    // first run.
    store()->remove("SettingLang");
    {
        MainWindow w;
        QCOMPARE(w.m_strLastFolder, QDir::homePath());
        QCOMPARE(w.m_saveParams.imageRules, 4);
        QCOMPARE(w.m_saveParams.imageSubPath, 0);
        QCOMPARE(w.m_saveParams.imageType, 0);
        QVERIFY(w.m_saveParams.imagePrefix.isEmpty());
        QCOMPARE(w.m_saveParams.videoRules, 4);
        QVERIFY(w.m_bWithLayer);
        QCOMPARE(w.m_iPanelWidth, 360);
        QVERIFY(w.m_bDirectShow);
        // The index 1 is the default as read. With no calibrations the box holds its "NA" entry
        // alone, so the same 1 shows as 0 there.
        QCOMPARE(w.m_iCalibrationIndex, 1);
        QCOMPARE(w.m_pMeasureBar->magnifyBox()->currentIndex(), 0); // clamped to "NA"
        QCOMPARE(w.m_columnStates.size(), 19);
        // True stands for a column that is shown, so a first run hides none of the 19.
        QVERIFY(!w.m_columnStates.contains(false));
        QCOMPARE(w.m_defaultPens.size(), 25);
        for (int i = 0; i < 25; ++i) {
            QCOMPARE(w.m_defaultPens[i].color, getDefColor(static_cast<eShapeType>(i)));
            QCOMPARE(w.m_defaultPens[i].width, 0);
            QCOMPARE(int(w.m_defaultPens[i].style), 0);
        }
        QCOMPARE(w.m_strLanguage, MapLoader::languageForLocale(QLocale::system()));
        QCOMPARE(w.getResolution(), 0.0);
        QCOMPARE(w.getUnit(), 0);
        closeWindow(w);
    }
    // The close writes the language even though nobody chose one, so the next start finds the key
    // instead of asking the system again.
    QCOMPARE(store()->value("SettingLang").toString(),
             MapLoader::languageForLocale(QLocale::system()));
}

void TstMainWindow::settingsRoundTrip()
{
    // Declared outside the inner block so that the folder still exists when the second window
    // starts.
    QTemporaryDir folder;
    SSParam params;
    params.imagePath = folder.path() + "/images";
    params.imageSubPath = 2;
    params.imagePrefix = "IMG_";
    params.imageRules = 1;
    params.imageType = 2;
    params.videoPath = folder.path() + "/videos";
    params.videoSubPath = 1;
    params.videoPrefix = "VID_";
    params.videoRules = 3;
    params.videoType = 0;
    {
        // The first window lives in this block only. By the time the second is built it has been
        // closed and destroyed, so the values can come only from the settings.
        MainWindow w;
        w.m_strLastFolder = folder.path();
        w.m_bDirectShow = false;
        w.m_bWithLayer = false;
        w.m_iPanelWidth = 420;
        w.m_saveParams = params;
        w.m_strLanguage = "de";
        w.m_columnStates[5] = false;
        w.m_defaultPens[7].color = QColor(1, 2, 3);
        w.m_defaultPens[7].width = 4;
        w.m_defaultPens[7].style = PS_DASHDOT;
        w.m_calibrations = { { "10X", 1e7, 2 }, { "40X", 4e7, 3 } };
        // The box needs its entries before an index can be chosen. Entry 0 is "NA", so index 2 is
        // m_calibrations[1], the "40X" one with resolution 4e7 and unit 3 that is checked after
        // the restart.
        w.m_pMeasureBar->addCalibrations(w.m_calibrations);
        w.m_pMeasureBar->setMagnifyIndex(2);
        closeWindow(w);
    }
    MainWindow w;
    QCOMPARE(w.m_strLastFolder, folder.path());
    QVERIFY(!w.m_bDirectShow);
    QVERIFY(!w.m_bWithLayer);
    QCOMPARE(w.m_iPanelWidth, 420);
    QVERIFY(w.m_saveParams == params);
    QCOMPARE(w.m_strLanguage, QString("de"));
    QVERIFY(!w.m_columnStates[5]);
    // Exactly one hidden column: a key shared by two columns would bring back a second false.
    QCOMPARE(w.m_columnStates.count(false), 1);
    QCOMPARE(w.m_defaultPens[7].color, QColor(1, 2, 3));
    QCOMPARE(w.m_defaultPens[7].width, 4);
    QCOMPARE(w.m_defaultPens[7].style, PS_DASHDOT);
    QCOMPARE(w.m_calibrations.size(), 2);
    QCOMPARE(w.m_calibrations[1].magnification, QString("40X"));
    QCOMPARE(w.m_calibrations[1].resolution, 4e7);
    QCOMPARE(w.m_calibrations[1].unit, 3);
    QCOMPARE(w.m_pMeasureBar->magnifyBox()->currentIndex(), 2);
    // The live measurements follow the chosen calibration and its unit.
    QCOMPARE(w.getResolution(), 4e7);
    QCOMPARE(w.getUnit(), 3);
    // One calibration fewer at the next close: nothing of the other is left.
    w.m_calibrations.removeLast();
    closeWindow(w);
    auto s = store();
    // beginReadArray() returns the stored size, which was 2 after the first close and must be 1
    // after the second.
    QCOMPARE(s->beginReadArray("Calibration"), 1);
    s->endArray();
}

void TstMainWindow::columnStateSurvivesRestart()
{
    // The perimeter column, too, has a settings key of its own.
    const int perimeter = getInfoList(true).indexOf(gkText("ids_perimeter"));
    {
        MainWindow w;
        QVERIFY(perimeter > 0);
        w.m_columnStates[perimeter] = false;
        closeWindow(w);
    }
    MainWindow w;
    QVERIFY(w.m_pMeasureInfo->table()->isColumnHidden(perimeter));
    QCOMPARE(w.m_pMeasureInfo->table()->isColumnHidden(0), false);
}

void TstMainWindow::settingsOfTheWrongKind()
{
    {
        auto s = store();
        s->setValue("PanelWidth", "wide");
        // These three are numbers, but outside the choices there are. They are kept for the naming
        // at the end of the test, which has to cope with them.
        s->setValue("SaveRules_Image", 9);
        s->setValue("SaveSubPath_Image", -1);
        s->setValue("SaveType_Image", 17);
        s->setValue("CalibrationIndex", "x");
        s->setValue("MeasureWithLayer", "maybe");
        // Without a size, QSettings takes it from the highest index written. Index 3 gives an
        // array of 4 whose first three entries have no values, and the window must still come up
        // with 25 pens.
        s->beginWriteArray("Default_Property");
        s->setArrayIndex(3);
        s->setValue("DefaultStyle", 42);
        s->setValue("DefaultWidth", -5);
        s->setValue("DefaultColor", "no colour");
        s->endArray();
        s->beginWriteArray("Calibration", 1);
        s->setArrayIndex(0);
        s->setValue("Resolution", "lots");
        s->endArray();
    }
    QTemporaryDir folder;
    MainWindow w;
    // Text that is no number converts to 0. The default of 360 serves only when the key is
    // missing, so it doesn't appear here.
    QCOMPARE(w.m_iPanelWidth, 0);
    QCOMPARE(w.m_defaultPens.size(), 25);
    // A pen out of range falls back to the type's own where the shapes read it.
    const tagShapeProperty pen = measureDefaultPen(3);
    QCOMPARE(int(pen.style), 0);
    QCOMPARE(pen.width, 0);
    QCOMPARE(pen.color, getDefColor(ST_HLINE));
    // A calibration whose resolution is no number is none.
    QVERIFY(w.m_calibrations.isEmpty());
    // Naming with the broken rules still gives a name.
    SSParam params = w.m_saveParams;
    // Only the folder is replaced, by one that can be written to. The rule 9, sub-path -1 and type
    // 17 go on into the naming.
    params.imagePath = folder.path();
    // getSaveFileName() works from the dialog's values: m_saveParams isn't changed here, yet the
    // name has to start with the new folder.
    w.m_pSetDlg->setParams(params);
    const QString name = w.getSaveFileName(false);
    QVERIFY(!name.isEmpty());
    QVERIFY(name.startsWith(folder.path()));
}

void TstMainWindow::calibrationIndexClamped()
{
    {
        auto s = store();
        s->setValue("CalibrationIndex", 5);
        s->beginWriteArray("Calibration", 2);
        for (int i = 0; i < 2; ++i) {
            s->setArrayIndex(i);
            // i = 0 gives "10X" and i = 1 gives "20X".
            s->setValue("Magnification", QString("%1X").arg(10 * (i + 1)));
            s->setValue("Resolution", 1e6 * (i + 1));
            s->setValue("Unit", 2);
        }
        s->endArray();
    }
    MainWindow w;
    // Two calibrations and "NA" make three entries, so the stored 5 is brought down to the last
    // index, 2. That is the second calibration, as the box is one ahead of the list.
    QCOMPARE(w.m_pMeasureBar->magnifyBox()->currentIndex(), 2);
    QCOMPARE(w.getCurCalibration().magnification, QString("20X"));
}

void TstMainWindow::errorTexts_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("key");
    // Several codes share a text: 0, 1 and 3 report a failed preview, 5 and 6 a failed recording.
    // Code 99 belongs to no error and must open no message.
    QTest::addRow("networkStream") << 0 << "ids_previewfail";
    QTest::addRow("resolution") << 1 << "ids_previewfail";
    QTest::addRow("removed") << 2 << "ids_surpriseremoval";
    QTest::addRow("device") << 3 << "ids_previewfail";
    QTest::addRow("snapshot") << 4 << "ids_captureerror";
    QTest::addRow("recordStart") << 5 << "ids_recordfail1";
    QTest::addRow("recordEnd") << 6 << "ids_recordfail1";
    QTest::addRow("streaming") << 7 << "ids_streamfail";
    QTest::addRow("unknown") << 99 << "";
}

void TstMainWindow::errorTexts()
{
    QFETCH(int, code);
    QFETCH(QString, key);
    MainWindow w;
    // Has to exist before handleError(), so that it can note and answer the box that call opens.
    MessageWatch answer;
    w.handleError(static_cast<eErrors>(code));
    if (key.isEmpty()) {
        QCOMPARE(answer.texts.size(), 0);
    } else {
        // The texts may hold markup while the watch notes plain text, so the expected one is
        // turned into plain text as well. Comparing whole lists also shows that just one message
        // appeared.
        QCOMPARE(
            answer.texts,
            QStringList { QTextDocumentFragment::fromHtml(gkText(key.toLatin1())).toPlainText() });
    }
}

void TstMainWindow::triggerRange_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("filled");
    // Within a stretch of text between tags, the first %s takes the lower limit and any later one
    // the upper. Every tag starts a new stretch, so "from %s<b> to %s</b>" has two first places
    // and gets 1ms in both.
    QTest::addRow("twoInOneStretch") << "from %s to %s."
                                     << "from 1ms to 2s.";
    QTest::addRow("splitByMarkup") << "from %s<b> to %s</b>"
                                   << "from 1ms<b> to 1ms</b>";
    QTest::addRow("threeInOneStretch") << "%s, %s, %s"
                                       << "1ms, 2s, 2s";
    QTest::addRow("none") << "no range"
                          << "no range";
}

void TstMainWindow::triggerRange()
{
    QFETCH(QString, text);
    QFETCH(QString, filled);
    // A static function, so no window is needed.
    QCOMPARE(MainWindow::fillTriggerRange(text, "1ms", "2s"), filled);
}

void TstMainWindow::aboutBox()
{
    MainWindow w;
    MessageWatch answer;
    w.onOpenAbout();
    QCOMPARE(answer.texts.size(), 1);
    const QString text = answer.texts.first();
    QVERIFY(text.contains("Linux " + QString::fromLocal8Bit(get__APP_VERSION()) + "."
                          + QString::fromLocal8Bit(get__SVNREVISION())));
    QVERIFY(text.contains(gkText("ids_built")));
    QVERIFY(!text.contains("macOS"));
}

void TstMainWindow::aboutBoxInItsLanguage_data()
{
    QTest::addColumn<QString>("code");
    // Runs over the table itself, so a language added there gets a row without a change here.
    for (const tagLanguage &language : g_langarr) {
        QTest::addRow("%s", language.code) << QString::fromLatin1(language.code);
    }
}

void TstMainWindow::aboutBoxInItsLanguage()
{
    QFETCH(QString, code);
    // Replaces the "en" from init(). The temporary object is gone at the end of the statement,
    // before the window reads the language.
    QSettings(QString::fromLocal8Bit(get__APP_ORG_NAME()), QString::fromLocal8Bit(get__APP_NAME()))
        .setValue("SettingLang", code);
    MainWindow w;
    QStringList buttons;
    // The callback runs while onOpenAbout() is waiting for the box. It collects the message first
    // and the button texts after it, then closes the box so that the call can return.
    ModalWatch answer([&](QWidget *box) {
        buttons << messageText(box);
        for (QPushButton *button : box->findChildren<QPushButton *>()) {
            buttons << button->text();
        }
        box->close();
    });
    w.onOpenAbout();
    QCOMPARE(answer.seen, 1);
    // Takes the message off the front, which leaves only button texts in the list: one OK button
    // in the chosen language.
    const QString text = buttons.takeFirst();
    QVERIFY2(text.contains(gkText("ids_aboutdesc")), qPrintable(text));
    QCOMPARE(buttons, QStringList(gkText("ids_ok")));
    // In a language of another script, nothing English is left but the names.
    const QStringList latin = { "en", "ca", "de", "es", "fr", "id", "it", "pl", "tr" };
    if (!latin.contains(code)) {
        QString rest = text;
        // The program's name and "Linux" stay in Latin letters in every language, so they are
        // taken out before the search.
        rest.remove(QString::fromLocal8Bit(get__APP_NAME())).remove("Linux");
        // Only runs of four or more Latin letters count as an English word left over; shorter
        // ones, such as units or abbreviations, pass.
        static const QRegularExpression word(QStringLiteral("[A-Za-z]{4,}"));
        QVERIFY2(!rest.contains(word), qPrintable(text));
    }
}

void TstMainWindow::noFileName()
{
    QTemporaryFile file;
    // The file exists, and has a name, only once it is opened.
    QVERIFY(file.open());
    MainWindow w;
    SSParam params = w.m_saveParams;
    // A path that leads through an ordinary file: no folder can be made below it, whatever rights
    // the test runs with.
    params.imagePath = file.fileName() + "/below/a/file";
    w.m_pSetDlg->setParams(params);
    MessageWatch answer;
    QVERIFY(w.getSaveFileName(false).isEmpty());
    // The caller gets its answer before the message runs its own event loop.
    QVERIFY(answer.texts.isEmpty());
    QTRY_COMPARE_WITH_TIMEOUT(answer.texts, QStringList { "Failed to make path" }, 60000);
}

void TstMainWindow::triggerOptionsHandBack()
{
    MainWindow w;
    SSParam params = w.m_saveParams;
    // Cancel: the window keeps its settings.
    {
        // Changes the choice and then rejects the dialog, so a window that took values over before
        // the answer would be caught. The braces end this watch before the next one is set up for
        // the second dialog.
        ModalWatch watch([](QWidget *dialog) {
            auto *trigger = qobject_cast<GkTriggerOptionDlg *>(dialog);
            trigger->setIsDirectShowMode(false);
            trigger->reject();
        });
        w.onOpenTriggerOptionDlg();
    }
    QVERIFY(w.m_bDirectShow);
    // OK: the dialog's choice and its naming fields become the window's.
    {
        ModalWatch watch([](QWidget *dialog) {
            auto *trigger = qobject_cast<GkTriggerOptionDlg *>(dialog);
            trigger->setIsDirectShowMode(false);
            // Starts from what the dialog shows, so the prefix is the only naming field that
            // differs.
            SSParam changed = trigger->savePanel()->getParams();
            changed.imagePrefix = "TRIG_";
            trigger->setParams(changed);
            trigger->accept();
        });
        w.onOpenTriggerOptionDlg();
    }
    QVERIFY(!w.m_bDirectShow);
    QCOMPARE(w.m_saveParams.imagePrefix, QString("TRIG_"));
}

void TstMainWindow::optionsCancelKeepsLanguage()
{
    MainWindow w;
    {
        ModalWatch watch([](QWidget *dialog) {
            auto *options = qobject_cast<GkSetDlg *>(dialog);
            options->langPanel()->setLanguage("fr");
            options->reject();
        });
        w.onSetting();
    }
    // "en" is what init() stored; the "fr" picked in the rejected dialog must leave no trace.
    QCOMPARE(w.m_strLanguage, QString("en"));
    {
        ModalWatch watch([](QWidget *dialog) {
            auto *options = qobject_cast<GkSetDlg *>(dialog);
            options->langPanel()->setLanguage("it");
            options->accept();
        });
        w.onSetting();
    }
    QCOMPARE(w.m_strLanguage, QString("it"));
}

void TstMainWindow::unusableCalibrationsDropped_data()
{
    // Variants, because a row may hold a number, a text or nothing at all for the same key.
    QTest::addColumn<QVariant>("name");
    QTest::addColumn<QVariant>("resolution");
    QTest::addColumn<QStringList>("kept");
    // The usable neighbours on either side of the row under test. Both must remain, in their
    // order, so one bad entry neither ends the reading nor shifts the others.
    const QStringList both = { "4X", "40X" };
    QTest::addRow("usable") << QVariant("10X") << QVariant(1e7)
                            << QStringList({ "4X", "10X", "40X" });
    QTest::addRow("resolutionZero") << QVariant("10X") << QVariant(0.0) << both;
    QTest::addRow("resolutionNegative") << QVariant("10X") << QVariant(-5.0) << both;
    // Every ordered comparison with NaN is false, so a check for "zero or less" alone would let it
    // through.
    QTest::addRow("resolutionNaN") << QVariant("10X") << QVariant(std::nan("")) << both;
    QTest::addRow("resolutionInfinite")
        << QVariant("10X") << QVariant(std::numeric_limits<double>::infinity()) << both;
    QTest::addRow("resolutionText") << QVariant("10X") << QVariant("lots") << both;
    QTest::addRow("nameEmpty") << QVariant("") << QVariant(1e7) << both;
    QTest::addRow("nameMissing") << QVariant() << QVariant(1e7) << both;
    // One character over the limit is dropped, while the next row, exactly at the limit, is kept.
    QTest::addRow("nameLongerThanTheDialogTakes")
        << QVariant(QString(kMaxMagnificationLength + 1, 'x')) << QVariant(1e7) << both;
    QTest::addRow("nameAsLongAsTheDialogTakes")
        << QVariant(QString(kMaxMagnificationLength, 'x')) << QVariant(1e7)
        << QStringList({ "4X", QString(kMaxMagnificationLength, 'x'), "40X" });
}

void TstMainWindow::unusableCalibrationsDropped()
{
    QFETCH(QVariant, name);
    QFETCH(QVariant, resolution);
    QFETCH(QStringList, kept);
    {
        auto s = store();
        s->beginWriteArray("Calibration", 3);
        const QList<QPair<QVariant, QVariant>> rows
            = { { "4X", 3937.0 }, { name, resolution }, { "40X", 4e7 } };
        for (int i = 0; i < rows.size(); ++i) {
            s->setArrayIndex(i);
            // An invalid variant means that the key is left out altogether, unlike the row that
            // stores an empty name.
            if (rows[i].first.isValid()) {
                s->setValue("Magnification", rows[i].first);
            }
            s->setValue("Resolution", rows[i].second);
            s->setValue("Unit", 2);
        }
        s->endArray();
    }
    MainWindow w;
    QStringList names;
    for (const Calibration &c : w.m_calibrations) {
        names << c.magnification;
    }
    QCOMPARE(names, kept);
    // The magnification box and the options page offer the same ones.
    QCOMPARE(w.m_pMeasureBar->magnifyBox()->count(), kept.size() + 1);
    QStringList listed;
    ModalWatch watch([&listed](QWidget *dialog) {
        auto *options = qobject_cast<GkSetDlg *>(dialog);
        for (const Calibration &c : options->calibManagerPanel()->calibrations()) {
            listed << c.magnification;
        }
        options->reject();
    });
    w.onSetting();
    QCOMPARE(listed, kept);
}

void TstMainWindow::penOutOfRangeShownAsDrawn_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("style");
    // Widths run from 0 to 8 and styles from PS_SOLID to PS_DASHDOTDOT. The first four rows break
    // one limit and keep the other value in range; the last breaks both.
    QTest::addRow("styleAbove") << 2 << 5;
    QTest::addRow("styleNegative") << 2 << -1;
    QTest::addRow("widthAbove") << 9 << 3;
    QTest::addRow("widthNegative") << -5 << 3;
    QTest::addRow("bothOut") << 100 << 42;
}

void TstMainWindow::penOutOfRangeShownAsDrawn()
{
    QFETCH(int, width);
    QFETCH(int, style);
    {
        auto s = store();
        s->beginWriteArray("Default_Property");
        s->setArrayIndex(ST_ARBLINE);
        s->setValue("DefaultColor", QColor("blue"));
        s->setValue("DefaultWidth", width);
        s->setValue("DefaultStyle", style);
        s->endArray();
    }
    MainWindow w;
    // What a new line is drawn with.
    const tagShapeProperty drawn = measureDefaultPen(ST_ARBLINE);
    // Asks only for a pen within range. Which values replace the stored ones is left open; what
    // follows compares with this pen, so page, window and settings have to agree with it.
    QVERIFY(drawn.width >= 0 && drawn.width <= 8);
    QVERIFY(drawn.style >= PS_SOLID && drawn.style <= PS_DASHDOTDOT);
    // The pen page shows that pen; another colour picked in the row keeps it when saved.
    int shownWidth = -1, shownStyle = -1;
    // Width and style are read before the colour is changed, so they are what the page showed on
    // opening. The -1 they start from lies outside both ranges and can't match by chance.
    ModalWatch watch([&](QWidget *dialog) {
        auto *options = qobject_cast<GkSetDlg *>(dialog);
        PropTreeItem *row = options->shapeSetPanel()->row(ST_ARBLINE);
        shownWidth = row->getWidth();
        shownStyle = row->getStyle();
        // Entry 9 of the colour list is the gold expected below, which differs from the stored
        // blue and so proves that the row was saved.
        static_cast<QComboBox *>(row->colorEditor()->editor())->setCurrentIndex(9);
        options->accept();
    });
    w.onSetting();
    QCOMPARE(watch.seen, 1);
    QCOMPARE(shownWidth, drawn.width);
    QCOMPARE(shownStyle, int(drawn.style));
    QCOMPARE(w.m_defaultPens[ST_ARBLINE].width, drawn.width);
    QCOMPARE(int(w.m_defaultPens[ST_ARBLINE].style), int(drawn.style));
    QCOMPARE(w.m_defaultPens[ST_ARBLINE].color, QColor("gold"));
    closeWindow(w);
    auto s = store();
    s->beginReadArray("Default_Property");
    s->setArrayIndex(ST_ARBLINE);
    // The store now holds the values in range: accepting the dialog and closing the window have
    // replaced the ones written at the start.
    QCOMPARE(s->value("DefaultStyle").toInt(), int(drawn.style));
    QCOMPARE(s->value("DefaultWidth").toInt(), drawn.width);
}

// Supplies a main() with the QApplication that widgets need, and runs the test slots in the order
// they are declared.
QTEST_MAIN(TstMainWindow)
#include "tst_mainwindow.moc"
