// The three kinds of view: what each offers (saving, quick save, status texts), the wiring of
// the live and image views to their canvases, where an image view saves, the question before
// closing and what closing announces, and how a failed or partial save is reported.
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QUndoStack>
#include <QtTest>

#include <memory>
#include <vector>

#include "gkexiv2manager.h"
#include "gkimageview.h"
#include "gkmeasuremanager.h"
#include "gkpresentwidget.h"
#include "gkproview.h"
#include "gkrect.h"
#include "gkshapefactory.h"
#include "gkvideoview.h"
#include "gkviewhost.h"
#include "maploader.h"
#include "modalwatch.h"

namespace {

// Stands in for the application window. The constructor registers the object through install(),
// and the tests set folder and layer directly to steer what lastFolder() and withLayer() answer.
// setLastFolder() writes the same folder member, so a test can read there whether a save moved the
// last folder.
class TestHost : public GkViewHost
{
public:
    TestHost() { install(this); }
    QWidget *hostWindow() const override { return nullptr; }
    QString lastFolder() const override { return folder; }
    void setLastFolder(QString const &f) override { folder = f; }
    QString getSaveFileName(bool) override { return QString(); }
    bool withLayer() const override { return layer; }

    QString folder;
    bool layer = false;
};

// Bytes in one row of a 24-bit picture, rounded up to a multiple of four. A width of 40 gives (960
// + 31) / 32 = 30 words, so 120 bytes. A width of 41 needs 123 bytes and gets 124.
int strideOf(int width)
{
    return ((width * 24 + 31) / 32) * 4;
}

// Mixes the class of the view with its saved state, so one number in a data row selects both. The
// rows cast it to int because their column is declared as int.
enum Kind { Live, Snapshot, OpenedFile, Processing, SavedProcessing };

// Snapshot and OpenedFile differ only in the constructor's flag. Both processing kinds share the
// default branch, where m_bSaved tells them apart, so a new enumerator without its own case would
// silently become an unsaved processing view.
std::unique_ptr<GkView> makeView(int kind)
{
    switch (kind) {
    case Live:
        return std::make_unique<GkVideoView>(true);
    case Snapshot:
    case OpenedFile:
        return std::make_unique<GkImageView>(kind == Snapshot);
    default: {
        auto view = std::make_unique<GkProView>();
        view->m_bSaved = kind == SavedProcessing;
        return view;
    }
    }
}

// A snapshot showing a white picture, to be saved as path.
std::unique_ptr<GkImageView> snapshot(QString const &path, bool unsaved = true)
{
    auto view = std::make_unique<GkImageView>(unsaved);
    QImage picture(32, 24, QImage::Format_RGB32);
    picture.fill(Qt::white);
    view->setInitSize(32, 24);
    view->present(picture);
    // Set directly, so a save goes to this path without a file dialog as long as its suffix is
    // supported. Nothing is written here: the file first appears when a test saves.
    view->m_strFilePath = path;
    return view;
}

// The corners put the left edge at x = 4 between y = 4 and y = 16. Pixel (4, 10) therefore lies on
// the outline and (30, 25) well outside it, which the pixel checks in liveViewSavesACopy() rely
// on. The returned pointer is for changing the look; callers don't delete it.
GkShape *addRect(GkMeasureManager *manager)
{
    auto *shape = new GkRect;
    shape->setPt(0, QPointF(4, 4));
    shape->setPt(1, QPointF(20, 16));
    manager->addShape(shape);
    return shape;
}

} // namespace

class TstViewKinds : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void kinds_data();
    void kinds();
    void imageViewWiring();
    void liveViewRectangles();
    void liveViewSavesACopy_data();
    void liveViewSavesACopy();
    void resolutionText_data();
    void resolutionText();
    void savePath_data();
    void savePath();
    void promptBeforeClosing_data();
    void promptBeforeClosing();
    void closing_data();
    void closing();
    void failedSaveReported();
    void measurementsNotStoredKeepOpen();

