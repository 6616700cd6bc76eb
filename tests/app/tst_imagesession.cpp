// A user's session with pictures, driven through the real main window on an offscreen screen:
// opening files of every kind (refusing broken ones, and opening damaged ones with what could be
// read, saved only where the user chooses), zooming and fitting, drawing every
// measurement kind with the mouse, the results table following the shapes and the shapes the
// table, undo and redo, a calibration made from the calibration line and chosen for the picture,
// units, the CSV export read back, and saving with the shapes as a layer and burnt in.
#include <QComboBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollBar>
#include <QSettings>
#include <QTextEdit>
#include <QUndoStack>
#include <QtEndian>
#include <QtTest>

#include <cmath>

#include "buildinfo.h"
#include "gkcalibrationdlg.h"
#include "gkexiv2manager.h"
#include "gkimageview.h"
#include "gkmeasurebar.h"
#include "gkmeasureinfo.h"
#include "gkmeasureitem.h"
#include "gkmeasuremanager.h"
#include "gkpresentwidget.h"
#include "gkreadcalibdlg.h"
#include "gksetdlg.h"
#include "gkshape.h"
#include "gkshapefactory.h"
#include "gkstatusbaritem.h"
#include "gktabwidget.h"
#include "gkzoom.h"
#include "infobaseitem.h"
#include "infopointitem.h"
#include "infotable.h"
#include "mainwindow.h"
#include "maploader.h"
#include "measuresamples.h"
#include "measurevocabulary.h"
#include "modalwatch.h"
#include "picturefacts.h"
#include "testsettings.h"
#include "texteditdialog.h"

namespace {

// One record of a CSV file as an ordinary reader splits it: fields by commas, a field in double
// quotes may hold commas, quotes (doubled) and line breaks.
QList<QStringList> readCsv(QString const &text)
{
    QList<QStringList> rows;
    QStringList row;
    QString field;
    bool quoted = false;
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (quoted) {
            if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
                field += '"';
                ++i;
            } else if (c == '"') {
                quoted = false;
            } else {
                field += c;
            }
        } else if (c == '"') {
            quoted = true;
        } else if (c == ',') {
            row << field;
            field.clear();
        } else if (c == '\n') {
            row << field;
            rows << row;
            row.clear();
            field.clear();
        } else {
            field += c;
        }
    }
    return rows;
}

// A picture with something on it, so that burnt shapes can be told from its own pixels.
QImage picture(QImage::Format format, QSize size = QSize(640, 480))
{
    QImage rgb(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y) {
        for (int x = 0; x < size.width(); ++x) {
            rgb.setPixel(x, y, qRgb((x * 255) / size.width(), 128, (y * 255) / size.height()));
        }
    }
    if (format == QImage::Format_Indexed8) {
        return rgb.convertToFormat(format, Qt::ThresholdDither);
    }
    return rgb.convertToFormat(format);
}

// A picture with fine detail, so that its data fills a file evenly from top to bottom.
QImage detailed()
{
    QImage image = picture(QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = (y % 7); x < image.width(); x += 7) {
            image.setPixel(x, y, qRgb(250, (x * y) % 256, 20));
        }
    }
    return image;
}

// A picture file's bytes in a format, as Qt writes them.
QByteArray encoded(QImage const &image, char const *format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format, 100);
    return bytes;
}

// Whether a row of two pictures holds the same colours.
bool sameRow(QImage const &a, QImage const &b, int y)
{
    for (int x = 0; x < a.width(); ++x) {
        if (a.pixel(x, y) != b.pixel(x, y)) {
            return false;
        }
    }
    return true;
}

// Whether every pixel of a row is the same.
bool blankRow(QImage const &image, int y)
{
    for (int x = 1; x < image.width(); ++x) {
        if (image.pixel(x, y) != image.pixel(0, y)) {
            return false;
        }
    }
    return true;
}

} // namespace

class TstImageSession : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void openEveryKind_data();
    void openEveryKind();
    void refuseBrokenFiles_data();
    void refuseBrokenFiles();
    void openDamagedFiles_data();
    void openDamagedFiles();
    void damagedPictureSavedWhereChosen();
    void damagedKeepsMeasurements_data();
    void damagedKeepsMeasurements();
    void zoomAndFit();
    void measureSaveAndReopen();
    void burnIn();
    void oneUnitEverywhere_data();
    void oneUnitEverywhere();
    void openedByFullPath_data();
    void openedByFullPath();
    void pictureSaveDialog_data();
    void pictureSaveDialog();
    void csvSaveDialog_data();
    void csvSaveDialog();

private:
    GkImageView *openImage(QString const &path);
    // The message a file of this name opens with, from the key, as the user reads it.
    QString message(char const *key, QString const &name);
    // Exports the results table through the dialog, the name typed as given, into the session's
    // folder; the file's text, or a null text when nothing was written there.
    QString exportCsv(QString const &typed, QString const &written);
    // Saves the current tab through the save dialog, answered with path; the windows it opened.
    int saveThroughDialog(QString const &path);
    // The widget point of an image point on the current canvas.
    QPoint toWidget(GkImageView *view, QPointF image) const;
    void click(GkImageView *view, QPointF image, Qt::MouseButton button = Qt::LeftButton);
    void move(GkImageView *view, QPointF image);

    MapLoader m_table;
    QScopedPointer<TemporarySettings> m_settings;
    QScopedPointer<QTemporaryDir> m_dir;
    QScopedPointer<MainWindow> m_window;
};

void TstImageSession::initTestCase()
{
    MainWindow::s_languageFolder = GK_SOURCE_DIR "/i18n";
    g_langcnt = 15;
}

void TstImageSession::init()
{
    m_settings.reset(new TemporarySettings);
    m_dir.reset(new QTemporaryDir);
    {
        QSettings s(QString::fromLocal8Bit(get__APP_ORG_NAME()),
                    QString::fromLocal8Bit(get__APP_NAME()));
        s.setValue("SettingLang", "en");
        s.setValue("DefaultWorkDir", m_dir->path());
    }
    m_window.reset(new MainWindow);
    m_window->resize(1400, 1000);
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.data()));
}

void TstImageSession::cleanup()
{
    // Close without questions: the session's tabs are discarded.
    while (m_window->m_pTabWidget->count() > 0) {
        QWidget *page = m_window->m_pTabWidget->widget(0);
        m_window->m_pTabWidget->removeTab(0);
        delete page;
    }
    m_window.reset();
    m_dir.reset();
    m_settings.reset();
}

