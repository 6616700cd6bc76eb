// A user's session with the simulated cameras, driven through the real main window on an offscreen
// screen: the camera list, quick saves that say what they lost, a recording cut short, a triggered
// sequence, dark frames, the dock bar, a restart that finds the panels and the camera as they were
// left, a quit with unsaved snapshots, two cameras of one model, a camera that fails to open or
// fails while streaming, and the processing actions. The scenarios every kind goes through
// (panels, snapshot, recording, removal) are in tst_sessionscenarios.
#include <QCheckBox>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QDockWidget>
#include <QGroupBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QSlider>
#include <QSpinBox>
#include <QStatusBar>
#include <QThread>
#include <QtTest>

#include <sys/resource.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstring>
#include <vector>

#include "buildinfo.h"
#include "geskcam_sim.h"
#include "gesknam_sim.h"
#include "gkadvbar.h"
#include "gkbitdepthpanel.h"
#include "gkcamlistpanel.h"
#include "gkcapturepanel.h"
#include "gkchromapanel.h"
#include "gkcolorpanel.h"
#include "gkctrlpanel.h"
#include "gkdfcpanel.h"
#include "gkdockbar.h"
#include "gkexiv2manager.h"
#include "gkexppanel.h"
#include "gkflippanel.h"
#include "gkframepanel.h"
#include "gkhistpanel.h"
#include "gkhistwidget.h"
#include "gklabel.h"
#include "gklibloader.h"
#include "gkmeasurebar.h"
#include "gkmeasureinfo.h"
#include "gkmeasuremanager.h"
#include "gkpowerpanel.h"
#include "gkpresentwidget.h"
#include "gksamplepanel.h"
#include "gksavepanel.h"
#include "gksetdlg.h"
#include "gkshape.h"
#include "gkshapefactory.h"
#include "gkstatusbaritem.h"
#include "gktabwidget.h"
#include "gktecpanel.h"
#include "gkucamera.h"
#include "gkvideoview.h"
#include "gkwbpanel.h"
#include "mainwindow.h"
#include "maploader.h"
#include "modalwatch.h"
#include "panelrows.h"
#include "sessionfixture.h"
#include "simlog.h"
#include "testsettings.h"
#include "videofacts.h"

namespace {

enum SimModel : int { kCooledColour = 0, kMonochrome = 1, kBasicColour = 2 };

// The stamp each frame reached the writer with, and when it reached it, both on the cameras'
// capture clock.
struct TimedWrite
{
    unsigned stampMs;
    unsigned writtenMs;
};
std::vector<TimedWrite> g_writes;
decltype(GKLibLoader::Gesknam_WriteVideo) g_realWrite = nullptr;

int32_t timedWrite(HGesknamVideo video, const void *data, unsigned timeMs)
{
    g_writes.push_back({ timeMs, GkCamera::captureClockMs() });
    return g_realWrite(video, data, timeMs);
}

// While it lives, every frame handed to the writer is noted in g_writes.
struct TimedWrites
{
    TimedWrites()
    {
        g_writes.clear();
        g_realWrite = g_lib->Gesknam_WriteVideo;
        g_lib->Gesknam_WriteVideo = timedWrite;
    }
    ~TimedWrites() { g_lib->Gesknam_WriteVideo = g_realWrite; }
    TimedWrites(const TimedWrites &) = delete;
    TimedWrites &operator=(const TimedWrites &) = delete;
};

// How far the picture moved from one frame to the next, in whole pixels along the rows, from each
// frame's column means: the shift within 200 pixels at which they differ least.
int columnShift(const QVector<float> &from, const QVector<float> &to)
{
    const int n = std::min(from.size(), to.size());
    int best = 0;
    double bestDiff = -1;
    for (int shift = -200; shift <= 200; ++shift) {
        double diff = 0;
        int count = 0;
        for (int x = std::max(0, -shift); x < n && x + shift < n; ++x) {
            diff += std::abs(double(to[x]) - double(from[x + shift]));
            ++count;
        }
        if (count > n / 2 && (bestDiff < 0 || diff / count < bestDiff)) {
            bestDiff = diff / count;
            best = shift;
        }
    }
    return best;
}

QString modelName(int model)
{
    return QString::fromUtf8(SimUsb_Model(model)->name);
}

bool logHas(const QString &prefix)
{
    for (const QString &line : putLog()) {
        if (line.startsWith(prefix)) {
            return true;
        }
    }
    return false;
}

double meanLevel(const QImage &image)
{
    double sum = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            sum += qRed(p) + qGreen(p) + qBlue(p);
        }
    }
    return sum / (3.0 * image.width() * image.height());
}

// The box around the pixels of one title colour above the highest rectangle edge of a grab of
// the live canvas: red, the white-balance rectangle's, or green, the exposure rectangle's.
QRect titleBox(const QImage &grab, bool red, int *pixels)
{
    const auto isRed = [](QRgb p) { return qRed(p) > 170 && qGreen(p) < 90 && qBlue(p) < 90; };
    const auto isGreen = [](QRgb p) { return qGreen(p) > 170 && qRed(p) < 90 && qBlue(p) < 90; };
    // The top edge: the first row with an unbroken line of either colour.
    int edge = grab.height();
    for (int y = 0; y < grab.height() && edge == grab.height(); ++y) {
        int run = 0;
        for (int x = 0; x < grab.width() && run <= 100; ++x) {
            const QRgb p = grab.pixel(x, y);
            run = (isRed(p) || isGreen(p)) ? run + 1 : 0;
        }
        if (run > 100) {
            edge = y;
        }
    }
    QRect box;
    *pixels = 0;
    for (int y = 0; y + 1 < edge; ++y) {
        for (int x = 0; x < grab.width(); ++x) {
            const QRgb p = grab.pixel(x, y);
            if (red ? isRed(p) : isGreen(p)) {
                box |= QRect(x, y, 1, 1);
                ++*pixels;
            }
        }
    }
    return box;
}

} // namespace