private:
    MapLoader m_table;
    // One host serves all test functions, so folder and layer carry over from one to the next. A
    // test that depends on either must set it first.
    TestHost m_host;
};

// Qt Test runs this before the other test functions. English is loaded because resolutionText()
// and failedSaveReported() compare with literal English sentences.
void TstViewKinds::initTestCase()
{
    m_table.init("en", GK_SOURCE_DIR "/i18n");
}

void TstViewKinds::kinds_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("type");
    QTest::addColumn<bool>("quickSave");
    QTest::addColumn<bool>("save");
    QTest::addColumn<bool>("hasManager");
    QTest::addRow("live") << int(Live) << 0 << true << false << true;
    QTest::addRow("snapshot") << int(Snapshot) << 1 << false << true << true;
    QTest::addRow("openedFile") << int(OpenedFile) << 1 << false << false << true;
    QTest::addRow("processing") << int(Processing) << 2 << false << true << false;
    QTest::addRow("savedProcessing") << int(SavedProcessing) << 2 << false << false << false;
}

void TstViewKinds::kinds()
{
    QFETCH(int, kind);
    QFETCH(int, type);
    QFETCH(bool, quickSave);
    QFETCH(bool, save);
    QFETCH(bool, hasManager);
    const std::unique_ptr<GkView> view = makeView(kind);
    QCOMPARE(view->type(), type);
    QCOMPARE(view->quickSaveEnabled(), quickSave);
    QCOMPARE(view->saveEnabled(), save);
    QCOMPARE(view->getMManager() != nullptr, hasManager);
    view->setInitSize(40, 30);
    // Without a measurement manager the size set just above isn't reported: the view answers (-1,
    // -1), the same value as a default QSize.
    QCOMPARE(view->getCanvasSize(), hasManager ? QSize(40, 30) : QSize(-1, -1));
    // An image view writes its picture through the view, and so does the live view (the
    // quick-save action while live processing runs); the processing base has none to write.
    QTemporaryDir dir;
    QCOMPARE(view->saveWithFilePath(dir.filePath("x.png"), false), type != 2);
}

void TstViewKinds::imageViewWiring()
{
    // New measurements make an opened file savable again, and the manager's messages reach the
    // view's owner.
    GkImageView view(false);
    view.setInitSize(40, 30);
    // Both spies start after the size is set, so the single canUndoChanged expected below comes
    // from adding the rectangle alone.
    QSignalSpy undo(&view, &GkView::canUndoChanged);
    QSignalSpy messages(&view, &GkView::customMeasureMsg);
    addRect(view.getMManager());
    QVERIFY(view.saveEnabled());
    QCOMPARE(undo.count(), 1);
    QVERIFY(undo.first().first().toBool());
    bool added = false;
    // Adding a shape may send several messages, so the test accepts MMSG_ADDED at any position
    // among them.
    for (const QList<QVariant> &m : messages) {
        added = added || m.first().value<eMMsg>() == MMSG_ADDED;
    }
    QVERIFY(added);
    // Undoing the only change brings the opened file back to its initial state, and with that
    // there is nothing left to save.
    view.getMManager()->m_undoStack->undo();
    QVERIFY(!view.saveEnabled());
}

void TstViewKinds::liveViewRectangles()
{
    GkVideoView view(true);
    view.setInitSize(400, 300);
    // QRect built from two points includes both corners: 149 - 50 + 1 = 100 wide and 119 - 60 + 1
    // = 60 high.
    const QRect rect(QPoint(50, 60), QPoint(149, 119));
    view.setAuxRect(ART_AUTOEXPOSURE, rect);
    view.hideAuxRect(ART_AUTOEXPOSURE, false);
    QSignalSpy spy(&view, &GkVideoView::auxRectChanged);
    // Emits the canvas's signal by hand in place of a user's drag. The view must pass it on once,
    // with the rectangle first and the type second.
    emit view.m_pCanvas->auxRectChanged(rect, ART_AUTOEXPOSURE);
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.first().at(0).toRect(), rect);
    QCOMPARE(spy.first().at(1).value<eAuxRectType>(), ART_AUTOEXPOSURE);
    // A live view is never saved through the view family.
    QVERIFY(!view.saveEnabled());
    QVERIFY(view.getCanvResInfo().isEmpty());
}

