// The picture files a user's session writes, through the real main window on an offscreen screen
// with the simulated cameras, read back by Exiv2, Qt and (where installed) exiftool, pngcheck and
// tiffinfo: snapshots saved through the dialog and quick saves in JPEG, PNG and TIFF state the
// calibration as their physical resolution and carry the Exif tags their format requires beside
// the measurements; a file opened and saved again keeps its tags; and a save that fails (a
// read-only place, a file-size limit part of the way through) leaves no partial file, keeps the
// earlier one whole and says why.
#include <QDeadlineTimer>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QtTest>

#include <cmath>
#include <csignal>

#include <sys/resource.h>

#include "eadvmode.h"
#include "geskcam_sim.h"
#include "gesknam_sim.h"
#include "gkcapturepanel.h"
#include "gkctrlpanel.h"
#include "gkexiv2manager.h"
#include "gkimageview.h"
#include "gkmeasurebar.h"
#include "gkmeasuremanager.h"
#include "gksetdlg.h"
#include "gkshape.h"
#include "gkshapefactory.h"
#include "gktriggeroptiondlg.h"
#include "gkucamera.h"
#include "gkvideoview.h"
#include "maploader.h"
#include "measureblock.h"
#include "modalwatch.h"
#include "picturefacts.h"
#include "sessionfixture.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

using namespace picturefacts;

namespace {

constexpr int kCooledColour = 0;
constexpr int kBasicColour = 2;
constexpr double kTenPerMicrometre = 1e7; // pixels per metre

// Files of this process may not grow beyond a limit while it lives: a write fails part of the
// way through as on a full disk (with EFBIG, the signal being ignored meanwhile).
class FileSizeLimit
{
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &m_before);
        m_handler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limited = m_before;
        limited.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limited);
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &m_before);
        std::signal(SIGXFSZ, m_handler);
    }

private:
    rlimit m_before = {};
    void (*m_handler)(int) = nullptr;
};

QStringList entries(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                                  QDir::Name);
}

// A picture file as a camera or another program leaves it: tags of its own, a thumbnail, and
// a measurement block of this program with a circle.
void writeCameraFile(const QString &path)
{
    QImage rgb(320, 240, QImage::Format_RGB32);
    for (int y = 0; y < rgb.height(); ++y) {
        for (int x = 0; x < rgb.width(); ++x) {
            rgb.setPixel(x, y, qRgb(x % 256, y % 256, 90));
        }
    }
    QVERIFY(rgb.save(path, nullptr, 95));
    auto image = Exiv2::ImageFactory::open(QFile::encodeName(path).toStdString());
    image->readMetadata();
    Exiv2::ExifData exif = image->exifData();
    exif["Exif.Image.Make"] = std::string("Acme Optics");
    exif["Exif.Image.Model"] = std::string("Field 3");
    exif["Exif.Image.Artist"] = std::string("A. Someone");
    exif["Exif.Photo.DateTimeOriginal"] = std::string("2024:05:06 07:08:09");
    exif["Exif.Photo.ExposureTime"] = Exiv2::URational(1, 60);
    GkShape *circle = GkShapeFactory::createShape(ST_CIRCLE);
    circle->setPt(0, QPointF(100, 100));
    circle->setPt(1, QPointF(130, 100));
    const QByteArray block = GkMeasureBlock::encode({ circle }, 4e6);
    delete circle;
    Exiv2::DataValue note(Exiv2::undefined);
    note.read(reinterpret_cast<const Exiv2::byte *>(block.constData()), long(block.size()));
    exif.add(Exiv2::ExifKey("Exif.Photo.MakerNote"), &note);
    if (image->imageType() == 1) {
        QByteArray thumb;
        QBuffer buffer(&thumb);
        buffer.open(QIODevice::WriteOnly);
        rgb.scaled(32, 24).save(&buffer, "jpg");
        Exiv2::ExifThumb(exif).setJpegThumbnail(
            reinterpret_cast<const Exiv2::byte *>(thumb.constData()), long(thumb.size()));
    }
    image->setExifData(exif);
    image->writeMetadata();
}

} // namespace