class TstCameraSession : public QObject, public SessionFixture
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void listsTheCameras();
    void quitAsksBeforeClosingAnything_data();
    void quitAsksBeforeClosingAnything();
    void quickSaveSaysWhatItLost_data();
    void quickSaveSaysWhatItLost();
    void saveModeWhereSavesObeyIt();
    void recordingCutByFileSizeLimit_data();
    void recordingCutByFileSizeLimit();
    void framesKeepTheTimeTheyCame();
    void recordingKeepsEveryFrame_data();
    void recordingKeepsEveryFrame();
    void slowWriterSaysWhatItKept();
    void triggeredSequence();
    void darkFrameCorrection();
    void dockBarCarriesThePanels();
    void twoCamerasOfOneModel();
    void failedOpenSaysSo_data();
    void failedOpenSaysSo();
    void failureSaysWhenItCame_data();
    void failureSaysWhenItCame();
    void processingWaitsForItsEngines();
    void regionTitlesBothReadable();

private:
    bool open(int model);
    GkUCamera *camera() const;
    bool stepFrames(int n);
    // Chooses the size in the capture panel, as the user does, and waits for the camera to take it.
    bool chooseSize(const QSize &size);
    // One quick save of the next frame: the file it wrote (empty when none), once the frame
    // handler has returned and what it had to say was said.
    QString quickSave(MessageWatch &messages);

    MapLoader m_table;
};

void TstCameraSession::initTestCase()
{
    QVERIFY(loadLibraries());
}

void TstCameraSession::init()
{
    SimUsb_Reset();
    SimNet_Reset();
    SimUsb_SetStepMode(1);
    SimUsb_ClearLog();
    makeSettings(Saves::PicturesAndVideos);
    startWindow();
}

void TstCameraSession::cleanup()
{
    tearDownWindow();
    SimUsb_SetStepMode(0);
    SimUsb_Reset();
    dropSettings();
}

bool TstCameraSession::open(int model)
{
    return clickEntry(modelName(model)) && camera() != nullptr;
}

GkUCamera *TstCameraSession::camera() const
{
    return cameraAs<GkUCamera>();
}

bool TstCameraSession::stepFrames(int n)
{
    return stepCounted<GkUCamera>(n, &GkUCamera::m_nPulled, &SimUsb_Step);
}