GkImageView *TstImageSession::openImage(QString const &path)
{
    const int before = m_window->m_pTabWidget->count();
    m_window->onShowImage(QFileInfo(path));
    if (m_window->m_pTabWidget->count() != before + 1) {
        return nullptr;
    }
    return qobject_cast<GkImageView *>(m_window->m_pTabWidget->currentWidget());
}

QString TstImageSession::message(char const *key, QString const &name)
{
    return m_table.value(key).replace("%s", name);
}

QPoint TstImageSession::toWidget(GkImageView *view, QPointF image) const
{
    GkPresentWidget *canvas = view->m_pCanvas;
    const QSize frame = canvas->getFrameSize();
    const QPointF centre((frame.width() - 1) / 2, (frame.height() - 1) / 2);
    const QPointF offset = canvas->getOffsetPt();
    const double s = canvas->getScale();
    const QPointF half((canvas->width() - 1) / 2, (canvas->height() - 1) / 2);
    return ((image - centre - offset) * s + half).toPoint();
}

void TstImageSession::click(GkImageView *view, QPointF image, Qt::MouseButton button)
{
    const QPoint p = toWidget(view, image);
    QTest::mouseMove(view->m_pCanvas, p);
    QTest::mousePress(view->m_pCanvas, button, Qt::NoModifier, p);
    QTest::mouseRelease(view->m_pCanvas, button, Qt::NoModifier, p);
}

void TstImageSession::move(GkImageView *view, QPointF image)
{
    QTest::mouseMove(view->m_pCanvas, toWidget(view, image));
}

void TstImageSession::openEveryKind_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("format");
    QTest::addRow("grey8Bmp") << "grey8.bmp" << int(QImage::Format_Grayscale8);
    QTest::addRow("palettePng") << "palette.png" << int(QImage::Format_Indexed8);
    QTest::addRow("rgbJpeg") << "rgb.jpg" << int(QImage::Format_RGB32);
    QTest::addRow("rgbaPng") << "rgba.png" << int(QImage::Format_ARGB32);
    QTest::addRow("deepTiff") << "deep16.tif" << int(QImage::Format_Grayscale16);
    QTest::addRow("monoPng") << "mono.png" << int(QImage::Format_Mono);
    QTest::addRow("rgbTiff") << "rgb.tiff" << int(QImage::Format_RGB888);
}

void TstImageSession::openEveryKind()
{
    QFETCH(QString, name);
    QFETCH(int, format);
    const QString path = m_dir->filePath(name);
    QVERIFY(picture(static_cast<QImage::Format>(format)).save(path));
    GkImageView *view = openImage(path);
    QVERIFY(view);
    QCOMPARE(m_window->m_pTabWidget->tabText(m_window->m_pTabWidget->currentIndex()), name);
    QCOMPARE(view->getCanvasSize(), QSize(640, 480));
    QCOMPARE(m_window->m_pSizeItem->text(), QString("640 x 480"));
    QVERIFY(m_window->m_pResItem->text().contains("NA"));
    // Opening the same name again only brings its tab forward.
    QVERIFY(!openImage(path));
    QCOMPARE(m_window->m_pTabWidget->count(), 1);
}

void TstImageSession::refuseBrokenFiles_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("name");
    QByteArray png;
    {
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        picture(QImage::Format_RGB32).save(&buffer, "PNG");
    }
    // A PNG whose header claims 100000 x 100000 pixels.
    QByteArray huge = png.left(33);
    const auto put32 = [&huge](int at, quint32 v) {
        for (int i = 0; i < 4; ++i) {
            huge[at + i] = char((v >> (24 - 8 * i)) & 0xff);
        }
    };
    put32(16, 100000);
    put32(20, 100000);
    QTest::addRow("notAnImage") << QByteArray("just some words, not pixels\n") << "words.png";
    QTest::addRow("hugeHeader") << huge << "huge.png";
    QTest::addRow("empty") << QByteArray() << "empty.jpg";
    // Cut short before any pixel could be read: the signature and header alone, the JPEG within
    // its tables, a TIFF as Qt writes it, its directory after the pixels.
    QTest::addRow("pngCutBeforeItsPixels") << png.left(33) << "cut.png";
    const QImage image = picture(QImage::Format_RGB32);
    QTest::addRow("jpegCutInItsHeader") << encoded(image, "JPEG").left(200) << "cut.jpg";
    const QByteArray tiff = encoded(image, "TIFF");
    QTest::addRow("tiffCutBeforeItsDirectory") << tiff.left(tiff.size() / 3) << "cut.tif";
    // A header that claims a picture too large, cut short: what there is is not read either.
    QTest::addRow("hugeHeaderCut") << huge + png.mid(33, 2000) << "hugecut.png";
}

void TstImageSession::refuseBrokenFiles()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, name);
    const QString path = m_dir->filePath(name);
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    file.close();
    MessageWatch watch;
    QVERIFY(!openImage(path));
    QCOMPARE(m_window->m_pTabWidget->count(), 0);
    QCOMPARE(watch.texts, QStringList({ message("ids_openimagefail", name) }));
}

void TstImageSession::openDamagedFiles_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<double>("kept"); // the part of the file's bytes left
    // About the first 300,000 bytes of a 963,646-byte file.
    QTest::addRow("jpegCutToAThird") << "cut.jpg" << 0.31;
    QTest::addRow("pngCutToAThird") << "cut.png" << 1 / 3.0;
    QTest::addRow("tiffCutToAThird") << "cut.tif" << 1 / 3.0;
    QTest::addRow("bmpCutToAThird") << "cut.bmp" << 1 / 3.0;
    // Only the last bytes missing: the end of the data, and for a JPEG its end marker.
    QTest::addRow("jpegWithoutItsEnd") << "end.jpg" << 0.999;
    QTest::addRow("pngWithoutItsEnd") << "end.png" << 0.999;
    QTest::addRow("wholeJpeg") << "whole.jpg" << 1.0;
    QTest::addRow("wholePng") << "whole.png" << 1.0;
    QTest::addRow("wholeTiff") << "whole.tif" << 1.0;
    QTest::addRow("wholeBmp") << "whole.bmp" << 1.0;
}

