// The histogram panel: the live histogram of the open camera with its black and white levels per
// channel, the channel box and the defaults and automatic-levels buttons.
#pragma once

#include "gkpanel.h"

class QComboBox;
class QPushButton;
class GkHistWidget;

class GkHistPanel : public GkPanel
{
    Q_OBJECT

public:
    explicit GkHistPanel(QWidget *parent = nullptr);

    void initNavBar() override;
    void initGroupBox() override;
    void bindCamera(GkCamera *camera, bool on) override;
    void hideStatusChanged() override;

    void setHistogram(const float (*hist)[256]);
    void setHistogramChannel(unsigned char channel);
    // The four histograms of one camera callback, by value: channel 0 red, 1 green, 2 blue,
    // 3 grey, as setHistogram takes them.
    struct Histograms
    {
        float bins[4][256];
    };
    static Histograms
    copyHistograms(const float *grey, const float *blue, const float *green, const float *red);
    void setLevel(const unsigned short *low, const unsigned short *high);
    // The four low and four high levels of another's arrays, null ones ignored.
    void takeLevel(const unsigned short *low, const unsigned short *high);
    // 0 colour (red, green, blue, merged), 1 monochrome (grey only); any other mode empties the
    // channel box and leaves the shown channel.
    void setHistMode(int mode);
    // Open in the column, or shown from the dock bar: only then are histograms worth computing.
    bool isShownAnywhere() const;
    void enableHist(bool enable);

    // The panel number of the histogram in the announcements of collapse and expansion.
    static constexpr int kPanelNumber = 9;

signals:
    // The widget's arrays, valid only while the signal is delivered.
    void levelChanged(ushort *low, ushort *high);
    void currentIndexChanged(int index);
    void clickedHisDft(bool checked);
    void clickedHisAuto(bool checked);
    void histPanelHideStatusChanged(int panel);

private:
    GkHistWidget *m_pHistWidget = nullptr;
    QComboBox *m_pChannelBox = nullptr;
    QPushButton *m_pDefaultsButton = nullptr;
    QPushButton *m_pAutoButton = nullptr;
    QWidget *m_pParent = nullptr; // the header bar's parent

protected:
    void takeEvent(eEvent event, int value) override;
    void showParams(const CameraParam &p) override;
};