bool TstCameraSession::chooseSize(const QSize &size)
{
    GkUCamera *cam = camera();
    if (QSize(cam->frameWidth(), cam->frameHeight()) == size) {
        return true;
    }
    const int index = previewBox()->findText(
        QString("%1 x %2").arg(size.width()).arg(size.height()), Qt::MatchContains);
    if (index < 0) {
        return false;
    }
    previewBox()->setCurrentIndex(index);
    QDeadlineTimer deadline(60000);
    while (QSize(cam->frameWidth(), cam->frameHeight()) != size && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return QSize(cam->frameWidth(), cam->frameHeight()) == size;
}

void TstCameraSession::listsTheCameras()
{
    QCOMPARE(
        listNames().mid(0, 3),
        QStringList({ modelName(kCooledColour), modelName(kMonochrome), modelName(kBasicColour) }));
    // The network camera is listed once the network library reports it; a click opens it (its
    // session has a test of its own).
    QTRY_COMPARE_WITH_TIMEOUT(listNames().size(), 4, 60000);
    QCOMPARE(m_window->m_pCtrlPanel->m_pCamListPanel->getCamList().last().kind,
             int(GKCamList::KIND_NETWORK));
    // A new entry's label is shown by the list's layout a moment after it is listed.
    QTRY_VERIFY_WITH_TIMEOUT(listEntry(listNames().last()), 60000);
    QTest::mouseClick(listEntry(listNames().last()), Qt::LeftButton);
    QCOMPARE(m_window->m_pCtrlPanel->openCameraType(), 1);
    QVERIFY(!m_window->m_pTabWidget->closeWidgetAt(0));
    QCOMPARE(m_window->m_pCtrlPanel->openCameraType(), -1);

    SimNet_SetPresent(0);
    SimUsb_DetachAll();
    QTRY_COMPARE_WITH_TIMEOUT(listNames(), QStringList(gkText("ids_nodevice")), 60000);
}

void TstCameraSession::quitAsksBeforeClosingAnything_data()
{
    // The answers given to the questions in turn: a button's bit, or 0 for the Escape key.
    QTest::addColumn<QList<unsigned>>("answers");
    QTest::addColumn<bool>("closes");
    QTest::addRow("cancelFirst") << QList<unsigned> { MSG_CANCEL } << false;
    QTest::addRow("escapeFirst") << QList<unsigned> { 0u } << false;
    QTest::addRow("dontSaveThenCancel") << QList<unsigned> { MSG_NO, MSG_CANCEL } << false;
    QTest::addRow("dontSaveThenEscape") << QList<unsigned> { MSG_NO, 0u } << false;
    QTest::addRow("dontSaveBoth") << QList<unsigned> { MSG_NO, MSG_NO } << true;
}

void TstCameraSession::quitAsksBeforeClosingAnything()
{
    QFETCH(QList<unsigned>, answers);
    QFETCH(bool, closes);
    QVERIFY(open(kBasicColour));
    QVERIFY(stepFrames(1));
    GkTabWidget *tabs = m_window->m_pTabWidget;
    QPushButton *snap
        = m_window->m_pCtrlPanel->m_pCapturePanel->findChild<QPushButton *>("snapButton");
    for (int n = 2; n <= 3; ++n) {
        snap->click();
        QVERIFY(stepFrames(1));
        QTRY_COMPARE_WITH_TIMEOUT(tabs->count(), n, 60000);
    }
    QCOMPARE(tabs->currentIndex(), 0); // the live picture is shown, not the snapshots

    // What each question said, over which tab, and whether the camera was still open then.
    QStringList asked;
    const QList<unsigned> given = answers;
    ModalWatch watch([&](QWidget *box) {
        asked << QString("%1|%2|%3|%4")
                     .arg(tabs->currentIndex())
                     .arg(box->windowTitle(), messageText(box))
                     .arg(camera() != nullptr);
        const unsigned answer = given.value(asked.size() - 1, MSG_CANCEL);
        if (answer == 0) {
            QTest::keyClick(box, Qt::Key_Escape);
        } else {
            pressMessageButton(box, answer);
        }
    });
    QCOMPARE(m_window->close(), closes);
    const QString question = gkText("IDD_PROMTSAVE.com");
    QStringList expected;
    for (int i = 0; i < answers.size(); ++i) {
        expected << QString("%1|%2|%3|1").arg(i + 1).arg(QString::number(i + 1), question);
    }
    QCOMPARE(asked, expected);
    if (closes) {
        QVERIFY(!camera());
        return;
    }
    // Nothing was closed: both pictures, the live view and its camera, which still streams.
    QCOMPARE(tabs->count(), 3);
    QCOMPARE(tabs->tabText(1), QString("1*"));
    QCOMPARE(tabs->tabText(2), QString("2*"));
    QVERIFY(camera());
    QVERIFY(m_window->videoView());
    QVERIFY(stepFrames(2));
}

QString TstCameraSession::quickSave(MessageWatch &messages)
{
    const QDir images(m_dir->filePath("images"));
    const QStringList before = images.entryList(QDir::Files, QDir::Name);
    const int said = messages.texts.size();
    m_window->m_pQuickSaveAction->trigger();
    if (!stepFrames(1)) {
        return QString();
    }
    QDeadlineTimer deadline(10000);
    while (images.entryList(QDir::Files).size() == before.size() && messages.texts.size() == said
           && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    // A few more frames: a second word about the same save would come by now.
    stepFrames(2);
    QStringList after = images.entryList(QDir::Files, QDir::Name);
    for (const QString &name : before) {
        after.removeAll(name);
    }
    return after.isEmpty() ? QString() : images.filePath(after.first());
}

void TstCameraSession::quickSaveSaysWhatItLost_data()
{
    QTest::addColumn<bool>("layer");
    QTest::addColumn<int>("fileType"); // 0 JPEG, 1 PNG
    QTest::addColumn<bool>("nameTooLong"); // a name no file system takes: the picture fails
    QTest::addColumn<int>("curvePoints"); // 0: a line instead
    QTest::addColumn<QString>("said"); // the key of the one message, or empty
    QTest::addColumn<bool>("written");
    QTest::addColumn<int>("storedShapes");
    // A curve this long makes a block larger than a JPEG's Exif can take.
    QTest::addRow("layerStored") << true << 1 << false << 0 << "" << true << 1;
    QTest::addRow("layerMeasurementsTooLarge")
        << true << 0 << false << 12000 << "ids_measurenotstored" << true << 0;
    QTest::addRow("layerPictureNotWritten")
        << true << 1 << true << 0 << "ids_savefilefail2" << false << 0;
    QTest::addRow("burnWritten") << false << 1 << false << 0 << "" << true << 0;
    QTest::addRow("burnPictureNotWritten")
        << false << 1 << true << 0 << "ids_savefilefail2" << false << 0;
}

void TstCameraSession::quickSaveSaysWhatItLost()
{
    QFETCH(bool, layer);
    QFETCH(int, fileType);
    QFETCH(bool, nameTooLong);
    QFETCH(int, curvePoints);
    QFETCH(QString, said);
    QFETCH(bool, written);
    QFETCH(int, storedShapes);
    QVERIFY(open(kBasicColour));
    QVERIFY(stepFrames(1));
    SSParam params = m_window->m_saveParams;
    params.imageType = fileType;
    if (nameTooLong) {
        params.imagePrefix = QString(300, QLatin1Char('x'));
    }
    m_window->m_pSetDlg->setParams(params);
    if (!layer) {
        m_window->m_pMeasureBar->layerAction()->trigger();
    }
    QCOMPARE(m_window->withLayer(), layer);
    GkMeasureManager *manager = m_window->videoView()->getMManager();
    GkShape *shape = GkShapeFactory::createShape(curvePoints > 0 ? ST_CURVE : ST_ARBLINE);
    const int n = curvePoints > 0 ? curvePoints : 2;
    for (int i = 0; i < n; ++i) {
        shape->setPt(i, QPointF(100 + (i % 1000), 100 + i / 20));
    }
    manager->addShape(shape);

    MessageWatch messages;
    const QString file = quickSave(messages);
    QCOMPARE(!file.isEmpty(), written);
    if (said.isEmpty()) {
        QCOMPARE(messages.texts, QStringList());
    } else {
        // Once, and as a save from the dialog says it.
        QCOMPARE(messages.texts.size(), 1);
        const QString key = gkText(said.toLatin1().constData());
        QVERIFY2(messages.texts.first().startsWith(key.section("%s", 0, 0)),
                 qPrintable(messages.texts.first()));
    }
    if (written) {
        double resolution = -1;
        const QList<GkShape *> back = GkExiv2Manager::sharedInstance()->load(file, resolution);
        QCOMPARE(back.size(), storedShapes);
        qDeleteAll(back);
    }
    // The live view's shapes are as they were.
    QCOMPARE(manager->getShapeListRef().size(), 1);
}

void TstCameraSession::saveModeWhereSavesObeyIt()
{
    // The switch between a layer and burnt-in shapes is there on every tab whose saves obey it,
    // shapes or none: a user who burnt once can go back from the live tab, and the next quick
    // save keeps the calibration again.
    QVERIFY(open(kBasicColour));
    QVERIFY(stepFrames(1));
    m_window->addCalibration({ "10X", 1e7, 2 });
    QAction *mode = m_window->m_pMeasureBar->layerAction();
    QCOMPARE(m_window->m_pMeasureInfo->rowCount(), 0);
    QVERIFY(mode->isEnabled());
    QCOMPARE(mode->text(), QString("Layer Mode"));
    mode->trigger();
    QVERIFY(!m_window->withLayer());
    QCOMPARE(mode->text(), QString("Burn Mode"));
    MessageWatch messages;
    double resolution = -1;
    const QString burnt = quickSave(messages);
    QVERIFY(!burnt.isEmpty());
    QVERIFY(GkExiv2Manager::sharedInstance()->load(burnt, resolution).isEmpty());
    QCOMPARE(resolution, -1.0); // no measurements at all

    // A snapshot tab without shapes shows the mode too.
    m_window->m_pCtrlPanel->m_pCapturePanel->findChild<QPushButton *>("snapButton")->click();
    QVERIFY(stepFrames(1));
    QTRY_COMPARE_WITH_TIMEOUT(m_window->m_pTabWidget->count(), 2, 60000);
    m_window->m_pTabWidget->setCurrentIndex(1);
    QVERIFY(mode->isEnabled());
    QCOMPARE(mode->text(), QString("Burn Mode"));
    m_window->m_pTabWidget->setCurrentIndex(0);

    QVERIFY(mode->isEnabled());
    mode->trigger();
    QVERIFY(m_window->withLayer());
    QCOMPARE(mode->text(), QString("Layer Mode"));
    const QString layered = quickSave(messages);
    QVERIFY(!layered.isEmpty());
    QVERIFY(GkExiv2Manager::sharedInstance()->load(layered, resolution).isEmpty());
    QCOMPARE(resolution, 1e7);
    QCOMPARE(messages.texts, QStringList());
}

// A frame that came while the GUI thread was busy is stamped with the time it came, not with the
// time the GUI thread took it: its stamp follows the frame before by as much as the frames came
// apart, although it reached the writer a long hold later.
void TstCameraSession::framesKeepTheTimeTheyCame()
{
    QVERIFY(open(kBasicColour));
    QVERIFY(stepFrames(1));
    const TimedWrites noted;
    QPushButton *record
        = m_window->m_pCtrlPanel->m_pCapturePanel->findChild<QPushButton *>("recordButton");
    record->click();
    QVERIFY(camera()->isRecording());
    QVERIFY(stepFrames(1));

    // The next frame comes while the GUI thread handles nothing: it waits here for the camera to
    // have made and announced it, then is held up a while longer.
    const int pulled = camera()->m_nPulled;
    SimUsb_Step(1);
    QDeadlineTimer deadline(60000);
    while (!SimUsb_Settled() && !deadline.hasExpired()) {
        QThread::msleep(1);
    }
    QVERIFY(SimUsb_Settled());
    const int holdMs = 300;
    QThread::msleep(holdMs);
    QTRY_VERIFY_WITH_TIMEOUT(camera()->m_nPulled > pulled, 60000);
    record->click();
    QVERIFY(!camera()->isRecording());

    QCOMPARE(g_writes.size(), size_t(2));
    const long long stampGapMs = qint64(g_writes[1].stampMs) - qint64(g_writes[0].stampMs);
    const long long writeGapMs = qint64(g_writes[1].writtenMs) - qint64(g_writes[0].writtenMs);
    QVERIFY2(
        stampGapMs >= 0 && stampGapMs + holdMs - 50 <= writeGapMs,
        qPrintable(
            QString("stamps %1 ms apart, written %2 ms apart").arg(stampGapMs).arg(writeGapMs)));
}

void TstCameraSession::recordingKeepsEveryFrame_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addRow("1920x1080") << QSize(1920, 1080);
    QTest::addRow("3840x2160") << QSize(3840, 2160);
}

// Every frame the camera makes while it records is in the file, in the order it was made and at
// the time it was made: also the frames it makes while the GUI thread is busy, several at a time.
// The stage moves the same step for every frame, so that a frame left out, repeated or out of
// place shows in the decoded file as a step of another length.
void TstCameraSession::recordingKeepsEveryFrame()
{
    QFETCH(QSize, size);
    QCOMPARE(SimUsb_SetScene(SIMUSB_SCENE_LARGE), 0);
    QVERIFY(open(kCooledColour));
    QVERIFY(chooseSize(size));
    const double path[] = { 0, 0, 4000000, 0 };
    QCOMPARE(SimUsb_SetStagePath(path, 2, 24), 0);
    QVERIFY(stepFrames(1));
    const TimedWrites noted;
    QPushButton *record
        = m_window->m_pCtrlPanel->m_pCapturePanel->findChild<QPushButton *>("recordButton");
    record->click();
    QVERIFY(camera()->isRecording());

    // Single frames and bursts that the camera makes while the GUI thread handles nothing: the
    // camera's time before each burst and once it was all made, for the frames' stamps.
    struct Burst
    {
        unsigned beforeMs;
        unsigned afterMs;
        int frames;
    };
    std::vector<Burst> bursts;
    int made = 0;
    for (int round = 0; round < 8; ++round) {
        const int n = round % 2 == 0 ? 1 : GkFrameQueue::kMinFrames;
        const unsigned before = GkCamera::captureClockMs();
        SimUsb_Step(n);
        QDeadlineTimer deadline(60000);
        while (!SimUsb_Settled() && !deadline.hasExpired()) {
            QThread::msleep(1);
        }
        QVERIFY(SimUsb_Settled());
        bursts.push_back({ before, GkCamera::captureClockMs(), n });
        made += n;
        QTRY_COMPARE_WITH_TIMEOUT(camera()->recordedFrames(), unsigned(made), 60000);
    }
    const QString file = camera()->recordFile();
    record->click();
    QVERIFY(!camera()->isRecording());
    const GkRecordOutcome outcome = camera()->lastRecordOutcome();
    QCOMPARE(outcome.madeFrames, unsigned(made));
    QCOMPARE(outcome.keptFrames, unsigned(made));
    QCOMPARE(m_window->statusBar()->currentMessage(), file);

    // Each stamp lies within its burst, however late the GUI thread came to the frame.
    QCOMPARE(int(g_writes.size()), made);
    std::size_t write = 0;
    for (const Burst &burst : bursts) {
        for (int i = 0; i < burst.frames; ++i, ++write) {
            const unsigned stamp = g_writes[write].stampMs;
            QVERIFY2(stamp >= burst.beforeMs && stamp <= burst.afterMs,
                     qPrintable(QString("frame %1 stamped %2, made within %3-%4")
                                    .arg(write)
                                    .arg(stamp)
                                    .arg(burst.beforeMs)
                                    .arg(burst.afterMs)));
        }
    }
    const VideoFacts video = readVideo(file, true);
    QVERIFY(video.opened);
    QCOMPARE(QSize(video.width, video.height), size);
    QCOMPARE(video.frames, made);
    QCOMPARE(video.columnMeans.size(), made);
    QVERIFY(video.stampsIncrease);
    // The file's times follow the stamps on its 5 ms clock; frames of one burst, made within a
    // millisecond or two, take a tick each.
    for (int i = 0; i < made; ++i) {
        const qint64 sinceFirst = qint64(g_writes[i].stampMs) - qint64(g_writes[0].stampMs);
        QVERIFY2(video.ptsMs[i] >= sinceFirst - 3
                     && video.ptsMs[i] <= sinceFirst + 3 + 5 * GkFrameQueue::kMinFrames,
                 qPrintable(QString("frame %1 at %2 ms, stamped %3 ms after the first")
                                .arg(i)
                                .arg(video.ptsMs[i])
                                .arg(sinceFirst)));
    }
    // The stage's step between every two frames of the file, as the first two show it.
    const int step = columnShift(video.columnMeans[0], video.columnMeans[1]);
    QVERIFY2(std::abs(step) >= 4, qPrintable(QString::number(step)));
    for (int i = 2; i < made; ++i) {
        const int shift = columnShift(video.columnMeans[i - 1], video.columnMeans[i]);
        QVERIFY2(std::abs(shift - step) <= 1,
                 qPrintable(QString("frames %1 and %2 lie %3 px apart, the first two %4 px")
                                .arg(i - 1)
                                .arg(i)
                                .arg(shift)
                                .arg(step)));
    }
}

// A writer slower than the camera on purpose: the status bar says while recording that frames
// are dropped, and after it how many of how many frames the file keeps, which is what it holds.
void TstCameraSession::slowWriterSaysWhatItKept()
{
    QVERIFY(open(kBasicColour));
    QVERIFY(stepFrames(1));
    SimNet_SetVideoEncodeInterval(1000);
    const auto fast = qScopeGuard([] { SimNet_SetVideoEncodeInterval(0); });
    QPushButton *record
        = m_window->m_pCtrlPanel->m_pCapturePanel->findChild<QPushButton *>("recordButton");
    record->click();
    QVERIFY(camera()->isRecording());
    int made = 0;
    while (camera()->droppedFrames() == 0 && made < 2000) {
        QVERIFY(stepFrames(1));
        ++made;
    }
    const unsigned dropped = camera()->droppedFrames();
    QVERIFY(dropped > 0);
    const QString dropping
        = fillPlaceholders(gkText("ids_recorddropping"), "%s", { QString::number(dropped) });
    QTRY_VERIFY_WITH_TIMEOUT(m_window->m_pRecordItem->text().endsWith(", " + dropping), 60000);
    QVERIFY(camera()->recordInfo().endsWith(", " + dropping));

    SimNet_SetVideoEncodeInterval(0);
    const QString file = camera()->recordFile();
    record->click();
    QVERIFY(!camera()->isRecording());
    const GkRecordOutcome outcome = camera()->lastRecordOutcome();
    QCOMPARE(outcome.madeFrames, unsigned(made));
    QCOMPARE(outcome.keptFrames, unsigned(made) - dropped);
    QCOMPARE(m_window->statusBar()->currentMessage(),
             fillPlaceholders(gkText("ids_recordkept"),
                              "%s",
                              { file, QString::number(made - dropped), QString::number(made) }));
    const VideoFacts video = readVideo(file);
    QVERIFY(video.opened);
    QCOMPARE(video.frames, int(outcome.keptFrames));
    QCOMPARE(video.decodedFrames, video.frames);
}

void TstCameraSession::recordingCutByFileSizeLimit_data()
{
    QTest::addColumn<qint64>("limitBytes");
    QTest::addColumn<bool>("keepsFile");
    // Some two seconds at 10 Mbit/s; a limit that lets the file's header through and no frame.
    QTest::addRow("keepsWhatWasWritten") << qint64(2500000) << true;
    QTest::addRow("keepsNothing") << qint64(4096) << false;
}

// A file that cannot grow any more, as on a full disk: the recording ends by itself, the status
// bar says why and what the file kept, the file plays to its end, and a file with no whole frame
// is removed. No message box: the user is not stopped.
void TstCameraSession::recordingCutByFileSizeLimit()
{
    QFETCH(qint64, limitBytes);
    QFETCH(bool, keepsFile);
    SimUsb_SetStepMode(0);
    QVERIFY(open(kBasicColour));
    QTRY_VERIFY_WITH_TIMEOUT(camera()->m_nPulled > 3, 60000);
    MessageWatch messages;
    QPushButton *record
        = m_window->m_pCtrlPanel->m_pCapturePanel->findChild<QPushButton *>("recordButton");
    QString file;
    GkRecordOutcome outcome;
    {
        // Writes past the limit fail with EFBIG instead of raising SIGXFSZ; both are put back
        // before anything is checked. The settings the window writes meanwhile are far smaller.
        rlimit previous = {};
        QCOMPARE(getrlimit(RLIMIT_FSIZE, &previous), 0);
        const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
        const auto restore = qScopeGuard([&] {
            setrlimit(RLIMIT_FSIZE, &previous);
            std::signal(SIGXFSZ, previousHandler);
        });
        rlimit capped = previous;
        capped.rlim_cur = static_cast<rlim_t>(limitBytes);
        QCOMPARE(setrlimit(RLIMIT_FSIZE, &capped), 0);
        record->click();
        QVERIFY(camera()->isRecording());
        file = camera()->recordFile();
        QTRY_VERIFY_WITH_TIMEOUT(!camera()->isRecording(), 60000);
        outcome = camera()->lastRecordOutcome();
    }
    QCOMPARE(record->text(), gkText("ids_reco"));
    QCOMPARE(outcome.osError, EFBIG);
    const QString reason = QString::fromLocal8Bit(std::strerror(EFBIG));
    if (!keepsFile) {
        QCOMPARE(outcome.keptFrames, 0u);
        QVERIFY(!QFile::exists(file));
        QCOMPARE(m_window->statusBar()->currentMessage(),
                 fillPlaceholders(gkText("ids_recordlost"), "%s", { reason }));
        QCOMPARE(messages.texts, QStringList());
        return;
    }
    QVERIFY(outcome.keptFrames > 0);
    QCOMPARE(m_window->statusBar()->currentMessage(),
             fillPlaceholders(gkText("ids_recordcut"),
                              "%s",
                              { reason, file, QString::number(outcome.keptMs / 1000.0, 'f', 1) }));
    QCOMPARE(messages.texts, QStringList());
    const VideoFacts video = readVideo(file);
    QVERIFY(video.opened);
    QCOMPARE(video.frames, int(outcome.keptFrames));
    QCOMPARE(video.decodedFrames, video.frames);
    QCOMPARE(video.damagedPackets, 0);
    QVERIFY2(
        qAbs(video.durationMs - qint64(outcome.keptMs)) <= 5,
        qPrintable(
            QString("%1 ms in the file, %2 ms said").arg(video.durationMs).arg(outcome.keptMs)));
    bool ran = false;
    const QStringList warnings = readerWarnings(file, &ran);
    QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join('\n')));
}