class TstPictureFiles : public QObject, public SessionFixture
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void savedPicturesHoldUp_data();
    void savedPicturesHoldUp();
    void openedFileKeepsItsTags_data();
    void openedFileKeepsItsTags();
    void failedSavesSayWhy_data();
    void failedSavesSayWhy();
    void triggeredFramesSavedSafely_data();
    void triggeredFramesSavedSafely();

private:
    bool open(int model = kBasicColour);
    GkUCamera *camera() const;
    bool stepFrames(int n);
    // The live view with a line on it, and the pictures of that type (0 JPEG, 1 PNG, 2 TIFF).
    void prepare(int imageType, bool calibrated, bool layer);
    // A snapshot of the next frame, made the current tab.
    GkImageView *snapshot();
    // One quick save of the next frame: the file it wrote (empty when none), once what it had
    // to say was said.
    QString quickSave(MessageWatch &messages);
    // Saves the current tab through the dialog as path (replacing a file there), answering every
    // message box; what they said.
    QStringList saveAs(const QString &path);
    QString failure(const QString &path, const char *reason) const;

    MapLoader m_table; // the window's language table
};

void TstPictureFiles::initTestCase()
{
    QVERIFY(loadLibraries());
}

void TstPictureFiles::init()
{
    SimUsb_Reset();
    SimNet_Reset();
    SimUsb_SetStepMode(1);
    makeSettings(Saves::Pictures);
    startWindow();
}