void TstImageSession::openDamagedFiles()
{
    QFETCH(QString, name);
    QFETCH(double, kept);
    const QString path = m_dir->filePath(name);
    const QImage original = detailed();
    QVERIFY(original.save(path, nullptr, 100));
    // Stored with its resolution, as the program saves it: Exiv2 writes a TIFF's directory before
    // its pixels, so that a cut keeps it.
    if (!name.endsWith(".bmp")) {
        QVERIFY(GkExiv2Manager::sharedInstance()->save(path, 1e6, {}));
    }
    // What the whole file shows, to compare with.
    const QImage whole(path);
    QCOMPARE(whole.size(), original.size());
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadWrite));
    const qint64 size = file.size();
    if (name.endsWith(".tif")) {
        const QByteArray head = file.read(8);
        QCOMPARE(head.left(4), QByteArray("II*\0", 4));
        QVERIFY(qFromLittleEndian<quint32>(head.constData() + 4) < size / 10);
    }
    QVERIFY(file.resize(qint64(size * kept)));
    file.close();

    MessageWatch watch;
    GkImageView *view = openImage(path);
    QVERIFY(view);
    const QImage shown = view->m_pCanvas->picture();
    QCOMPARE(shown.size(), original.size());
    // The rows the file holds first, as the whole file has them: a BMP stores its rows bottom up.
    const bool bottomUp = name.endsWith(".bmp");
    const int first = bottomUp ? original.height() - 1 : 0;
    const int last = original.height() - 1 - first;
    const int step = bottomUp ? -1 : 1;
    QVERIFY(sameRow(shown, whole, first));
    QVERIFY(sameRow(shown, whole, first + step * 100));
    if (kept == 1.0) {
        QCOMPARE(watch.texts, QStringList());
        QVERIFY(sameRow(shown, whole, last));
        return;
    }
    // The resolution stored with it is kept, and the message says so; a BMP holds none.
    const bool bmp = name.endsWith(".bmp");
    QCOMPARE(view->getMManager()->m_dResolution, bmp ? 0.0 : 1e6);
    QCOMPARE(
        watch.texts,
        QStringList({ message(bmp ? "ids_openimagedamaged" : "ids_openimagedamagedkept", name) }));
    // What the file no longer holds is blank, not the picture's nor whatever memory held.
    if (kept < 0.5) {
        QVERIFY(blankRow(shown, last));
    }
}

void TstImageSession::damagedPictureSavedWhereChosen()
{
    // The good copy, and a copy of it cut short.
    const QString good = m_dir->filePath("cells.png");
    const QString cut = m_dir->filePath("cells-copy.png");
    QVERIFY(picture(QImage::Format_RGB32).save(good));
    QFile source(good);
    QVERIFY(source.open(QIODevice::ReadOnly));
    const QByteArray goodBytes = source.readAll();
    const QByteArray cutBytes = goodBytes.left(goodBytes.size() / 3);
    QFile target(cut);
    QVERIFY(target.open(QIODevice::WriteOnly));
    target.write(cutBytes);
    target.close();
    const auto bytesOf = [](QString const &path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    GkImageView *view = nullptr;
    {
        MessageWatch watch;
        view = openImage(cut);
        QCOMPARE(watch.texts.size(), 1);
    }
    QVERIFY(view);
    m_window->m_pZoomBox->setCurrentIndex(7);
    m_window->onShapeClicked(static_cast<eActType>(5)); // line
    click(view, { 50, 40 });
    click(view, { 350, 40 });
    QVERIFY(m_window->m_pSaveAction->isEnabled());

    // Save asks where; the user picks the good copy, is asked whether to replace it, declines
    // and cancels.
    QStringList seen;
    {
        ModalWatch watch([&](QWidget *w) {
            seen << w->metaObject()->className();
            if (auto *box = qobject_cast<QMessageBox *>(w)) {
                box->button(QMessageBox::No)->click();
            } else if (auto *dialog = qobject_cast<QFileDialog *>(w)) {
                if (seen.size() == 1) {
                    dialog->selectFile(good);
                    // Queued: the question it asks is answered by this watch, once this returns.
                    QMetaObject::invokeMethod(dialog, "accept", Qt::QueuedConnection);
                } else {
                    dialog->reject();
                }
            } else {
                w->close();
            }
        });
        m_window->onSaveImage();
    }
    QCOMPARE(seen, QStringList({ "QFileDialog", "QMessageBox", "QFileDialog" }));
    QCOMPARE(bytesOf(good), goodBytes);
    QCOMPARE(bytesOf(cut), cutBytes);
    QVERIFY(m_window->m_pSaveAction->isEnabled());

    // Saved under a new name it is a whole file, which later saves write in place.
    const QString rescued = m_dir->filePath("cells-rescued.png");
    QCOMPARE(saveThroughDialog(rescued), 1);
    QCOMPARE(bytesOf(cut), cutBytes);
    QCOMPARE(QImage(rescued).size(), QSize(640, 480));
    click(view, { 50, 80 });
    click(view, { 350, 80 });
    {
        ModalWatch watch([](QWidget *w) { w->close(); });
        m_window->onSaveImage();
        QCOMPARE(watch.seen, 0);
    }
    QCOMPARE(view->m_strFilePath, rescued);
    // Opened again, it is whole and holds both lines.
    QVERIFY(!m_window->m_pTabWidget->closeWidgetAt(m_window->m_pTabWidget->currentIndex()));
    MessageWatch watch;
    GkImageView *again = openImage(rescued);
    QVERIFY(again);
    QCOMPARE(watch.texts, QStringList());
    QCOMPARE(again->getMManager()->getShapeListRef().size(), 2);
}

void TstImageSession::damagedKeepsMeasurements_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("cut"); // where, as picturefacts::cutPoint names it
    QTest::addColumn<bool>("exifCorrupt"); // a byte of a PNG's Exif flipped besides
    QTest::addColumn<QString>("key"); // what it opens with; ids_openimagefail: it does not open
    QTest::addColumn<bool>("kept"); // its shapes and resolution
    for (const char *suffix : { "png", "jpg", "tif" }) {
        const QString name = QString("cut.") + suffix;
        QTest::addRow("%sCutBeforeItsPixels", suffix)
            << name << "beforePixels" << false << "ids_openimageblank" << true;
        // The shares where the 3.7 MB PNG was cut.
        QTest::addRow("%sCutInItsPixels", suffix)
            << name << "share 0.405" << false << "ids_openimagedamagedkept" << true;
        QTest::addRow("%sCutNearItsEnd", suffix)
            << name << "share 0.973" << false << "ids_openimagedamagedkept" << true;
        QTest::addRow("%sCutJustBeforeItsEnd", suffix)
            << name << "end 16" << false << "ids_openimagedamagedkept" << true;
        // Nothing of the picture nor of its measurements is left to show.
        QTest::addRow("%sCutInItsMeasurements", suffix)
            << name << "inMeasurements" << false << "ids_openimagefail" << false;
    }
    QTest::addRow("pngExifCorruptAndCut")
        << "cut.png"
        << "share 0.405" << true << "ids_openimagedamagedlost" << false;
}

