// The headers of the power, sampling, sharpness, cooling, white-balance, colour and chroma
// panels: each names its own image, which loads, and its translated title; with no language
// table the panels still build, with empty texts.
#include <QAbstractButton>
#include <QIcon>
#include <QLabel>
#include <QPixmap>
#include <QtTest>

#include <functional>
#include <memory>

#include "gkawbpanel.h"
#include "gkchromapanel.h"
#include "gkcolorpanel.h"
#include "gkmiscpanel.h"
#include "gkpowerpanel.h"
#include "gkrgbwbpanel.h"
#include "gksamplepanel.h"
#include "gktecpanel.h"
#include "gktoolbutton.h"
#include "gktwbpanel.h"
#include "maploader.h"

using Factory = std::function<GkPanel *()>;
// Builds each adjustment panel twice: once with the real language table, to check its image, title
// and header button, and once with an empty table, to check that no text is left. The data rows
// carry factories instead of panels, so a panel is built inside the test, after the table it reads
// has been chosen; the declaration here lets such a factory be stored as test data. Both tests
// share the rows of header_data(). A MapLoader takes over as the current table when it is
// constructed, so cleanup() has to put the long-lived one back.
Q_DECLARE_METATYPE(Factory)

class TstAdjustPanelHeaders : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void header_data();
    void header();
    void missingTextsLeaveEmptyLabels_data();
    void missingTextsLeaveEmptyLabels();

private:
    // The table for the whole run; it must stay alive as long as g_ml can point to it.
    MapLoader m_table;
};

void TstAdjustPanelHeaders::initTestCase()
{
    // GK_PANEL_SHOTS=<language code> also saves a picture of each panel in that language.
    m_table.init(qEnvironmentVariable("GK_PANEL_SHOTS", "en"), GK_SOURCE_DIR "/i18n");
}

// missingTextsLeaveEmptyLabels() makes a local table the current one, and that table is gone when
// the test returns. Running after every data row, also a failed one, this keeps the next panel
// from reading a destroyed table.
void TstAdjustPanelHeaders::cleanup()
{
    g_ml = &m_table;
}

void TstAdjustPanelHeaders::header_data()
{
    QTest::addColumn<Factory>("make");
    QTest::addColumn<QString>("image");
    QTest::addColumn<QString>("titleKey");
    QTest::addRow("power") << Factory([] { return new GkPowerPanel; }) << ":/images/light.png"
                           << "ids_power";
    QTest::addRow("sampling") << Factory([] { return new GkSamplePanel; }) << ":/images/sample.png"
                              << "ids_sampling";
    QTest::addRow("misc") << Factory([] { return new GkMiscPanel; }) << ":/images/misc.png"
                          << "ids_misc";
    QTest::addRow("cooling") << Factory([] { return new GkTecPanel; }) << ":/images/cooling.png"
                             << "ids_cool";
    QTest::addRow("autoWhiteBalance") << Factory([] { return new GkAWBPanel; }) << ":/images/wb.png"
                                      << "ids_whitebalance";
    QTest::addRow("tempWhiteBalance") << Factory([] { return new GkTWBPanel; }) << ":/images/wb.png"
                                      << "ids_whitebalance";
    // The panels with a flag are built with both of its values, and the image and title must be
    // the same either way.
    QTest::addRow("gainWhiteBalance")
        << Factory([] { return new GkRGBWBPanel(nullptr, false); }) << ":/images/wb.png"
        << "ids_whitebalance";
    QTest::addRow("gainWhiteBalanceUvc")
        << Factory([] { return new GkRGBWBPanel(nullptr, true); }) << ":/images/wb.png"
        << "ids_whitebalance";
    QTest::addRow("colour") << Factory([] { return new GkColorPanel(nullptr, false); })
                            << ":/images/color.png"
                            << "ids_coloradjust";
    QTest::addRow("colourUvc") << Factory([] { return new GkColorPanel(nullptr, true); })
                               << ":/images/color.png"
                               << "ids_coloradjust";
    QTest::addRow("chroma") << Factory([] { return new GkChromaPanel(nullptr, false); })
                            << ":/images/mode.png"
                            << "ids_colorgray";
    QTest::addRow("chromaUvc") << Factory([] { return new GkChromaPanel(nullptr, true); })
                               << ":/images/mode.png"
                               << "ids_colorgray";
}

void TstAdjustPanelHeaders::header()
{
    QFETCH(Factory, make);
    QFETCH(QString, image);
    QFETCH(QString, titleKey);
    std::unique_ptr<GkPanel> panel(make());
    QCOMPARE(panel->m_strIconPath, image);
    // The expected title comes from the same table the panel read, so a key missing from the table
    // would give two equal empty texts. The check that follows rules that out.
    QCOMPARE(panel->m_strTitle, m_table.value(qPrintable(titleKey)));
    QVERIFY(!panel->m_strTitle.isEmpty());
    // The image is an SVG under a ".png" name: Qt reads it by its content.
    QVERIFY(!QPixmap(image).isNull());
    // Goes through the panel's own icon loading, while the check before it reads the image
    // directly; either one can fail alone.
    QVERIFY(!panel->initIcon(image).pixmap(24, 24).isNull());

    // The header shows them.
    auto *title = panel->findChild<GkToolButton *>();
    // The title button is the first GkToolButton found below the panel.
    QVERIFY(title);
    // A button takes "&" for a shortcut mark: the title shows it doubled.
    QCOMPARE(QString(title->text()).replace("&&", "&"), panel->m_strTitle);
    QVERIFY(!title->icon().isNull());

    // Pictures are saved only on request, so a normal run neither shows the panels nor writes
    // files.
    if (qEnvironmentVariableIsSet("GK_PANEL_SHOTS")) {
        // A panel whose height depends on its width is asked for the height at 320 pixels; the
        // others give their size hint.
        panel->resize(320,
                      panel->hasHeightForWidth() ? panel->heightForWidth(320)
                                                 : panel->sizeHint().height());
        panel->show();
        QVERIFY(QTest::qWaitForWindowExposed(panel.get()));
        const QString code = qEnvironmentVariable("GK_PANEL_SHOTS");
        panel->grab().save(
            QString("/tmp/panels_panB_%1_%2.png").arg(QTest::currentDataTag(), code));
    }
}

void TstAdjustPanelHeaders::missingTextsLeaveEmptyLabels_data()
{
    // The same rows serve here, though only the factory is fetched from them.
    header_data();
}

void TstAdjustPanelHeaders::missingTextsLeaveEmptyLabels()
{
    QFETCH(Factory, make);
    MapLoader empty; // becomes the run's table; it holds no key
    // Declared after the empty table and therefore destroyed before it, so the panel never
    // outlives the texts it was built from.
    std::unique_ptr<GkPanel> panel(make());
    QVERIFY(panel->m_strTitle.isEmpty());
    for (QAbstractButton *button : panel->findChildren<QAbstractButton *>()) {
        QVERIFY2(button->text().isEmpty(), qPrintable(button->text()));
    }
    // What stays is numbers and the fixed punctuation of the cooling caption.
    for (QLabel *label : panel->findChildren<QLabel *>()) {
        const QString text = label->text();
        bool number = false;
        // Only whole numbers pass: "100" is accepted, while "100%" or a leftover word fails and is
        // printed.
        text.toInt(&number);
        QVERIFY2(text.isEmpty() || number || text == "():", qPrintable(text));
    }
}

QTEST_MAIN(TstAdjustPanelHeaders)
#include "tst_adjustpanelheaders.moc"