void TstViewKinds::liveViewSavesACopy_data()
{
    QTest::addColumn<bool>("layer");
    QTest::addRow("layer") << true;
    QTest::addRow("burnt") << false;
}

// The live picture written with its shapes; the live view keeps its picture, its shapes and
// their undo step.
void TstViewKinds::liveViewSavesACopy()
{
    QFETCH(bool, layer);
    GkVideoView view(false);
    view.setInitSize(40, 30);
    // 120 bytes a row times 30 rows makes 3600 bytes. The values run from 200 to 206, a light grey
    // against which a red outline is unmistakable.
    std::vector<uchar> frame(size_t(strideOf(40)) * 30, 0);
    for (size_t i = 0; i < frame.size(); ++i) {
        frame[i] = uchar(200 + i % 7);
    }
    view.present(frame.data(), 40, 30);
    GkShape *shape = addRect(view.getMManager());
    shape->m_color = Qt::red;
    shape->m_iWidth = 3;
    // Read before saving, so the last check can show that drawing the shapes into the file left
    // the live picture untouched.
    const QRgb before = view.m_pCanvas->getImageValue(4, 10);
    QTemporaryDir dir;
    const QString path = dir.filePath("live.png");

    QVERIFY(view.saveWithFilePath(path, layer));
    const QImage written(path);
    QCOMPARE(written.size(), QSize(40, 30));
    // Away from the rectangle the file must hold the live picture's own pixel, whichever way the
    // shapes are saved.
    QCOMPARE(written.pixel(30, 25), view.m_pCanvas->getImageValue(30, 25));
    const QColor edge = written.pixelColor(4, 10);
    double resolution = 0;
    const QList<GkShape *> stored = GkExiv2Manager::sharedInstance()->load(path, resolution);
    QCOMPARE(stored.size(), layer ? 1 : 0);
    // With a layer the shape is stored as data and the pixel stays grey, its green at 200 or more.
    // Burnt in, the same pixel turns red. Exactly one of the two must hold for each row.
    QCOMPARE(edge.red() > 180 && edge.green() < 90, !layer);
    // The loaded shapes are separate objects that belong to the caller; the view's own shape is
    // still in its manager.
    qDeleteAll(stored);
    QCOMPARE(view.getMManager()->getShapeListRef().size(), 1);
    QVERIFY(view.getMManager()->m_undoStack->canUndo());
    QCOMPARE(view.m_pCanvas->getImageValue(4, 10), before);
}

void TstViewKinds::resolutionText_data()
{
    QTest::addColumn<double>("resolution");
    QTest::addColumn<QString>("text");
    // Zero means that no resolution is known and gives NA instead of a number. The other row is
    // rounded, not cut: 1234.567 becomes 1234.57.
    QTest::addRow("none") << 0.0 << "Resolution: NA px/m";
    QTest::addRow("twoDecimals") << 1234.567 << "Resolution: 1234.57 px/m";
}

void TstViewKinds::resolutionText()
{
    QFETCH(double, resolution);
    QFETCH(QString, text);
    GkImageView view(false);
    view.getMManager()->m_dResolution = resolution;
    QCOMPARE(view.getCanvResInfo(), text);
}