void TstCameraSession::triggeredSequence()
{
    SimUsb_SetStepMode(0);
    QVERIFY(open(kCooledColour));
    GkCapturePanel *trigger = m_window->m_pCtrlPanel->m_pCapturePanel;
    QVERIFY(trigger == m_window->m_pCtrlPanel->m_pTriggerPanel);
    SimUsb_ClearLog();
    trigger->findChild<QRadioButton *>("triggerRadio")->click();
    QVERIFY(logHas("Geskcam_put_Option 11 1")); // trigger mode, software source
    trigger->findChild<QSpinBox *>("msBox")->setValue(5);
    trigger->findChild<QSpinBox *>("numberBox")->setValue(3);
    QPushButton *sequence = trigger->findChild<QPushButton *>("seqButton");
    sequence->click();
    // Each frame of the run opens a tab of its own; the run then ends by itself.
    QTRY_COMPARE_WITH_TIMEOUT(m_window->m_pTabWidget->count(), 4, 60000);
    QTRY_COMPARE_WITH_TIMEOUT(sequence->text(), gkText("IDD_CAMERATRIGGER.sq"), 60000);
    QCOMPARE(camera()->m_eTrigCmd, TRIGGER_STOP);
    for (int i = 1; i < 4; ++i) {
        auto *view = qobject_cast<GkView *>(m_window->m_pTabWidget->widget(i));
        QCOMPARE(view->type(), 1);
        QCOMPARE(view->getFrameSize(), QSize(camera()->frameWidth(), camera()->frameHeight()));
    }
}

