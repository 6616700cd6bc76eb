// The colour-mode panel: colour or grey and, on the maker's own UVC models, negative. The button
// ids are the colour-mode codes: 0 colour, 1 grey, 2 negative.
#pragma once

#include "gkpanel.h"

class QButtonGroup;
class QRadioButton;

class GkChromaPanel : public GkPanel
{
    Q_OBJECT

public:
    GkChromaPanel(QWidget *parent, bool uvcVariant);

    void initNavBar() override;
    void initGroupBox() override;
    void bindCamera(GkCamera *camera, bool on) override;

    // True checks colour, false grey, whatever was checked before. Emits nothing.
    void setColorModeChecked(bool colour);
    // Checks negative for 2, grey for 1 and colour for any other code. Emits nothing.
    void setColorMode(long long code);
    bool IsPolyMode() const;

    const bool m_bUvcVariant = false;

signals:
    // The checked code and whether colour is checked; follows every click.
    void clickedColorMode(int code, bool colour);

private slots:
    void onClickedColorMode();

private:
    QRadioButton *m_pColorRadio = nullptr;
    QRadioButton *m_pGrayRadio = nullptr;
    QRadioButton *m_pNegativeRadio = nullptr;
    QButtonGroup *m_pModeGroup = nullptr;
    QWidget *m_pParent = nullptr; // the header bar's parent

protected:
    void showParams(const CameraParam &p) override;
};