void TstImageSession::damagedKeepsMeasurements()
{
    QFETCH(QString, name);
    QFETCH(QString, cut);
    QFETCH(bool, exifCorrupt);
    QFETCH(QString, key);
    QFETCH(bool, kept);
    const QString path = m_dir->filePath(name);
    const QImage original = detailed();
    QVERIFY(original.save(path, nullptr, 100));
    // Saved as the program saves it, with a tag of another program besides.
    {
        auto image = Exiv2::ImageFactory::open(QFile::encodeName(path).toStdString());
        image->readMetadata();
        image->exifData()["Exif.Image.Artist"] = "Someone";
        image->writeMetadata();
    }
    QList<GkShape *> stored;
    for (int t = 0; t <= ST_SCALEBAR; ++t) {
        stored << sampleShape(eShapeType(t));
    }
    const auto dropStored = qScopeGuard([&stored] { qDeleteAll(stored); });
    QVERIFY(GkExiv2Manager::sharedInstance()->save(path, 2e6, stored));
    const QImage whole(path);
    QVERIFY(picturefacts::cutShort(path, cut, exifCorrupt));

    GkImageView *view = nullptr;
    {
        MessageWatch watch;
        view = openImage(path);
        QCOMPARE(watch.texts, QStringList({ message(key.toLatin1().constData(), name) }));
    }
    if (key == "ids_openimagefail") {
        QVERIFY(!view);
        return;
    }
    QVERIFY(view);
    const QImage shown = view->m_pCanvas->picture();
    QCOMPARE(shown.size(), original.size());
    if (key == "ids_openimageblank") {
        QCOMPARE(shown.pixel(0, 0), qRgb(0, 0, 0));
        QVERIFY(blankRow(shown, 0) && blankRow(shown, shown.height() - 1));
    } else {
        QVERIFY(sameRow(shown, whole, 0));
    }
    // The shapes, each where it was stored, and the resolution, in the status bar too.
    GkMeasureManager *manager = view->getMManager();
    const auto sameShapes = [&stored](QList<GkShape *> const &shapes) {
        if (shapes.size() < stored.size()) {
            return false;
        }
        for (int i = 0; i < stored.size(); ++i) {
            if (shapes[i]->m_eType != stored[i]->m_eType || shapes[i]->m_pts != stored[i]->m_pts) {
                return false;
            }
        }
        return true;
    };
    QCOMPARE(manager->getShapeListRef().size(), kept ? stored.size() : 0);
    QVERIFY(!kept || sameShapes(manager->getShapeListRef()));
    QCOMPARE(manager->m_dResolution, kept ? 2e6 : 0.0);
    QVERIFY(m_window->m_pResItem->text().contains(kept ? "2000000.00" : "NA"));

    // Saved under a new name with one more shape, the file keeps what was kept, for outside
    // readers too: the resolution in the format's own fields, and the other program's tag.
    GkShape *added = GkShapeFactory::createShape(ST_POINT);
    added->setPt(0, QPointF(300, 300));
    manager->addShape(added);
    const QString rescued = m_dir->filePath("rescued." + QFileInfo(name).suffix());
    QCOMPARE(saveThroughDialog(rescued), 1);
    const picturefacts::Verdict verdict = picturefacts::validate(rescued);
    QVERIFY2(verdict.warnings.isEmpty(), qPrintable(verdict.warnings.join("; ")));
    const Exiv2::ExifData exif = picturefacts::exifOf(rescued);
    QCOMPARE(picturefacts::tag(exif, "Exif.Image.Artist"), kept ? QString("Someone") : QString());
    if (name.endsWith(".png")) {
        const picturefacts::Density physical
            = picturefacts::pngPhysical(picturefacts::bytesOf(rescued));
        QCOMPARE(physical.unit, kept ? 1 : 0);
        QCOMPARE(physical.x, kept ? 2000000u : 1u);
    } else {
        QCOMPARE(picturefacts::tag(exif, "Exif.Image.ResolutionUnit"),
                 kept                        ? QString("cm")
                     : name.endsWith(".tif") ? QString("none")
                                             : QString("inch"));
        QCOMPARE(picturefacts::number(exif, "Exif.Image.XResolution"), kept ? 20000.0 : 72.0);
    }
    // Opened again, it is whole and holds every shape.
    QVERIFY(!m_window->m_pTabWidget->closeWidgetAt(m_window->m_pTabWidget->currentIndex()));
    MessageWatch again;
    GkImageView *reopened = openImage(rescued);
    QVERIFY(reopened);
    QCOMPARE(again.texts, QStringList());
    QCOMPARE(reopened->getMManager()->getShapeListRef().size(), (kept ? stored.size() : 0) + 1);
    QVERIFY(!kept || sameShapes(reopened->getMManager()->getShapeListRef()));
    QCOMPARE(reopened->getMManager()->m_dResolution, kept ? 2e6 : 0.0);
}

void TstImageSession::zoomAndFit()
{
    const QString path = m_dir->filePath("big.png");
    QVERIFY(picture(QImage::Format_RGB32, QSize(3000, 2000)).save(path));
    GkImageView *view = openImage(path);
    QVERIFY(view);
    // Fitted when it became current: never enlarged, the step below what the window holds.
    QVERIFY(view->m_bFitted);
    QVERIFY(view->getScale() < 1.0);
    QCOMPARE(m_window->m_pZoomBox->count(), 12);
    QCOMPARE(m_window->m_pZoomBox->currentIndex(), view->getScaleIndex());
    for (int i = 0; i < g_zoomcnt; ++i) {
        m_window->m_pZoomBox->setCurrentIndex(i);
        QCOMPARE(view->getScale(), g_zoom[i] / 100.0);
    }
    // At 400 % the picture is far larger than the window: it can be panned.
    m_window->m_pZoomBox->setCurrentIndex(11);
    auto *bar = view->findChild<QScrollBar *>(QString(), Qt::FindDirectChildrenOnly);
    QVERIFY(bar);
    view->fitWindow();
    QCOMPARE(m_window->m_pZoomBox->currentIndex(), view->getScaleIndex());
}

