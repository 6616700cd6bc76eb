/*
 * Joins the histogram widget, the channel box and two buttons to the camera. What the user does
 * leaves as signals that bindCamera ties to the camera, while histograms, levels and channel come
 * in through the setters and takeEvent and go on to the widget. The box does not drive the widget
 * itself: a chosen index is only announced, and the shown curve changes when setHistogramChannel
 * is called. setHistMode switches box and widget together between colour and grey.
 */
#include "gkhistpanel.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QPushButton>

#include <algorithm>

#include "gkcamera.h"
#include "gkhistwidget.h"
#include "gknavbar.h"
#include "maploader.h"

namespace {

// 3 is both the merged entry's index in the channel box and its channel number in the widget. Grey
// has no such match: channel 4, box index 0, histogram array 3.
constexpr unsigned char kChannelRgb = 3;
constexpr unsigned char kChannelGrey = 4;

} // namespace

GkHistPanel::GkHistPanel(QWidget *parent)
    : GkPanel(nullptr)
    , m_pParent(parent)
{
    initPanel();
}

void GkHistPanel::initNavBar()
{
    m_strIconPath = QStringLiteral(":/images/histogram.png");
    m_strTitle = gkText("ids_histogram");
    m_pNavBar = new GkNavBar(initIcon(m_strIconPath), m_strTitle, m_pParent);
}

void GkHistPanel::initGroupBox()
{
    m_pHistWidget = new GkHistWidget;
    m_pHistWidget->setFixedHeight(120);
    connect(m_pHistWidget, &GkHistWidget::levelChanged, this, &GkHistPanel::levelChanged);

    m_pChannelBox = new QComboBox;
    m_pChannelBox->addItems(
        { gkText("ids_red"), gkText("ids_green"), gkText("ids_blue"), gkText("ids_rgb") });
    // Selected before the signal is connected, so building the panel announces no channel.
    m_pChannelBox->setCurrentIndex(kChannelRgb);
    m_pHistWidget->setHistogramChannel(kChannelRgb);
    connect(m_pChannelBox,
            QOverload<int>::of(&QComboBox::currentIndexChanged),
            this,
            &GkHistPanel::currentIndexChanged);

    m_pDefaultsButton = new QPushButton(gkText("ids_defaults"));
    m_pAutoButton = new QPushButton(gkText("ids_auto"));
    connect(m_pDefaultsButton, &QPushButton::clicked, this, &GkHistPanel::clickedHisDft);
    connect(m_pAutoButton, &QPushButton::clicked, this, &GkHistPanel::clickedHisAuto);

    auto *grid = new QGridLayout;
    grid->addWidget(m_pHistWidget, 0, 0, 7, 8);
    grid->addWidget(m_pChannelBox, 7, 0, 1, 2);
    grid->addWidget(m_pDefaultsButton, 7, 2, 1, 3);
    grid->addWidget(m_pAutoButton, 7, 5, 1, 3);
    m_pGroupBox = new QGroupBox;
    m_pGroupBox->setLayout(grid);
}

void GkHistPanel::hideStatusChanged()
{
    emit histPanelHideStatusChanged(kPanelNumber);
}

void GkHistPanel::setHistogram(const float (*hist)[256])
{
    m_pHistWidget->setHistogram(hist);
}

void GkHistPanel::setHistogramChannel(unsigned char channel)
{
    m_pHistWidget->setHistogramChannel(channel);
}

void GkHistPanel::setLevel(const unsigned short *low, const unsigned short *high)
{
    m_pHistWidget->setLevel(low, high);
}

// The arguments come grey first, the rows are filled red first; each pointer must lead to 256
// floats.
GkHistPanel::Histograms GkHistPanel::copyHistograms(const float *grey,
                                                    const float *blue,
                                                    const float *green,
                                                    const float *red)
{
    Histograms block;
    std::copy(red, red + 256, block.bins[0]);
    std::copy(green, green + 256, block.bins[1]);
    std::copy(blue, blue + 256, block.bins[2]);
    std::copy(grey, grey + 256, block.bins[3]);
    return block;
}

void GkHistPanel::takeLevel(const unsigned short *low, const unsigned short *high)
{
    if (!low || !high) {
        return;
    }
    // The arrays are the sender's: copied before anything else can change them.
    unsigned short lowCopy[4];
    unsigned short highCopy[4];
    std::copy(low, low + 4, lowCopy);
    std::copy(high, high + 4, highCopy);
    setLevel(lowCopy, highCopy);
}

void GkHistPanel::setHistMode(int mode)
{
    // Every change of the box's index is announced, the clearing included: the camera follows
    // the box.
    m_pChannelBox->clear();
    // With colour the bound camera hears -1 from the clearing, 0 when the first item enters the
    // empty box, then 3. With monochrome it ends at 0.
    if (mode == 0) {
        m_pChannelBox->addItems(
            { gkText("ids_red"), gkText("ids_green"), gkText("ids_blue"), gkText("ids_rgb") });
        m_pChannelBox->setCurrentIndex(kChannelRgb);
        // For the merged view the widget also evens out the colour levels and emits levelChanged,
        // so this call reaches a bound camera too.
        m_pHistWidget->setHistogramChannel(kChannelRgb);
    } else if (mode == 1) {
        m_pChannelBox->addItem(gkText("ids_gray"));
        m_pHistWidget->setHistogramChannel(kChannelGrey);
    }
}

void GkHistPanel::enableHist(bool enable)
{
    m_pHistWidget->setEnabled(enable);
    m_pChannelBox->setEnabled(enable);
    m_pDefaultsButton->setEnabled(enable);
    m_pAutoButton->setEnabled(enable);
}

void GkHistPanel::bindCamera(GkCamera *cam, bool on)
{
    // The levels travel as pointers to the panel's arrays: delivered at once.
    link(
        on, this, &GkHistPanel::levelChanged, cam, &GkCamera::onLevelChanged, Qt::DirectConnection);
    link(
        on, this, &GkHistPanel::currentIndexChanged, cam, &GkCamera::onCurHistChanneltIndexChanged);
    link(on, this, &GkHistPanel::clickedHisDft, cam, &GkCamera::onHistDftClicked);
    link(on, this, &GkHistPanel::clickedHisAuto, cam, &GkCamera::onHistAutoClicked);
}

bool GkHistPanel::isShownAnywhere() const
{
    // A collapsed panel still counts when it is docked and not hidden; collapsed outside the dock
    // it does not.
    return !isCollapse() || (isDockMode() && !isHidden());
}

void GkHistPanel::takeEvent(eEvent event, int value)
{
    if (event == EV_MONOCHROME) {
        setHistMode(value);
    } else if (event == EV_HISTOGRAM_CHANNEL) {
        // Only the low byte is the channel: 259 becomes 3, and -1 becomes 255, which the widget
        // ignores.
        setHistogramChannel(static_cast<unsigned char>(value & 0xff));
    }
}

void GkHistPanel::showParams(const CameraParam &p)
{
    // Rebuilds the channel box, so a colour camera returns to the merged view whichever channel
    // was shown before.
    setHistMode(saturateInt(p.MonochromeEnable.value));
}
