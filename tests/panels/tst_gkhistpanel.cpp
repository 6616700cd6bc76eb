// The histogram panel: its channel box for colour and monochrome cameras, what reaches the camera
// from the box, the buttons and the widget, and its announcement as panel 9.
#include <QComboBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

#include "gkhistpanel.h"
#include "gkhistwidget.h"
#include "maploader.h"

// Checks the panel as the link between its controls and the signals for the camera. Box entries 0
// to 3 stand for red, green, blue and the merged view, and in monochrome the one grey entry
// selects channel 4 of the GkHistWidget. Button clicks, index changes and marker drags come out as
// signals of the panel, while setLevel(), setHistogramChannel() and setHistogram() go inwards to
// the widget. The cases find the children by type or shown text, so m_table must be loaded before
// a panel is built.
class TstGkHistPanel : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void construction();
    void histMode_data();
    void histMode();
    void buttonsAskTheCamera_data();
    void buttonsAskTheCamera();
    void dragReachesTheCamera();
    void settersPassThrough();
    void collapseAnnouncesPanelNine();
    void enableHist();
    void missingTextsAndImage();

private:
    // Matches the shown text, so the key must be looked up in the same language the panel was
    // built with. Returns null if no button has the text.
    static QPushButton *button(GkHistPanel &panel, const char *key)
    {
        for (QPushButton *b : panel.findChildren<QPushButton *>()) {
            if (b->text() == gkText(key)) {
                return b;
            }
        }
        return nullptr;
    }
    static QStringList items(const QComboBox *box)
    {
        QStringList texts;
        for (int i = 0; i < box->count(); ++i) {
            texts << box->itemText(i);
        }
        return texts;
    }

    MapLoader m_table;
};

void TstGkHistPanel::initTestCase()
{
    m_table.init("en", GK_SOURCE_DIR "/i18n");
}

void TstGkHistPanel::construction()
{
    GkHistPanel panel;
    QCOMPARE(panel.m_strTitle, m_table.value("ids_histogram"));
    QCOMPARE(panel.m_strIconPath, QStringLiteral(":/images/histogram.png"));
    QVERIFY(!QIcon(panel.m_strIconPath).pixmap(24, 24).isNull());
    auto *box = panel.findChild<QComboBox *>();
    QVERIFY(box);
    QCOMPARE(items(box),
             QStringList({ m_table.value("ids_red"),
                           m_table.value("ids_green"),
                           m_table.value("ids_blue"),
                           m_table.value("ids_rgb") }));
    QCOMPARE(box->currentIndex(), 3);
    auto *widget = panel.findChild<GkHistWidget *>();
    QVERIFY(widget);
    QCOMPARE(int(widget->histogramChannel()), 3);
    QCOMPARE(widget->height(), 120);
    QVERIFY(button(panel, "ids_defaults"));
    QVERIFY(button(panel, "ids_auto"));
}

void TstGkHistPanel::histMode_data()
{
    QTest::addColumn<int>("before");
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("items");
    QTest::addColumn<int>("channel");
    QTest::addColumn<QList<int>>("indexes"); // as announced, in order
    QTest::addColumn<int>("levelEmissions");

    // Emptying the box announces -1, and the first entry added to an empty QComboBox becomes
    // current, hence 0. That 0 means channel 4 here, not red.
    QTest::addRow("monochrome") << 0 << 1 << 1 << 4 << QList<int> { -1, 0 } << 0;
    // After -1 and 0 the panel selects entry 3; the change to the merged view makes the widget
    // announce its levels once.
    QTest::addRow("colourAgain") << 1 << 0 << 4 << 3 << QList<int> { -1, 0, 3 } << 1;
    // A mode that is neither 0 nor 1 leaves the box empty and the channel as it was, 3 here and 4
    // in the next row.
    QTest::addRow("unknownModeEmptiesTheBox") << 0 << 2 << 0 << 3 << QList<int> { -1 } << 0;
    QTest::addRow("negativeModeEmptiesTheBox") << 1 << -1 << 0 << 4 << QList<int> { -1 } << 0;
}

void TstGkHistPanel::histMode()
{
    QFETCH(int, before);
    QFETCH(int, mode);
    QFETCH(int, items);
    QFETCH(int, channel);
    QFETCH(QList<int>, indexes);
    QFETCH(int, levelEmissions);
    GkHistPanel panel;
    // Done before the signals are watched, so the counts cover the second change alone.
    panel.setHistMode(before);
    auto *box = panel.findChild<QComboBox *>();
    QSignalSpy index(&panel, &GkHistPanel::currentIndexChanged);
    int levels = 0;
    connect(&panel, &GkHistPanel::levelChanged, [&levels] { ++levels; });

    panel.setHistMode(mode);
    QCOMPARE(box->count(), items);
    QCOMPARE(int(panel.findChild<GkHistWidget *>()->histogramChannel()), channel);
    QList<int> announced;
    for (const QList<QVariant> &args : qAsConst(index)) {
        announced << args.at(0).toInt();
    }
    QCOMPARE(announced, indexes);
    QCOMPARE(levels, levelEmissions);
    if (mode == 1) {
        QCOMPARE(box->itemText(0), m_table.value("ids_gray"));
    }
}

void TstGkHistPanel::buttonsAskTheCamera_data()
{
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<bool>("defaults");
    QTest::addRow("defaults") << QByteArray("ids_defaults") << true;
    QTest::addRow("automaticLevels") << QByteArray("ids_auto") << false;
}