void TstImageSession::measureSaveAndReopen()
{
    const QString path = m_dir->filePath("cells.png");
    QVERIFY(picture(QImage::Format_RGB32, QSize(1000, 700)).save(path));
    GkImageView *view = openImage(path);
    QVERIFY(view);
    m_window->m_pZoomBox->setCurrentIndex(7); // 100 %
    GkMeasureManager *manager = view->getMManager();

    // Every tool, with the clicks it takes, in its own place on the picture.
    struct Tool
    {
        int code;
        QList<QPointF> points;
    };
    const QList<Tool> tools = {
        { 14, { { 40, 40 }, { 120, 100 } } }, // rectangle
        { 15, { { 160, 40 }, { 240, 100 } } }, // ellipse
        { 6, { { 280, 50 }, { 360, 50 } } }, // horizontal line
        { 7, { { 400, 40 }, { 400, 110 } } }, // vertical line
        { 5, { { 440, 40 }, { 520, 100 } } }, // line
        { 4, { { 560, 40 }, { 640, 100 } } }, // arrow
        { 1, { { 680, 60 } } }, // point
        { 2, { { 720, 100 }, { 760, 40 }, { 800, 100 } } }, // angle
        { 3, { { 40, 160 }, { 120, 160 }, { 40, 200 }, { 120, 240 } } },
        { 8, { { 160, 160 }, { 240, 160 }, { 160, 200 }, { 240, 210 } } },
        { 9,
          { { 280, 150 },
            { 360, 150 },
            { 280, 170 },
            { 360, 170 },
            { 280, 200 },
            { 360, 200 },
            { 280, 230 },
            { 360, 230 } } },
        { 10, { { 400, 160 }, { 480, 160 }, { 440, 220 } } }, // perpendicular
        { 11, { { 520, 160 }, { 600, 160 }, { 560, 170 }, { 560, 230 } } },
        { 12, { { 640, 220 }, { 680, 160 }, { 720, 220 } } }, // arc
        { 16, { { 80, 330 }, { 120, 330 } } }, // circle
        { 17, { { 160, 300 }, { 240, 360 } } }, // two-point circle
        { 18, { { 280, 330 }, { 320, 290 }, { 360, 330 } } }, // three-point circle
        { 19, { { 420, 330 }, { 440, 330 }, { 500, 330 }, { 515, 330 } } },
        { 20,
          { { 560, 330 }, { 580, 310 }, { 600, 330 }, { 640, 330 }, { 660, 310 }, { 680, 330 } } },
        { 21, { { 760, 330 }, { 780, 330 }, { 800, 330 } } }, // annulus
    };
    int rows = 0;
    for (const Tool &tool : tools) {
        m_window->onShapeClicked(static_cast<eActType>(tool.code));
        for (const QPointF &p : tool.points) {
            move(view, p + QPointF(3, 3));
            click(view, p);
        }
        ++rows;
        QCOMPARE(manager->m_iDrawState, 0);
        QCOMPARE(m_window->m_pMeasureInfo->rowCount(), rows);
    }
    // The curve: press, drag, release.
    m_window->onShapeClicked(static_cast<eActType>(13));
    QTest::mousePress(view->m_pCanvas, Qt::LeftButton, Qt::NoModifier, toWidget(view, { 60, 450 }));
    for (int i = 1; i <= 10; ++i) {
        move(view, QPointF(60 + 10 * i, 450 + (i % 2) * 8));
    }
    QTest::mouseRelease(
        view->m_pCanvas, Qt::LeftButton, Qt::NoModifier, toWidget(view, { 160, 450 }));
    // The polygon: clicks, then the right button.
    m_window->onShapeClicked(static_cast<eActType>(22));
    for (const QPointF &p :
         QList<QPointF> { { 220, 420 }, { 300, 420 }, { 300, 480 }, { 220, 480 } }) {
        click(view, p);
    }
    click(view, { 250, 500 }, Qt::RightButton);
    // The text: two clicks, then its dialog.
    m_window->onShapeClicked(static_cast<eActType>(23));
    click(view, { 360, 420 });
    {
        ModalWatch watch([](QWidget *w) {
            auto *dialog = qobject_cast<TextEditDialog *>(w);
            dialog->setTextString("Nucleus, \"large\"");
            dialog->accept();
        });
        click(view, { 480, 470 });
        QCOMPARE(watch.seen, 1);
    }
    rows += 3;
    QCOMPARE(manager->getShapeListRef().size(), rows);
    QCOMPARE(m_window->m_pMeasureInfo->rowCount(), rows);
    QVERIFY(m_window->m_pMeasureBar->unitBox()->isEnabled());
    for (int i = 0; i < rows; ++i) {
        QCOMPARE(m_window->m_pMeasureInfo->getShapeItem(i).type,
                 int(manager->getShapeListRef()[i]->m_eType));
    }
    QCOMPARE(manager->getShapeListRef().last()->getText(), QString("Nucleus, \"large\""));

    // A row edited in the table: the shape follows, in one undo step.
    m_window->onShapeClicked(static_cast<eActType>(0));
    GkShape *rectangle = manager->getShapeListRef().first();
    tagShapeItem record = m_window->m_pMeasureInfo->getShapeItem(0);
    record.name = "Field, A";
    record.startPt = QPointF(50, 45);
    record.centerPt = QPointF(); // a centre given as well would move the shape back around it
    m_window->m_pMeasureInfo->modifyShapeItem(record);
    QCOMPARE(rectangle->m_name, QString("Field, A"));
    QCOMPARE(rectangle->getPt(0), QPointF(50, 45));
    QCOMPARE(m_window->m_pMeasureInfo->getShapeItem(0).name, QString("Field, A"));
    manager->m_undoStack->undo();
    QCOMPARE(rectangle->m_name, QString("R1"));
    QCOMPARE(rectangle->getPt(0), QPointF(40, 40));
    manager->m_undoStack->redo();
    QCOMPARE(rectangle->m_name, QString("Field, A"));

    // A calibration from the calibration line: 600 pixels are 60 µm.
    m_window->onCalibrationClicked();
    auto *calibration = m_window->findChild<GkCalibrationDlg *>();
    QVERIFY(calibration);
    QVERIFY(manager->m_calibShape);
    view->m_pCanvas->repaint(); // the line's length reaches the dialog when it is painted
    calibration->onLengthChanged(600);
    calibration->findChild<QComboBox *>("magnification")->setEditText("20X");
    calibration->findChild<QComboBox *>("unit")->setCurrentIndex(1); // µm
    calibration->findChild<QLineEdit *>("actualLength")->setText("60");
    auto *ok = calibration->findChild<QPushButton *>("ok");
    QVERIFY(ok->isEnabled());
    QTest::mouseClick(ok, Qt::LeftButton);
    QVERIFY(!manager->m_calibShape);
    QCOMPARE(m_window->m_calibrations.size(), 1);
    QCOMPARE(m_window->m_calibrations.first().resolution, 1e7);
    QCOMPARE(m_window->m_pMeasureBar->magnifyBox()->currentText(), QString("20X"));
    // The picture opened from a file keeps its own resolution until the user chooses one for it.
    QCOMPARE(m_window->getResolution(), 0.0);
    {
        ModalWatch watch([](QWidget *w) {
            auto *dialog = qobject_cast<GkReadCalibDlg *>(w);
            dialog->findChild<QComboBox *>("magnification")->setCurrentIndex(1);
            dialog->findChild<QPushButton *>("ok")->click();
        });
        // The resolution on the status bar, double-clicked.
        QTest::mouseDClick(m_window->m_pResItem, Qt::LeftButton);
    }
    QCOMPARE(manager->m_dResolution, 1e7);
    QCOMPARE(m_window->getResolution(), 1e7);
    QCOMPARE(m_window->getUnit(), 2);
    m_window->m_pMeasureBar->setUnitIndex(3); // mm
    QCOMPARE(m_window->getUnit(), 3);
    tagShapeItem line;
    manager->getShapeListRef()[2]->getInfo(2, &line); // the horizontal line, 80 px
    QVERIFY(std::fabs(line.length - 0.008) < 1e-12);

    // The CSV export reads back with the same fields.
    const QString csv = m_dir->filePath("results.csv");
    {
        ModalWatch watch([csv](QWidget *w) {
            auto *dialog = qobject_cast<QFileDialog *>(w);
            dialog->selectFile(csv);
            QMetaObject::invokeMethod(dialog, "accept");
        });
        m_window->onExportClicked();
    }
    QFile exported(csv);
    QVERIFY(exported.open(QIODevice::ReadOnly | QIODevice::Text));
    const QList<QStringList> table = readCsv(QString::fromUtf8(exported.readAll()));
    QCOMPARE(table.size(), rows + 1);
    QCOMPARE(table.first().size(), 13);
    QCOMPARE(table[1][1], QString("Field, A"));
    QCOMPARE(table.last()[2], QString("Nucleus, \"large\""));
    for (const QStringList &row : table) {
        QCOMPARE(row.size(), 13);
    }

    // An export that can't be written says so; nothing is left behind.
    const QString nowhere = m_dir->filePath("missing/results.csv");
    {
        QStringList said;
        ModalWatch watch([nowhere, &said](QWidget *w) {
            if (auto *dialog = qobject_cast<QFileDialog *>(w)) {
                dialog->selectFile(nowhere);
                QMetaObject::invokeMethod(dialog, "accept");
                return;
            }
            said << messageText(w);
            pressMessageButton(w, MSG_OK);
        });
        m_window->onExportClicked();
        QCOMPARE(said.size(), 1);
        QVERIFY(said.first().contains("missing"));
    }
    QVERIFY(!QFileInfo::exists(m_dir->filePath("missing")));

    // Saved in place with the shapes as a layer; opened again, every shape is back.
    QList<tagShapeItem> before;
    manager->getShapeItemList(before);
    m_window->onSaveImage();
    QVERIFY(!view->m_bUnsaved);
    QVERIFY(!m_window->m_pTabWidget->closeWidgetAt(m_window->m_pTabWidget->currentIndex()));
    QCOMPARE(m_window->m_pTabWidget->count(), 0);
    GkImageView *again = openImage(path);
    QVERIFY(again);
    QCOMPARE(again->getMManager()->m_dResolution, 1e7);
    QList<tagShapeItem> after;
    again->getMManager()->getShapeItemList(after);
    QCOMPARE(after.size(), before.size());
    for (int i = 0; i < before.size(); ++i) {
        QCOMPARE(after[i].type, before[i].type);
        QCOMPARE(after[i].penColor.rgb(), before[i].penColor.rgb());
        QCOMPARE(after[i].text, before[i].text);
        // The points were whole pixels already, so they come back where they were.
        QVERIFY2(std::fabs(after[i].startPt.x() - before[i].startPt.x()) < 1e-9,
                 qPrintable(QString::number(i)));
        QVERIFY(std::fabs(after[i].centerPt.y() - before[i].centerPt.y()) < 1e-6);
    }
    QCOMPARE(m_window->m_pMeasureInfo->rowCount(), before.size());
}

