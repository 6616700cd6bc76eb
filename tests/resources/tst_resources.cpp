// Every image the application names is compiled in, holds the format its suffix promises and
// draws something.
#include <QFile>
#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QtTest>

namespace {

// The names under ":/images/" that the code loads: tool bars, cell editors, cursors and the
// main window's frame.
const char *const kImages[] = {
    // measurement tool bar
    "measure/select.svg",
    "measure/point.svg",
    "measure/arrow.svg",
    "measure/angle.svg",
    "measure/angle1.svg",
    "measure/angle2.svg",
    "measure/arbline.svg",
    "measure/hline.svg",
    "measure/vline.svg",
    "measure/parallel.svg",
    "measure/twoParallel.svg",
    "measure/vtline.svg",
    "measure/vtline1.svg",
    "measure/vtline2.svg",
    "measure/arc.svg",
    "measure/curve.svg",
    "measure/rectangle.svg",
    "measure/ellipse.svg",
    "measure/circle.svg",
    "measure/circle1.svg",
    "measure/circle2.svg",
    "measure/circle3.svg",
    "measure/twoCircles.svg",
    "measure/twoCircles1.svg",
    "measure/twoCircles2.svg",
    "measure/annulus.svg",
    "measure/polygon.svg",
    "measure/text.svg",
    "measure/scalebar.svg",
    "measure/calibration.svg",
    "measure/layernorm.svg",
    "measure/layerburn.svg",
    "measure/delete.svg",
    "measure/export.svg",
    // cell editors of the results table
    "visible.png",
    "unvisible.png",
    "lock.png",
    "unlock.png",
    "line_solid.png",
    "line_dashed.png",
    "line_dotted.png",
    "line_dash_dot.png",
    "line_dash_dot_dot.png",
    // canvas cursors
    "dragMoveCursor.png",
    "labelMoveCursor.png",
    // main tool bar, tabs, dock title, dock bar and processing bar
    "open.svg",
    "save.svg",
    "qsave.svg",
    "set.svg",
    "about.svg",
    "close.svg",
    "evf.svg",
    "edf.svg",
    "hide.png",
    "show.png",
};

bool hasVisiblePixel(const QImage &image)
{
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < argb.height(); ++y) {
        for (int x = 0; x < argb.width(); ++x) {
            if (qAlpha(argb.pixel(x, y)) > 0) {
                return true;
            }
        }
    }
    return false;
}

} // namespace

class TstResources : public QObject
{
    Q_OBJECT

private slots:
    void images_data();
    void images();
};

void TstResources::images_data()
{
    QTest::addColumn<QString>("path");
    for (const char *name : kImages) {
        QTest::addRow("%s", name) << QStringLiteral(":/images/") + QLatin1String(name);
    }
    // The options action names its icon without the slash after the colon; the resource system
    // resolves it from the root all the same.
    QTest::addRow("setWithoutSlash") << QStringLiteral(":images/set.svg");
}

void TstResources::images()
{
    QFETCH(QString, path);
    QFile file(path);
    QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(path));
    const QByteArray head = file.read(64);
    if (path.endsWith(".png")) {
        QVERIFY(head.startsWith("\x89PNG"));
    } else {
        QVERIFY(path.endsWith(".svg"));
        QVERIFY(head.startsWith("<svg") || head.startsWith("<?xml"));
    }

    const QImage image(path);
    QVERIFY(!image.isNull());
    QVERIFY(hasVisiblePixel(image));
    QVERIFY(!QIcon(path).pixmap(QSize(22, 22)).isNull());
}

QTEST_MAIN(TstResources)
#include "tst_resources.moc"