void TstPictureFiles::cleanup()
{
    tearDownWindow();
    SimUsb_SetStepMode(0);
    SimUsb_Reset();
    QFile::setPermissions(m_dir->filePath("images"),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    dropSettings();
}

bool TstPictureFiles::open(int model)
{
    return clickEntry(QString::fromUtf8(SimUsb_Model(model)->name)) && camera() != nullptr;
}

GkUCamera *TstPictureFiles::camera() const
{
    return cameraAs<GkUCamera>();
}

bool TstPictureFiles::stepFrames(int n)
{
    return stepCounted<GkUCamera>(n, &GkUCamera::m_nPulled, &SimUsb_Step);
}

void TstPictureFiles::prepare(int imageType, bool calibrated, bool layer)
{
    SSParam params = m_window->m_saveParams;
    params.imageType = imageType;
    m_window->m_pSetDlg->setParams(params);
    if (calibrated) {
        m_window->addCalibration({ "10X", kTenPerMicrometre, 2 });
    }
    if (!layer) {
        m_window->m_pMeasureBar->layerAction()->trigger();
    }
    QCOMPARE(m_window->withLayer(), layer);
    GkShape *line = GkShapeFactory::createShape(ST_ARBLINE);
    line->setPt(0, QPointF(100, 100));
    line->setPt(1, QPointF(400, 300));
    m_window->videoView()->getMManager()->addShape(line);
}

GkImageView *TstPictureFiles::snapshot()
{
    const int tabs = m_window->m_pTabWidget->count();
    m_window->m_pCtrlPanel->m_pCapturePanel->findChild<QPushButton *>("snapButton")->click();
    if (!stepFrames(1)) {
        return nullptr;
    }
    QDeadlineTimer deadline(60000);
    while (m_window->m_pTabWidget->count() == tabs && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    auto *view = qobject_cast<GkImageView *>(m_window->m_pTabWidget->widget(tabs));
    if (view) {
        m_window->m_pTabWidget->setCurrentWidget(view);
    }
    return view;
}

QString TstPictureFiles::quickSave(MessageWatch &messages)
{
    const QDir images(m_dir->filePath("images"));
    const QStringList before = entries(images.path());
    const int said = messages.texts.size();
    m_window->m_pQuickSaveAction->trigger();
    if (!stepFrames(1)) {
        return QString();
    }
    QDeadlineTimer deadline(10000);
    while (entries(images.path()) == before && messages.texts.size() == said
           && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    // A few more frames: a second word about the same save would come by now.
    stepFrames(2);
    QStringList after = entries(images.path());
    for (const QString &name : before) {
        after.removeAll(name);
    }
    return after.isEmpty() ? QString() : images.filePath(after.first());
}

QStringList TstPictureFiles::saveAs(const QString &path)
{
    QStringList said;
    ModalWatch watch([&said, path](QWidget *w) {
        if (auto *dialog = qobject_cast<QFileDialog *>(w)) {
            dialog->selectFile(path);
            // Queued: the dialog's question comes within accept, and this watch answers it.
            QMetaObject::invokeMethod(dialog, "accept", Qt::QueuedConnection);
            return;
        }
        // The dialog's own question whether to replace a file there: yes.
        if (auto *question = qobject_cast<QMessageBox *>(w)) {
            question->button(QMessageBox::Yes)->click();
            return;
        }
        said << messageText(w);
        pressMessageButton(w, MSG_OK);
    });
    m_window->onSaveImage();
    return said;
}

QString TstPictureFiles::failure(const QString &path, const char *reason) const
{
    if (gkText(reason).isEmpty()) {
        return QStringLiteral("no text for ") + reason;
    }
    return gkText("ids_savefilefail2").replace("%s", path) + ' ' + gkText(reason);
}

void TstPictureFiles::savedPicturesHoldUp_data()
{
    QTest::addColumn<int>("imageType");
    QTest::addColumn<bool>("quick"); // a quick save, or a snapshot saved through the dialog
    QTest::addColumn<bool>("calibrated"); // at 10 px per micrometre, or none chosen
    QTest::addColumn<bool>("layer");
    const char *names[] = { "jpg", "png", "tif" };
    for (int type = 0; type < 3; ++type) {
        QTest::addRow("%sSnapshotCalibratedLayer", names[type]) << type << false << true << true;
        QTest::addRow("%sSnapshotCalibratedBurnt", names[type]) << type << false << true << false;
        QTest::addRow("%sQuickCalibratedLayer", names[type]) << type << true << true << true;
        QTest::addRow("%sQuickUncalibratedBurnt", names[type]) << type << true << false << false;
    }
}

void TstPictureFiles::savedPicturesHoldUp()
{
    QFETCH(int, imageType);
    QFETCH(bool, quick);
    QFETCH(bool, calibrated);
    QFETCH(bool, layer);
    const QString suffix = QStringList { "jpg", "png", "tif" }.at(imageType);
    QVERIFY(open());
    QVERIFY(stepFrames(1));
    prepare(imageType, calibrated, layer);
    QString path;
    if (quick) {
        MessageWatch messages;
        path = quickSave(messages);
        QCOMPARE(messages.texts, QStringList());
    } else {
        GkImageView *view = snapshot();
        QVERIFY(view);
        path = m_dir->filePath("snapshot." + suffix);
        QCOMPARE(saveAs(path), QStringList());
    }
    QVERIFY(QFileInfo(path).isFile());
    QCOMPARE(QFileInfo(path).suffix(), suffix);
    const QImage read(path);
    QCOMPARE(read.size(), QSize(camera()->frameWidth(), camera()->frameHeight()));
    const QByteArray bytes = bytesOf(path);
    const Exiv2::ExifData exif = exifOf(path);

    // The scale: 100000 pixels per centimetre in Exif and TIFF, per metre in pHYs; beyond what
    // JFIF's 16 bits hold, so JFIF claims none. Uncalibrated, none anywhere.
    if (calibrated) {
        QCOMPARE(tag(exif, "Exif.Image.ResolutionUnit"), QString("cm"));
        QCOMPARE(number(exif, "Exif.Image.XResolution"), 1e5);
        QCOMPARE(number(exif, "Exif.Image.YResolution"), 1e5);
    }
    if (suffix == "png") {
        const Density d = pngPhysical(bytes);
        QCOMPARE(d.unit, calibrated ? 1 : 0);
        if (calibrated) {
            QCOMPARE(d.x, quint32(kTenPerMicrometre));
            QCOMPARE(read.dotsPerMeterX(), int(kTenPerMicrometre));
        }
    } else if (suffix == "tif") {
        if (calibrated) {
            QCOMPARE(read.dotsPerMeterX(), int(kTenPerMicrometre));
        } else {
            QCOMPARE(tag(exif, "Exif.Image.ResolutionUnit"), QString("none"));
        }
    } else {
        QCOMPARE(jfifDensity(bytes).unit, 0);
    }

    // The measurements in the maker note, or burnt in and no note at all.
    double resolution = -1;
    const QList<GkShape *> stored = GkExiv2Manager::sharedInstance()->load(path, resolution);
    QCOMPARE(stored.size(), layer ? 1 : 0);
    QCOMPARE(resolution, layer ? kTenPerMicrometre : -1.0);
    qDeleteAll(stored);
    QCOMPARE(makerNote(exif).isEmpty(), !layer);
    // Beside it, what the standard requires.
    if (hasGroup(exif, "Photo")) {
        for (const char *key :
             { "Exif.Photo.ExifVersion", "Exif.Photo.FlashpixVersion", "Exif.Photo.ColorSpace" }) {
            QVERIFY2(!tag(exif, key).isNull(), key);
        }
    }
    if (suffix == "jpg" && !exif.empty()) {
        for (const char *key : { "Exif.Image.XResolution",
                                 "Exif.Image.YResolution",
                                 "Exif.Image.ResolutionUnit",
                                 "Exif.Image.YCbCrPositioning",
                                 "Exif.Photo.ComponentsConfiguration",
                                 "Exif.Photo.PixelXDimension",
                                 "Exif.Photo.PixelYDimension" }) {
            QVERIFY2(!tag(exif, key).isNull(), key);
        }
    }
    const Verdict verdict = validate(path);
    QVERIFY2(verdict.warnings.isEmpty(), qPrintable(verdict.warnings.join('\n')));
    qInfo("validators run: %s", qPrintable(verdict.ran.join(", ")));
}

void TstPictureFiles::openedFileKeepsItsTags_data()
{
    QTest::addColumn<QString>("opened");
    QTest::addColumn<bool>("layer");
    QTest::addRow("jpgSaved") << "camera.jpg" << true;
    QTest::addRow("pngSaved") << "camera.png" << true;
    QTest::addRow("tifSaved") << "camera.tif" << true;
    QTest::addRow("jpgBurnt") << "camera.jpg" << false;
}

void TstPictureFiles::openedFileKeepsItsTags()
{
    QFETCH(QString, opened);
    QFETCH(bool, layer);
    const QString source = m_dir->filePath(opened);
    writeCameraFile(source);
    m_window->onShowImage(QFileInfo(source));
    auto *view = qobject_cast<GkImageView *>(m_window->currentView());
    QVERIFY(view);
    GkMeasureManager *manager = view->getMManager();
    QCOMPARE(manager->getShapeListRef().size(), 1); // the circle stored in it
    QCOMPARE(manager->m_dResolution, 4e6);
    GkShape *line = GkShapeFactory::createShape(ST_ARBLINE);
    line->setPt(0, QPointF(20, 20));
    line->setPt(1, QPointF(200, 150));
    manager->addShape(line);
    if (!layer) {
        m_window->m_pMeasureBar->layerAction()->trigger();
    }
    QCOMPARE(m_window->withLayer(), layer);
    // Save writes over the opened file, without a dialog.
    const QString path = source;
    {
        MessageWatch none;
        m_window->onSaveImage();
        QCOMPARE(none.texts, QStringList());
    }
    QCOMPARE(entries(m_dir->path()).filter(QRegularExpression("^\\.")), QStringList());

    const Exiv2::ExifData exif = exifOf(path);
    QCOMPARE(tag(exif, "Exif.Image.Make"), QString("Acme Optics"));
    QCOMPARE(tag(exif, "Exif.Image.Model"), QString("Field 3"));
    QCOMPARE(tag(exif, "Exif.Image.Artist"), QString("A. Someone"));
    QCOMPARE(tag(exif, "Exif.Photo.DateTimeOriginal"), QString("2024:05:06 07:08:09"));
    QCOMPARE(tag(exif, "Exif.Photo.ExposureTime"), QString("1/60 s"));
    // The file's scale is its calibration; the old pixels' thumbnail is gone.
    QCOMPARE(number(exif, "Exif.Image.XResolution"), 4e4);
    QCOMPARE(tag(exif, "Exif.Image.ResolutionUnit"), QString("cm"));
    QVERIFY(!hasGroup(exif, "Thumbnail"));
    // Opened again: both shapes as a layer, or none when they were burnt in (the old block
    // does not come back with its circle).
    double resolution = -1;
    const QList<GkShape *> stored = GkExiv2Manager::sharedInstance()->load(path, resolution);
    QCOMPARE(stored.size(), layer ? 2 : 0);
    qDeleteAll(stored);
    QCOMPARE(makerNote(exif).isEmpty(), !layer);
    const Verdict verdict = validate(path);
    QVERIFY2(verdict.warnings.isEmpty(), qPrintable(verdict.warnings.join('\n')));
}

void TstPictureFiles::failedSavesSayWhy_data()
{
    QTest::addColumn<QString>("how"); // quick, processing (the live tab's picture) or dialog
    QTest::addColumn<QString>("obstacle"); // readOnlyFolder, readOnlyFile or fileSizeLimit
    QTest::addColumn<QString>("reason");
    QTest::addRow("quickSaveReadOnlyFolder") << "quick"
                                             << "readOnlyFolder"
                                             << "ids_savewhy_readonlyfolder";
    QTest::addRow("quickSaveFileSizeLimit") << "quick"
                                            << "fileSizeLimit"
                                            << "ids_savewhy_toolarge";
    QTest::addRow("processingQuickSaveReadOnlyFolder") << "processing"
                                                       << "readOnlyFolder"
                                                       << "ids_savewhy_readonlyfolder";
    QTest::addRow("processingQuickSaveFileSizeLimit") << "processing"
                                                      << "fileSizeLimit"
                                                      << "ids_savewhy_toolarge";
    QTest::addRow("snapshotOverReadOnlyFile") << "dialog"
                                              << "readOnlyFile"
                                              << "ids_savewhy_readonlyfile";
    QTest::addRow("snapshotOverGoodFileSizeLimit") << "dialog"
                                                   << "fileSizeLimit"
                                                   << "ids_savewhy_toolarge";
}

void TstPictureFiles::failedSavesSayWhy()
{
    QFETCH(QString, how);
    QFETCH(QString, obstacle);
    QFETCH(QString, reason);
    QVERIFY(open());
    QVERIFY(stepFrames(1));
    prepare(1, true, true);
    // The frames are larger than the limit by far; the settings and everything else written
    // meanwhile are not.
    const rlim_t limit = 64 * 1024;
    const QString images = m_dir->filePath("images");
    const QFile::Permissions readable = QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther;

    if (how == "dialog") {
        GkImageView *view = snapshot();
        QVERIFY(view);
        const QString path = m_dir->filePath("good.png");
        QImage good(QSize(64, 48), QImage::Format_RGB32);
        good.fill(Qt::darkGreen);
        QVERIFY(good.save(path));
        const QByteArray before = bytesOf(path);
        const QStringList listed = entries(m_dir->path());
        if (obstacle == "readOnlyFile") {
            QVERIFY(QFile::setPermissions(path, readable));
        }
        QStringList said;
        {
            std::unique_ptr<FileSizeLimit> limited;
            if (obstacle == "fileSizeLimit") {
                limited.reset(new FileSizeLimit(limit));
            }
            said = saveAs(path);
        }
        QFile::setPermissions(path, readable | QFile::WriteOwner);
        QCOMPARE(said, QStringList { failure(path, reason.toLatin1().constData()) });
        QCOMPARE(bytesOf(path), before);
        QCOMPARE(entries(m_dir->path()), listed);
        QVERIFY(view->saveEnabled()); // still to be saved
        return;
    }

    if (how == "processing") {
        // While the frames go to a live fusion the quick save writes the live tab's picture.
        clickProcessing(ADV_EDF);
        QVERIFY(camera()->isProcessing());
        m_window->m_pTabWidget->setCurrentWidget(m_window->videoView());
    }
    if (obstacle == "readOnlyFolder") {
        QVERIFY(QFile::setPermissions(images, readable | QFile::ExeOwner));
    }
    MessageWatch messages;
    QString file;
    {
        std::unique_ptr<FileSizeLimit> limited;
        if (obstacle == "fileSizeLimit") {
            limited.reset(new FileSizeLimit(limit));
        }
        if (how == "quick") {
            file = quickSave(messages);
        } else {
            m_window->m_pQuickSaveAction->trigger();
            QVERIFY(QTest::qWaitFor([&messages] { return !messages.texts.isEmpty(); }, 30000));
        }
    }
    QFile::setPermissions(images, readable | QFile::WriteOwner | QFile::ExeOwner);
    QCOMPARE(file, QString());
    QCOMPARE(entries(images), QStringList()); // no partial file, no temporary one
    QCOMPARE(messages.texts.size(), 1);
    const QString said = messages.texts.first();
    QVERIFY2(said.startsWith(gkText("ids_savefilefail2").section("%s", 0, 0)), qPrintable(said));
    QVERIFY2(said.endsWith(' ' + gkText(reason.toLatin1().constData())), qPrintable(said));
}

void TstPictureFiles::triggeredFramesSavedSafely_data()
{
    QTest::addColumn<bool>("readOnlyFolder");
    QTest::addRow("written") << false;
    QTest::addRow("readOnlyFolder") << true;
}

void TstPictureFiles::triggeredFramesSavedSafely()
{
    // A triggered sequence whose frames go to files rather than tabs, in PNG.
    QFETCH(bool, readOnlyFolder);
    SimUsb_SetStepMode(0);
    QVERIFY(open(kCooledColour));
    SSParam params = m_window->m_saveParams;
    params.imageType = 1;
    m_window->m_pSetDlg->setParams(params);
    m_window->m_pTriggerOptionDlg->setParams(params);
    m_window->m_pTriggerOptionDlg->setIsDirectShowMode(false);
    const QString images = m_dir->filePath("images");
    const QFile::Permissions readable = QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther;
    if (readOnlyFolder) {
        QVERIFY(QFile::setPermissions(images, readable | QFile::ExeOwner));
    }
    GkCapturePanel *trigger = m_window->m_pCtrlPanel->m_pCapturePanel;
    trigger->findChild<QRadioButton *>("triggerRadio")->click();
    trigger->findChild<QSpinBox *>("msBox")->setValue(5);
    trigger->findChild<QSpinBox *>("numberBox")->setValue(1);
    MessageWatch messages;
    QPushButton *sequence = trigger->findChild<QPushButton *>("seqButton");
    sequence->click();
    QVERIFY(QTest::qWaitFor([&] { return !entries(images).isEmpty() || !messages.texts.isEmpty(); },
                            60000));
    QTRY_COMPARE_WITH_TIMEOUT(sequence->text(), gkText("IDD_CAMERATRIGGER.sq"), 60000);
    QFile::setPermissions(images, readable | QFile::WriteOwner | QFile::ExeOwner);
    QCOMPARE(m_window->m_pTabWidget->count(), 1); // no tab: the frames went to files
    if (readOnlyFolder) {
        QCOMPARE(entries(images), QStringList());
        QCOMPARE(messages.texts.size(), 1);
        QVERIFY2(messages.texts.first().endsWith(' ' + gkText("ids_savewhy_readonlyfolder")),
                 qPrintable(messages.texts.first()));
        return;
    }
    QCOMPARE(messages.texts, QStringList());
    const QStringList written = entries(images);
    QCOMPARE(written.size(), 1);
    const QString path = QDir(images).filePath(written.first());
    QCOMPARE(QImage(path).size(), QSize(camera()->frameWidth(), camera()->frameHeight()));
    // Like the frames a sequence shows in tabs, they claim no scale.
    QCOMPARE(pngPhysical(bytesOf(path)).unit, 0);
    const Verdict verdict = validate(path);
    QVERIFY2(verdict.warnings.isEmpty(), qPrintable(verdict.warnings.join('\n')));
}

#pragma GCC diagnostic pop

QTEST_MAIN(TstPictureFiles)
#include "tst_picturefiles.moc"