void TstImageSession::burnIn()
{
    const QString path = m_dir->filePath("burn.png");
    const QImage original = picture(QImage::Format_Indexed8, QSize(400, 300));
    QVERIFY(original.save(path));
    GkImageView *view = openImage(path);
    QVERIFY(view);
    m_window->m_pZoomBox->setCurrentIndex(7);
    m_window->onShapeClicked(static_cast<eActType>(5)); // line
    click(view, { 50, 150 });
    click(view, { 350, 150 });
    QCOMPARE(view->getMManager()->getShapeListRef().size(), 1);
    m_window->setWithLayer(false);
    m_window->onSaveImage();
    // The shapes are pixels now: nothing is left to edit, and the line is in the file.
    QCOMPARE(view->getMManager()->getShapeListRef().size(), 0);
    QVERIFY(!view->getMManager()->m_undoStack->canUndo());
    const QImage saved(path);
    QVERIFY(!saved.isNull());
    int changed = 0;
    for (int x = 60; x < 340; ++x) {
        changed += saved.pixel(x, 150) != original.pixel(x, 150) ? 1 : 0;
    }
    QVERIFY(changed > 200);
    QCOMPARE(saved.pixel(200, 40), original.pixel(200, 40));
}

int TstImageSession::saveThroughDialog(QString const &path)
{
    ModalWatch watch([&path](QWidget *w) {
        if (auto *dialog = qobject_cast<QFileDialog *>(w)) {
            dialog->selectFile(path);
            QMetaObject::invokeMethod(dialog, "accept");
        } else {
            w->close();
        }
    });
    m_window->onSaveImage();
    return watch.seen;
}

QString TstImageSession::exportCsv(QString const &typed, QString const &written)
{
    ModalWatch watch([this, typed](QWidget *w) {
        auto *dialog = qobject_cast<QFileDialog *>(w);
        if (!dialog) {
            pressMessageButton(w, MSG_YES);
            return;
        }
        dialog->selectFile(m_dir->filePath(typed));
        QMetaObject::invokeMethod(dialog, "accept");
    });
    m_window->onExportClicked();
    QFile file(m_dir->filePath(written));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        return QString();
    }
    return QString::fromUtf8(file.readAll());
}