// A view's own file is reused only if its suffix is supported, and the comparison is
// case-sensitive: pic.png is taken as it is, while pic.PNG leads to the dialog.
void TstViewKinds::savePath_data()
{
    QTest::addColumn<QString>("ownFile");
    QTest::addColumn<bool>("asked");
    QTest::addRow("ownPngInPlace") << "pic.png" << false;
    QTest::addRow("ownTifInPlace") << "pic.tif" << false;
    QTest::addRow("ownBmpAsks") << "pic.bmp" << true;
    QTest::addRow("capitalSuffixAsks") << "pic.PNG" << true;
    QTest::addRow("noOwnFileAsks") << "" << true;
}

void TstViewKinds::savePath()
{
    QFETCH(QString, ownFile);
    QFETCH(bool, asked);
    QTemporaryDir dir;
    m_host.folder = dir.path();
    GkImageView view(false);
    // The file is never created, so the decision rests on the name alone.
    view.m_strFilePath = ownFile.isEmpty() ? QString() : dir.filePath(ownFile);
    MessageWatch watch; // closes the file dialog: cancelled
    const QString path = view.getSavePath();
    QCOMPARE(watch.seen, asked ? 1 : 0);
    QCOMPARE(path, asked ? QString() : view.m_strFilePath);
}

void TstViewKinds::promptBeforeClosing_data()
{
    QTest::addColumn<bool>("unsaved");
    QTest::addColumn<unsigned>("answer");
    QTest::addColumn<int>("prompts");
    QTest::addColumn<bool>("keepOpen");
    QTest::addColumn<bool>("written");
    QTest::addRow("yesSaves") << true << unsigned(MSG_YES) << 1 << false << true;
    QTest::addRow("noCloses") << true << unsigned(MSG_NO) << 1 << false << false;
    // The answer is Cancel although no question is expected: if one did appear, the view would
    // stay open and the row would fail.
    QTest::addRow("cancelStays") << true << unsigned(MSG_CANCEL) << 1 << true << false;
    QTest::addRow("nothingToSave") << false << unsigned(MSG_CANCEL) << 0 << false << false;
}

void TstViewKinds::promptBeforeClosing()
{
    QFETCH(bool, unsaved);
    QFETCH(unsigned, answer);
    QFETCH(int, prompts);
    QFETCH(bool, keepOpen);
    QFETCH(bool, written);
    QTemporaryDir dir;
    const QString path = dir.filePath("snap.png");
    const std::unique_ptr<GkImageView> view = snapshot(path, unsaved);
    QSignalSpy closed(view.get(), &GkView::close);
    // Must exist before preparyClose(), because the question blocks until something answers it.
    MessageWatch watch(answer);
    QCOMPARE(view->preparyClose(), keepOpen);
    QCOMPARE(watch.seen, prompts);
    if (prompts > 0) {
        QCOMPARE(watch.texts.first(), gkText("IDD_PROMTSAVE.com"));
    }
    QCOMPARE(QFile::exists(path), written);
    // Only a written file clears the flag. After No the view may close, yet its picture still
    // counts as unsaved.
    QCOMPARE(view->m_bUnsaved, unsaved && !written);
    QCOMPARE(closed.count(), 0); // an image view announces nothing
}

void TstViewKinds::closing_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<bool>("keepOpen");
    QTest::addColumn<int>("prompts");
    QTest::addRow("live") << int(Live) << false << 0;
    QTest::addRow("processingCancelled") << int(Processing) << true << 1;
    QTest::addRow("processingSaved") << int(SavedProcessing) << false << 0;
}

void TstViewKinds::closing()
{
    // Views other than image views announce their closing with their type, even when the user
    // keeps them open.
    QFETCH(int, kind);
    QFETCH(bool, keepOpen);
    QFETCH(int, prompts);
    const std::unique_ptr<GkView> view = makeView(kind);
    view->setProcessing(true);
    QSignalSpy closed(view.get(), &GkView::close);
    // Cancel is the answer that keeps a view open, so the processing row proves that the signal is
    // sent even then.
    MessageWatch watch(MSG_CANCEL);
    QCOMPARE(view->preparyClose(), keepOpen);
    QCOMPARE(watch.seen, prompts);
    QCOMPARE(closed.count(), 1);
    QCOMPARE(closed.first().first().toInt(), view->type());
}