void TstCameraSession::darkFrameCorrection()
{
    QVERIFY(open(kBasicColour));
    GkCtrlPanel *panels = m_window->m_pCtrlPanel;
    GkDfcPanel *dfc = panels->m_pDfcPanel;
    dfc->changePanelStatus();
    // A long exposure at full gain, held still, so that the dark signal and the hot pixels show.
    panels->m_pExpPanel->changePanelStatus();
    panels->m_pExpPanel->findChild<QCheckBox *>("autoExpBox")->click();
    QSlider *time = panels->m_pExpPanel->findChild<QSlider *>("expSlider");
    time->setValue(time->maximum());
    QSlider *gain = panels->m_pExpPanel->findChild<QSlider *>("gainSlider");
    gain->setValue(gain->maximum());
    SimUsb_SetLight(0);
    QVERIFY(stepFrames(2));
    const QImage dark = livePicture();
    dfc->findChild<QSpinBox *>()->setValue(3);
    QPushButton *capture = childWithText<QPushButton>(dfc, gkText("ids_capture"));
    QCheckBox *enable = childWithText<QCheckBox>(dfc, gkText("ids_en"));
    QVERIFY(!enable->isEnabled());
    capture->click();
    QCOMPARE(capture->text(), gkText("ids_stop"));
    QVERIFY(stepFrames(1));
    QVERIFY(childWithText<QLabel>(dfc, "1 / 3"));
    QVERIFY(stepFrames(2));
    QCOMPARE(capture->text(), gkText("ids_capture"));
    QVERIFY(childWithText<QLabel>(dfc, " "));
    QVERIFY(enable->isEnabled());
    enable->click();
    QVERIFY(stepFrames(1));
    const QImage corrected = livePicture();
    // The dark signal and the hot pixels are taken off.
    QVERIFY2(meanLevel(corrected) < meanLevel(dark) / 2,
             qPrintable(QString("%1 %2").arg(meanLevel(corrected)).arg(meanLevel(dark))));
}