void TstImageSession::oneUnitEverywhere_data()
{
    // The picture carries 2e6 pixels per metre; the stored calibrations are 10X (1e7, in µm) and
    // 40X (4e7, in mm), 10X chosen, so the unit box starts at µm.
    QTest::addColumn<QString>("step");
    QTest::addColumn<int>("unit"); // what the unit box shows afterwards
    QTest::addRow("boxToMillimetre") << "box 3" << 3;
    QTest::addRow("boxToPixel") << "box 0" << 0;
    QTest::addRow("boxToNanometre") << "box 1" << 1;
    QTest::addRow("boxToInch") << "box 6" << 6;
    QTest::addRow("optionsDialogKeepsTheBox") << "options 3" << 3;
    QTest::addRow("calibrationChosen") << "magnify 2" << 3;
    QTest::addRow("calibrationChosenThenBox") << "magnify 2,box 4" << 4;
    QTest::addRow("noCalibrationChosen") << "box 5,magnify 0" << 5;
}

void TstImageSession::oneUnitEverywhere()
{
    QFETCH(QString, step);
    QFETCH(int, unit);
    m_window.reset();
    {
        QSettings s(QString::fromLocal8Bit(get__APP_ORG_NAME()),
                    QString::fromLocal8Bit(get__APP_NAME()));
        s.beginWriteArray("Calibration", 2);
        const QList<Calibration> stored = { { "10X", 1e7, 2 }, { "40X", 4e7, 3 } };
        for (int i = 0; i < stored.size(); ++i) {
            s.setArrayIndex(i);
            s.setValue("Magnification", stored[i].magnification);
            s.setValue("Resolution", stored[i].resolution);
            s.setValue("Unit", stored[i].unit);
        }
        s.endArray();
        s.setValue("CalibrationIndex", 1);
    }
    m_window.reset(new MainWindow);
    m_window->resize(1400, 1000);
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.data()));
    QCOMPARE(m_window->m_pMeasureBar->unitBox()->currentIndex(), 2);
    const QString path = m_dir->filePath("calibrated.png");
    QVERIFY(picture(QImage::Format_RGB32, QSize(800, 600)).save(path));
    QVERIFY(GkExiv2Manager::sharedInstance()->save(path, 2e6, {}));
    GkImageView *view = openImage(path);
    QVERIFY(view);
    GkMeasureManager *manager = view->getMManager();
    QCOMPARE(manager->m_dResolution, 2e6);
    // Five kinds, added one after another: only the last is chosen.
    const QList<QPair<eShapeType, QList<QPointF>>> kinds = {
        { ST_ARBLINE, { { 40, 40 }, { 410, 90 } } },
        { ST_RECT, { { 100, 200 }, { 300, 350 } } },
        { ST_CIRCLE, { { 500, 300 }, { 560, 340 } } },
        { ST_POLYGON, { { 600, 50 }, { 750, 60 }, { 700, 200 } } },
        { ST_POINT, { { 123, 456 } } },
    };
    for (const auto &kind : kinds) {
        GkShape *shape = GkShapeFactory::createShape(kind.first);
        for (int i = 0; i < kind.second.size(); ++i) {
            shape->setPt(i, kind.second[i]);
        }
        manager->addShape(shape);
    }
    QCOMPARE(m_window->m_pMeasureInfo->rowCount(), kinds.size());

    for (const QString &part : step.split(',')) {
        const QString what = part.section(' ', 0, 0);
        const int arg = part.section(' ', 1, 1).toInt();
        if (what == "box") {
            m_window->m_pMeasureBar->unitBox()->setCurrentIndex(arg);
        } else if (what == "magnify") {
            m_window->m_pMeasureBar->magnifyBox()->setCurrentIndex(arg);
        } else if (what == "options") {
            m_window->m_pMeasureBar->unitBox()->setCurrentIndex(arg);
            ModalWatch watch([](QWidget *w) { qobject_cast<GkSetDlg *>(w)->accept(); });
            m_window->onSetting();
            QCOMPARE(watch.seen, 1);
        }
    }
    QCOMPARE(m_window->m_pMeasureBar->unitBox()->currentIndex(), unit);
    QCOMPARE(m_window->getUnit(), unit);

    // Every row, every cell and every line of the export are the shapes' own values in that
    // unit, the chosen row and the others alike.
    const QList<GkShape *> shapes = manager->getShapeListRef();
    QStringList lines;
    const auto number = [](double v) { return v < 0 ? QString("--") : QString::number(v, 'f', 2); };
    for (int row = 0; row < shapes.size(); ++row) {
        tagShapeItem own;
        shapes[row]->getInfo(row, &own);
        lines << formatShapeItem(own);
        QVERIFY2(m_window->m_pMeasureInfo->getShapeItem(row) == own,
                 qPrintable(QString("row %1").arg(row)));
        const double values[] = { own.diameter, own.perimeter, own.area, own.length,
                                  own.angle,    own.distance,  own.width };
        for (int c = GkMeasureInfo::COL_DIAMETER; c <= GkMeasureInfo::COL_WIDTH; ++c) {
            auto *cell = qobject_cast<GkMeasureItem *>(
                m_window->m_pMeasureInfo->table()->cellWidget(row, c));
            QCOMPARE(static_cast<InfoBaseItem *>(cell->editor())->text(),
                     number(values[c - GkMeasureInfo::COL_DIAMETER]));
        }
        const QPointF points[] = { own.centerPt, own.startPt, own.endPt };
        for (int c = GkMeasureInfo::COL_CENTER; c <= GkMeasureInfo::COL_END; ++c) {
            auto *cell = qobject_cast<GkMeasureItem *>(
                m_window->m_pMeasureInfo->table()->cellWidget(row, c));
            const QPointF p = points[c - GkMeasureInfo::COL_CENTER];
            auto *point = static_cast<InfoPointItem *>(cell->editor());
            QCOMPARE(point->xEditor()->text(),
                     InfoPointItem::isNullPoint(p) ? "--" : number(p.x()));
        }
    }
    const QString csv = exportCsv("units.csv", "units.csv");
    QStringList written = csv.split('\n', Qt::SkipEmptyParts);
    QVERIFY(!written.isEmpty());
    written.removeFirst(); // the headings
    QCOMPARE(written, lines);
    // The labels on the canvas speak the same unit.
    QVERIFY(
        shapes[0]
            ->getLabelText(LB_LENGTH, 0)
            .contains(QString::number(
                lines.isEmpty() ? 0 : m_window->m_pMeasureInfo->getShapeItem(0).length, 'f', 2)));
}