void TstViewKinds::failedSaveReported()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("snap.png");
    // A folder no save here uses: finding it unchanged later shows that the failed save did not
    // touch the last folder.
    m_host.folder = QStringLiteral("/elsewhere");
    const std::unique_ptr<GkImageView> view = snapshot(path);
    addRect(view->getMManager());
    // Without write permission on the folder no new file can be created in it. The account running
    // the test must be bound by such permissions.
    QVERIFY(QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::ExeOwner));
    {
        // The inner block ends this watch before the second one starts, so each counts only the
        // messages of its own save.
        MessageWatch watch;
        QCOMPARE(view->saveImage(false, false), QString());
        // With the reason, as the system gave it.
        QCOMPARE(watch.texts,
                 QStringList { "The image could not be saved as " + path
                               + ". The folder is read-only." });
    }
    // Needed for the second save, and also for the temporary folder to be removed with its
    // contents at the end.
    QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QVERIFY(view->m_bUnsaved);
    QVERIFY(view->saveEnabled());
    QCOMPARE(view->m_strFilePath, path);
    QCOMPARE(m_host.folder, QStringLiteral("/elsewhere"));
    QCOMPARE(view->getMManager()->m_shapeList.size(), 1);
    // Saved once the folder can be written: the file name is the answer, its folder the last
    // folder.
    MessageWatch none;
    QCOMPARE(view->saveImage(false, false), QStringLiteral("snap.png"));
    QCOMPARE(none.seen, 0);
    QCOMPARE(m_host.folder, dir.path());
    QVERIFY(!view->m_bUnsaved);
    QVERIFY(!view->saveEnabled());
}

void TstViewKinds::measurementsNotStoredKeepOpen()
{
    // Closing with "save": the picture is written, but 20000 curve points do not fit a JPEG's
    // Exif segment. The user is told, and the view stays open with its measurements.
    QTemporaryDir dir;
    const QString path = dir.filePath("snap.jpg");
    const std::unique_ptr<GkImageView> view = snapshot(path);
    GkShape *curve = GkShapeFactory::createShape(ST_CURVE);
    // The remainders keep the points within 30 by 20, inside the 32 by 24 picture. A JPEG
    // segment's length field has 16 bits, so it ends below 65536 bytes, while 20000 points would
    // take 80000 at just four bytes each.
    for (int i = 0; i < 20000; ++i) {
        curve->setPt(i, QPointF(i % 30, i % 20));
    }
    view->getMManager()->addShape(curve);
    // Asks for the shapes to be stored as data; drawn into the picture they would need no room in
    // the Exif segment.
    m_host.layer = true;
    QStringList texts;
    ModalWatch watch([&texts](QWidget *box) {
        texts << messageText(box);
        // The text is appended first, so the size is 1 during the first box, the question, which
        // gets Yes. The box after it is the notice and gets OK.
        pressMessageButton(box, texts.size() == 1 ? MSG_YES : MSG_OK);
    });
    const bool keepOpen = view->beforeClose();
    // Reset before the checks, since a failing QVERIFY returns at once and would leave the shared
    // host changed for later tests.
    m_host.layer = false;
    QVERIFY(keepOpen);
    QCOMPARE(texts.size(), 2);
    QCOMPARE(texts[1], gkText("ids_measurenotstored"));
    QVERIFY(QFile::exists(path));
    // The written file alone doesn't count as saved: while the measurements are missing from it,
    // the view must still offer to save.
    QVERIFY(view->m_bUnsaved);
    QVERIFY(view->saveEnabled());
    QCOMPARE(view->getMManager()->m_shapeList.size(), 1);
}

QTEST_MAIN(TstViewKinds)
#include "tst_viewkinds.moc"