void TstCameraSession::dockBarCarriesThePanels()
{
    QVERIFY(open(kCooledColour));
    GkCtrlPanel *panels = m_window->m_pCtrlPanel;
    GkDockBar *bar = m_window->m_pDockBar;
    QVERIFY(bar->isHidden());
    m_window->m_pCtrlDock->titleBarWidget()->findChild<QPushButton *>()->click();
    QVERIFY(m_window->m_pCtrlDock->isHidden());
    QVERIFY(!bar->isHidden());
    for (GkPanel *panel : qAsConst(panels->m_activePanels)) {
        QVERIFY(panel->isDockMode());
    }

    // Another camera, opened from the list in the pop-out, while the bar stands in for the dock.
    QVERIFY(!m_window->m_pTabWidget->closeWidgetAt(0));
    QList<QAction *> actions = bar->actions();
    QAction *listAction = actions.at(2); // after the show action and the separator
    QCOMPARE(listAction->text(), gkText("ids_cameralist"));
    listAction->trigger();
    QVERIFY(bar->popup()->isVisible());
    QVERIFY(open(kMonochrome));
    actions = bar->actions();
    QCOMPARE(actions.size(), 3 + panels->m_activePanels.size());
    for (GkPanel *panel : qAsConst(panels->m_activePanels)) {
        QVERIFY(panel->isDockMode());
        QVERIFY(panel->isHidden());
    }
    QVERIFY(!bar->popup()->isVisible());

    actions.first()->trigger(); // back to the dock
    QVERIFY(!m_window->m_pCtrlDock->isHidden());
    QVERIFY(bar->isHidden());
    for (GkPanel *panel : qAsConst(panels->m_activePanels)) {
        QVERIFY(!panel->isDockMode());
        QVERIFY(!panel->isHidden());
        QCOMPARE(panel->parentWidget(), panels->m_pColumn);
    }
}