void TstImageSession::openedByFullPath_data()
{
    QTest::addColumn<QString>("second"); // the path opened after a/img.png
    QTest::addColumn<int>("tabs");
    QTest::addColumn<int>("current");
    QTest::addRow("sameNameOtherFolder") << "b/img.png" << 2 << 1;
    QTest::addRow("samePathAgain") << "a/img.png" << 1 << 0;
    QTest::addRow("samePathSpelledOtherwise") << "b/../a/./img.png" << 1 << 0;
    QTest::addRow("linkToTheSameFile") << "link.png" << 1 << 0;
}

void TstImageSession::openedByFullPath()
{
    QFETCH(QString, second);
    QDir(m_dir->path()).mkpath("a");
    QDir(m_dir->path()).mkpath("b");
    QVERIFY(picture(QImage::Format_RGB32, QSize(320, 200)).save(m_dir->filePath("a/img.png")));
    QVERIFY(picture(QImage::Format_RGB32, QSize(300, 180)).save(m_dir->filePath("b/img.png")));
    QVERIFY(QFile::link(m_dir->filePath("a/img.png"), m_dir->filePath("link.png")));
    QVERIFY(openImage(m_dir->filePath("a/img.png")));
    m_window->onShowImage(QFileInfo(m_dir->filePath(second)));
    QTEST(m_window->m_pTabWidget->count(), "tabs");
    QTEST(m_window->m_pTabWidget->currentIndex(), "current");
    // The current tab shows the file that was opened.
    auto *view = qobject_cast<GkImageView *>(m_window->m_pTabWidget->currentWidget());
    QCOMPARE(QFileInfo(view->m_strFilePath).canonicalFilePath(),
             QFileInfo(m_dir->filePath(second)).canonicalFilePath());
    QCOMPARE(view->getCanvasSize(), QImage(m_dir->filePath(second)).size());
}

void TstImageSession::pictureSaveDialog_data()
{
    QTest::addColumn<int>("filter");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("saved");
    QTest::addRow("pngChosen") << 0 << "cells"
                               << "cells.png";
    QTest::addRow("jpegChosen") << 1 << "cells"
                                << "cells.jpg";
    QTest::addRow("tiffChosen") << 2 << "cells"
                                << "cells.tif";
    QTest::addRow("allSupported") << 3 << "cells"
                                  << "cells.jpg";
    QTest::addRow("ownExtensionKept") << 0 << "cells.tiff"
                                      << "cells.tiff";
}

void TstImageSession::pictureSaveDialog()
{
    QFETCH(int, filter);
    QFETCH(QString, typed);
    QFETCH(QString, saved);
    // A snapshot: an unsaved picture without a file of its own.
    auto *view = static_cast<GkImageView *>(m_window->createImageView(true));
    const QImage image = picture(QImage::Format_RGB888, QSize(160, 120));
    m_window->addViewTab(view, QString(), image.width(), image.height(), 0, true);
    view->present(image);
    QStringList filters;
    int picked = -1;
    // The dialog is answered on every way through, and what it showed is checked after it closed:
    // a check failing inside would leave it open, and the test waiting on it.
    ModalWatch watch([&](QWidget *w) {
        auto *dialog = qobject_cast<QFileDialog *>(w);
        if (!dialog) {
            qWarning() << "unexpected" << w->metaObject()->className() << messageText(w);
            w->close();
            return;
        }
        filters = dialog->nameFilters();
        // The user picks the type in the dialog's own type box.
        if (auto *types = dialog->findChild<QComboBox *>("fileTypeCombo")) {
            types->setFocus();
            for (int i = 0; i < filter; ++i) {
                QTest::keyClick(types, Qt::Key_Down);
            }
            picked = types->currentIndex();
        }
        dialog->selectFile(m_dir->filePath(typed));
        QMetaObject::invokeMethod(dialog, "accept");
    });
    m_window->onSaveImage();
    QCOMPARE(watch.seen, 1);
    QCOMPARE(picked, filter);
    // Every type has its name: no entry is a bare pattern, which reads as an empty line.
    QCOMPARE(filters.size(), 4);
    for (const QString &f : filters) {
        QVERIFY2(!f.startsWith('*') && f.contains(" (*."), qPrintable(f));
    }
    QCOMPARE(filters.first(), QString("PNG image (*.png)"));
    QVERIFY(QFileInfo::exists(m_dir->filePath(saved)));
    QVERIFY(!QImage(m_dir->filePath(saved)).isNull());
    QCOMPARE(m_window->m_pTabWidget->tabText(m_window->m_pTabWidget->currentIndex()), saved);
}

void TstImageSession::csvSaveDialog_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("written");
    QTest::addRow("noExtension") << "results"
                                 << "results.csv";
    QTest::addRow("csvKept") << "results.csv"
                             << "results.csv";
    QTest::addRow("upperCaseKept") << "RESULTS.CSV"
                                   << "RESULTS.CSV";
    QTest::addRow("otherExtension") << "results.txt"
                                    << "results.txt.csv";
    QTest::addRow("otherExtensionTaken") << "taken.txt"
                                         << "taken.txt.csv";
}

void TstImageSession::csvSaveDialog()
{
    QFETCH(QString, typed);
    QFETCH(QString, written);
    const QString path = m_dir->filePath("line.png");
    QVERIFY(picture(QImage::Format_RGB32, QSize(200, 100)).save(path));
    GkImageView *view = openImage(path);
    QVERIFY(view);
    view->getMManager()->addShape(GkShapeFactory::createShape(ST_POINT));
    view->getMManager()->m_shapeList.last()->setPt(0, QPointF(20, 30));
    // A file already there under the name the table gets is replaced only when the user agrees
    // (the helper answers yes).
    if (typed.startsWith("taken")) {
        QFile old(m_dir->filePath(written));
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("old\n");
    }
    QStringList filters;
    {
        ModalWatch peek([&filters](QWidget *w) {
            if (auto *dialog = qobject_cast<QFileDialog *>(w)) {
                filters = dialog->nameFilters();
                dialog->reject();
            }
        });
        m_window->onExportClicked();
    }
    QCOMPARE(filters, QStringList({ "CSV table (*.csv)" }));
    const QString text = exportCsv(typed, written);
    QVERIFY2(!text.isNull(), qPrintable(written));
    QVERIFY(text.startsWith(getExportHeader(true).first()));
    QCOMPARE(text.count('\n'), 2);
    // Nothing under the name as typed, when it was not the table's.
    if (typed != written) {
        QVERIFY(!QFileInfo::exists(m_dir->filePath(typed)));
    }
}

QTEST_MAIN(TstImageSession)
#include "tst_imagesession.moc"