void TstGkHistPanel::buttonsAskTheCamera()
{
    QFETCH(QByteArray, key);
    QFETCH(bool, defaults);
    GkHistPanel panel;
    QSignalSpy dft(&panel, &GkHistPanel::clickedHisDft);
    QSignalSpy autoLevels(&panel, &GkHistPanel::clickedHisAuto);
    QTest::mouseClick(button(panel, key.constData()), Qt::LeftButton);
    QSignalSpy &clicked = defaults ? dft : autoLevels;
    QCOMPARE(clicked.count(), 1);
    QCOMPARE(clicked.at(0).at(0).toBool(), false);
    QCOMPARE((defaults ? autoLevels : dft).count(), 0);
}

void TstGkHistPanel::dragReachesTheCamera()
{
    GkHistPanel panel;
    auto *widget = panel.findChild<GkHistWidget *>();
    // At 255 pixels a pixel is a bin, and the high markers, at 255 from the start, sit at x 255.
    widget->resize(255, 120);
    QList<QVector<ushort>> received;
    connect(&panel, &GkHistPanel::levelChanged, [&received](ushort *low, ushort *high) {
        received << QVector<ushort> { low[0],  low[1],  low[2],  low[3],
                                      high[0], high[1], high[2], high[3] };
    });
    QMouseEvent press(
        QEvent::MouseButtonPress, QPointF(255, 60), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &press);
    // A move names no button as its cause and lists the left one as held, which is how Qt reports
    // a drag.
    QMouseEvent move(
        QEvent::MouseMove, QPointF(128, 60), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &move);
    // The merged view moves all three colour pairs; the grey pair stays.
    QCOMPARE(received.size(), 1);
    QCOMPARE(received.at(0), (QVector<ushort> { 0, 0, 0, 0, 128, 128, 128, 255 }));
}

void TstGkHistPanel::settersPassThrough()
{
    GkHistPanel panel;
    auto *widget = panel.findChild<GkHistWidget *>();
    int levels = 0;
    connect(&panel, &GkHistPanel::levelChanged, [&levels] { ++levels; });
    const ushort low[4] = { 1, 2, 3, 4 };
    const ushort high[4] = { 201, 202, 203, 204 };
    panel.setLevel(low, high);
    // Levels set by the program raise no signal, so they are not taken for a user's drag.
    QCOMPARE(levels, 0);
    QCOMPARE(widget->lowLevel(3), ushort(4));
    QCOMPARE(widget->highLevel(1), ushort(202));

    panel.setHistogramChannel(1);
    QCOMPARE(int(widget->histogramChannel()), 1);
    // 9 is above the last channel, 4, so channel 1 stays.
    panel.setHistogramChannel(9);
    QCOMPARE(int(widget->histogramChannel()), 1);

    float hist[4][256] = {};
    // The highest colour bin is 20, so red's 10 becomes 10 / 20 = 0.5 and green's 20 becomes 1.
    hist[1][7] = 20;
    hist[0][7] = 10;
    panel.setHistogram(hist);
    QCOMPARE(widget->bin(0, 7), 0.5f);
    // Null keeps the last curves instead of clearing them.
    panel.setHistogram(nullptr);
    QCOMPARE(widget->bin(1, 7), 1.0f);
}

void TstGkHistPanel::collapseAnnouncesPanelNine()
{
    GkHistPanel panel;
    QSignalSpy hidden(&panel, &GkHistPanel::histPanelHideStatusChanged);
    panel.changePanelStatus();
    panel.changePanelStatus();
    QCOMPARE(hidden.count(), 2);
    // The argument is the panel's number in both directions; it does not say whether the panel is
    // open.
    QCOMPARE(hidden.at(0).at(0).toInt(), 9);
    QCOMPARE(hidden.at(1).at(0).toInt(), 9);
}

void TstGkHistPanel::enableHist()
{
    GkHistPanel panel;
    panel.enableHist(false);
    QVERIFY(!panel.findChild<GkHistWidget *>()->isEnabled());
    QVERIFY(!panel.findChild<QComboBox *>()->isEnabled());
    for (QPushButton *b : panel.findChildren<QPushButton *>()) {
        if (b->text() == m_table.value("ids_defaults") || b->text() == m_table.value("ids_auto")) {
            QVERIFY(!b->isEnabled());
        }
    }
    panel.enableHist(true);
    QVERIFY(panel.findChild<GkHistWidget *>()->isEnabled());
    QVERIFY(panel.findChild<QComboBox *>()->isEnabled());
}

void TstGkHistPanel::missingTextsAndImage()
{
    // An empty table stands for a language file without these keys.
    MapLoader empty;
    GkHistPanel panel;
    // Going to monochrome and back fills the box twice from the empty table.
    panel.setHistMode(1);
    panel.setHistMode(0);
    // Set back before the checks: a failing QVERIFY leaves the function at once, and g_ml must not
    // point at empty after that has been destroyed.
    g_ml = &m_table;
    QVERIFY(panel.m_strTitle.isEmpty());
    // Entries without a text still count, so the index of a channel keeps its meaning.
    QCOMPARE(panel.findChild<QComboBox *>()->count(), 4);
}

QTEST_MAIN(TstGkHistPanel)
#include "tst_gkhistpanel.moc"