void TstCameraSession::twoCamerasOfOneModel()
{
    const QString name = modelName(kBasicColour);
    const int second = SimUsb_Attach(kBasicColour);
    QVERIFY(second > 0);
    QTRY_VERIFY_WITH_TIMEOUT(listEntry(name + " (2)"), 60000);
    QCOMPARE(listNames().count(name), 1);
    QCOMPARE(listNames().count(name + " (2)"), 1);
    QByteArray firstId;
    for (const GKCamList &entry : m_window->m_pCtrlPanel->m_pCamListPanel->getCamList()) {
        if (entry.name == name) {
            firstId = entry.id;
        }
    }
    const int first = SimUsb_Serial(firstId.constData());
    QVERIFY(first > 0 && first != second);

    // The second one opens, itself and not the first.
    QTest::mouseClick(listEntry(name + " (2)"), Qt::LeftButton);
    QVERIFY(camera());
    QCOMPARE(SimUsb_Serial(camera()->m_device.id), second);
    QVERIFY(stepFrames(1));

    // The first one goes: the open one stays open and streaming, and needs no number now.
    MessageWatch messages;
    SimUsb_Detach(first);
    QTRY_VERIFY_WITH_TIMEOUT(!listNames().contains(name + " (2)"), 60000);
    QCOMPARE(listNames().count(name), 1);
    QVERIFY(camera());
    QVERIFY(stepFrames(1));
    // Now the open one goes.
    SimUsb_Detach(second);
    QTRY_COMPARE_WITH_TIMEOUT(messages.texts, QStringList(gkText("ids_surpriseremoval")), 60000);
    QVERIFY(!camera());
}

void TstCameraSession::failedOpenSaysSo_data()
{
    QTest::addColumn<int>("failure");
    QTest::addRow("openRefused") << SIMUSB_FAIL_OPEN;
    QTest::addRow("streamRefused") << SIMUSB_FAIL_START;
}

void TstCameraSession::failedOpenSaysSo()
{
    QFETCH(int, failure);
    MessageWatch messages;
    SimUsb_FailNext(failure);
    QVERIFY(!open(kMonochrome));
    QTRY_COMPARE_WITH_TIMEOUT(
        messages.texts,
        QStringList(fillPlaceholders(gkText("ids_openfail"), "%s", { modelName(kMonochrome) })),
        60000);
    QCOMPARE(m_window->m_pTabWidget->count(), 0);
    // Said once; the next click opens it.
    QVERIFY(open(kMonochrome));
    QVERIFY(stepFrames(1));
    QCOMPARE(messages.texts.size(), 1);
}

void TstCameraSession::failureSaysWhenItCame_data()
{
    QTest::addColumn<int>("framesFirst");
    QTest::addColumn<QString>("key");
    QTest::addRow("beforeTheFirstFrame") << 0 << "ids_previewfail";
    QTest::addRow("whileStreaming") << 3 << "ids_streamfail";
}

void TstCameraSession::failureSaysWhenItCame()
{
    QFETCH(int, framesFirst);
    QFETCH(QString, key);
    QVERIFY(open(kBasicColour));
    QVERIFY(stepFrames(framesFirst));
    MessageWatch messages;
    QCOMPARE(SimUsb_DeviceError(SimUsb_Serial(camera()->m_device.id)), 0);
    QTRY_COMPARE_WITH_TIMEOUT(messages.texts, QStringList(gkText(key.toLatin1())), 60000);
    QVERIFY(!camera());
    QCOMPARE(m_window->m_pTabWidget->count(), 0);
}

void TstCameraSession::processingWaitsForItsEngines()
{
    // Nothing can be processed before a camera is open; with one open and streaming, both
    // engines are there and both actions can be taken.
    const QList<QAction *> actions = m_window->m_pAdvBar->actions();
    QCOMPARE(actions.size(), 2);
    QVERIFY(!actions[ADV_STITCH]->isEnabled());
    QVERIFY(!actions[ADV_EDF]->isEnabled());
    QVERIFY(open(kBasicColour));
    QVERIFY(stepFrames(1));
    QVERIFY(actions[ADV_STITCH]->isEnabled());
    QVERIFY(actions[ADV_EDF]->isEnabled());
}

void TstCameraSession::regionTitlesBothReadable()
{
    QVERIFY(open(kBasicColour));
    QVERIFY(stepFrames(1));
    GkCtrlPanel *panels = m_window->m_pCtrlPanel;
    // Both rectangles shown, where a camera opened for the first time puts them: both centred.
    if (panels->m_pExpPanel->isCollapse()) {
        panels->m_pExpPanel->changePanelStatus();
    }
    if (!panels->m_pExpPanel->isAutoExp()) {
        panels->m_pExpPanel->findChild<QCheckBox *>("autoExpBox")->click();
    }
    if (panels->m_pWBPanel->isCollapse()) {
        panels->m_pWBPanel->changePanelStatus();
    }
    QVERIFY(stepFrames(1));
    QRect exposure;
    QRect whiteBalance;
    camera()->getRects(exposure, whiteBalance);
    QCOMPARE(exposure.topLeft(), whiteBalance.topLeft());
    auto *view = qobject_cast<GkVideoView *>(m_window->videoView());
    QVERIFY(view);
    // A dark picture, so that only the rectangles and their titles carry the two colours.
    SimUsb_SetLight(0);
    QVERIFY(stepFrames(2));
    const QImage grab = view->m_pCanvas->grab().toImage();
    int redPixels = 0;
    int greenPixels = 0;
    const QRect red = titleBox(grab, true, &redPixels);
    const QRect green = titleBox(grab, false, &greenPixels);
    QVERIFY2(redPixels > 20 && greenPixels > 20,
             qPrintable(QString("%1 red, %2 green").arg(redPixels).arg(greenPixels)));
    QVERIFY(red.height() > 8 && green.height() > 8);
    QVERIFY2(!red.intersects(green),
             qPrintable(QString("(%1,%2 %3x%4) and (%5,%6 %7x%8)")
                            .arg(red.x())
                            .arg(red.y())
                            .arg(red.width())
                            .arg(red.height())
                            .arg(green.x())
                            .arg(green.y())
                            .arg(green.width())
                            .arg(green.height())));
}

QTEST_MAIN(TstCameraSession)
#include "tst_camerasession.moc"
