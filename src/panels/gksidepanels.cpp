/*
 * Creates the dock's panels and keeps the coordinator's "current" pointers aimed at the variants
 * that suit the open camera. The panels and pointers live in the coordinator; this class holds
 * only a reference to it and works through them. create must run first, since the other methods
 * use the pointers unchecked. For a camera, fit chooses the variants, and bind, showParams, enable
 * and the stored collapse states then act on whatever is current. A binding must therefore be
 * broken before fit changes the pointers, or the old variants stay connected.
 */
#include "gksidepanels.h"

#include <array>

#include "cfg.h"
#include "gkawbpanel.h"
#include "gkbitdepthpanel.h"
#include "gkcamera.h"
#include "gkcamlistpanel.h"
#include "gkcapturepanel.h"
#include "gkchromapanel.h"
#include "gkcolorpanel.h"
#include "gkctrlpanel.h"
#include "gkdfcpanel.h"
#include "gkexppanel.h"
#include "gkflippanel.h"
#include "gkframepanel.h"
#include "gkhistpanel.h"
#include "gkllexppanel.h"
#include "gkmiscpanel.h"
#include "gkncapturepanel.h"
#include "gknexppanel.h"
#include "gkpowerpanel.h"
#include "gkrgbwbpanel.h"
#include "gksamplepanel.h"
#include "gkscmoslnx.h"
#include "gktecpanel.h"
#include "gktriggerpanel.h"
#include "gktwbpanel.h"
#include "gkwbpanel.h"

namespace {

// saveStates and loadStates must use the same group; under another name the stored states would
// not be found.
const char *const kPanelGroup = "PanelStatus";

} // namespace

GkSidePanels::GkSidePanels(GkCtrlPanel &coordinator)
    : m_c(coordinator)
{ }

void GkSidePanels::create()
{
    m_c.m_pCamListPanel = new GkCamListPanel(&m_c);
    m_c.m_pNCapturePanel = new GkNCapturePanel(&m_c);
    m_c.m_pTriggerPanel = new GkTriggerPanel(&m_c);
    m_c.m_pTriggerPanel->hide();
    m_c.m_pNExpPanel = new GkNExpPanel(&m_c);
    m_c.m_pLLExpPanel = new GkLLExpPanel(&m_c);
    m_c.m_pLLExpPanel->hide();
    m_c.m_pTWBPanel = new GkTWBPanel(&m_c);
    m_c.m_pAWBPanel = new GkAWBPanel(&m_c);
    m_c.m_pAWBPanel->hide();
    m_c.m_pRGBWBPanel = new GkRGBWBPanel(&m_c, false);
    m_c.m_pRGBWBPanel->hide();
    m_c.m_pRGBWBPanelUvc = new GkRGBWBPanel(&m_c, true);
    m_c.m_pRGBWBPanelUvc->hide();
    m_c.m_pColorPanelStd = new GkColorPanel(&m_c, false);
    m_c.m_pColorPanelUvc = new GkColorPanel(&m_c, true);
    m_c.m_pColorPanelUvc->hide();
    m_c.m_pPowerPanel = new GkPowerPanel(&m_c);
    m_c.m_pFramePanel = new GkFramePanel(&m_c);
    m_c.m_pChromaPanelStd = new GkChromaPanel(&m_c, false);
    m_c.m_pChromaPanelUvc = new GkChromaPanel(&m_c, true);
    m_c.m_pChromaPanelUvc->hide();
    m_c.m_pFlipPanel = new GkFlipPanel(&m_c);
    m_c.m_pSamplePanel = new GkSamplePanel(&m_c);
    m_c.m_pBitdepthPanel = new GkBitdepthPanel(&m_c);
    m_c.m_pHistPanel = new GkHistPanel(&m_c);
    m_c.m_pDfcPanel = new GkDfcPanel(&m_c);
    m_c.m_pTecPanel = new GkTecPanel(&m_c);
    m_c.m_pMiscPanel = new GkMiscPanel(&m_c);

    // These are second pointers to panels made above, not further panels. They give every role a
    // non-null panel before any camera is open.
    m_c.m_pCapturePanel = m_c.m_pNCapturePanel;
    m_c.m_pExpPanel = m_c.m_pNExpPanel;
    m_c.m_pWBPanel = m_c.m_pTWBPanel;
    m_c.m_pColorPanel = m_c.m_pColorPanelStd;
    m_c.m_pChromaPanel = m_c.m_pChromaPanelStd;

    GkPanel *const collapsed[]
        = { m_c.m_pExpPanel,      m_c.m_pWBPanel,    m_c.m_pColorPanel, m_c.m_pChromaPanel,
            m_c.m_pPowerPanel,    m_c.m_pFramePanel, m_c.m_pFlipPanel,  m_c.m_pSamplePanel,
            m_c.m_pBitdepthPanel, m_c.m_pHistPanel,  m_c.m_pDfcPanel,   m_c.m_pTecPanel,
            m_c.m_pMiscPanel };
    // changePanelStatus toggles, so a panel listed twice would end up expanded again. The seven
    // hidden variants are not listed and keep their initial state until loadStates meets them as
    // current.
    for (GkPanel *panel : collapsed) {
        panel->changePanelStatus();
    }

    // fit builds the active list by walking this one, so its order carries over, and a panel left
    // out here could never become active.
    m_c.m_allPanels
        = { m_c.m_pCamListPanel,  m_c.m_pNCapturePanel,  m_c.m_pTriggerPanel,   m_c.m_pNExpPanel,
            m_c.m_pLLExpPanel,    m_c.m_pTWBPanel,       m_c.m_pAWBPanel,       m_c.m_pRGBWBPanel,
            m_c.m_pRGBWBPanelUvc, m_c.m_pColorPanelStd,  m_c.m_pColorPanelUvc,  m_c.m_pPowerPanel,
            m_c.m_pFramePanel,    m_c.m_pChromaPanelStd, m_c.m_pChromaPanelUvc, m_c.m_pFlipPanel,
            m_c.m_pSamplePanel,   m_c.m_pBitdepthPanel,  m_c.m_pHistPanel,      m_c.m_pDfcPanel,
            m_c.m_pTecPanel,      m_c.m_pMiscPanel };
    // The same relative order as m_allPanels, with one variant per role, so that the list is
    // usable before the first fit.
    m_c.m_activePanels
        = { m_c.m_pCamListPanel, m_c.m_pCapturePanel, m_c.m_pExpPanel,      m_c.m_pWBPanel,
            m_c.m_pColorPanel,   m_c.m_pPowerPanel,   m_c.m_pFramePanel,    m_c.m_pChromaPanel,
            m_c.m_pFlipPanel,    m_c.m_pSamplePanel,  m_c.m_pBitdepthPanel, m_c.m_pHistPanel,
            m_c.m_pDfcPanel,     m_c.m_pTecPanel,     m_c.m_pMiscPanel };
}

void GkSidePanels::bind(GkCamera *camera, bool on)
{
    // The camera list is the one current panel left out; it is not bound to the camera here.
    GkPanel *const bound[]
        = { m_c.m_pCapturePanel,  m_c.m_pExpPanel,   m_c.m_pWBPanel,     m_c.m_pColorPanel,
            m_c.m_pPowerPanel,    m_c.m_pFramePanel, m_c.m_pChromaPanel, m_c.m_pSamplePanel,
            m_c.m_pBitdepthPanel, m_c.m_pFlipPanel,  m_c.m_pHistPanel,   m_c.m_pMiscPanel,
            m_c.m_pTecPanel,      m_c.m_pDfcPanel };
    for (GkPanel *panel : bound) {
        panel->bindTo(camera, on);
    }
    // The coordinator is connected after the camera. Qt runs directly connected slots in the order
    // of connection, so where both take the same signal the camera handles it first.
    wireToCoordinator(on);
}

void GkSidePanels::wireToCoordinator(bool on)
{
    // The current pointers are read at the time of the call, so disconnecting works only while
    // they still name the panels that were connected.
    GkCapturePanel *capture = m_c.m_pCapturePanel;
    GkExpPanel *exposure = m_c.m_pExpPanel;
    using C = GkCtrlPanel;
    GkPanel::link(on, capture, &GkCapturePanel::aexpStateChanged, &m_c, &C::onAutoExpStateChanged);
    GkPanel::link(
        on, capture, &GkCapturePanel::expTimeValueChanged, &m_c, &C::onSliderExpTimeChanged);
    GkPanel::link(
        on, capture, &GkCapturePanel::expTimeSliderReleased, &m_c, &C::onSliderExpTimeReleased);
    GkPanel::link(on, capture, &GkCapturePanel::trigger, &m_c, &C::onTrigger);
    GkPanel::link(on, capture, &GkCapturePanel::btnOptionClicked, &m_c, &C::openTriggerOptionDlg);
    GkPanel::link(on, capture, &GkCapturePanel::valueExpTimeEdit, &m_c, &C::onValueExpTimeEdit);

    // The exposure panel leads to the same coordinator slots as the capture panel above, because
    // the exposure controls can sit in either; the coordinator need not know which one was used.
    GkPanel::link(on, exposure, &GkExpPanel::stateAEChanged, &m_c, &C::onAutoExpStateChanged);
    GkPanel::link(on, exposure, &GkExpPanel::clickedExpDft, &m_c, &C::onExpDftClicked);
    GkPanel::link(on, exposure, &GkExpPanel::valueExpTimeChanged, &m_c, &C::onSliderExpTimeChanged);
    GkPanel::link(
        on, exposure, &GkExpPanel::expTimeSliderReleased, &m_c, &C::onSliderExpTimeReleased);
    GkPanel::link(on, exposure, &GkExpPanel::valueExpTimeEdit, &m_c, &C::onValueExpTimeEdit);

    GkPanel::link(
        on, m_c.m_pPowerPanel, &GkPowerPanel::expTimeStepChanged, &m_c, &C::onExpTimeStepChanged);
    GkPanel::link(on, m_c.m_pFlipPanel, &GkFlipPanel::clickedHFlip, &m_c, &C::onHFlipClicked);
    GkPanel::link(on, m_c.m_pFlipPanel, &GkFlipPanel::clickedVFlip, &m_c, &C::onVFlipClicked);
    GkPanel::link(on,
                  m_c.m_pHistPanel,
                  &GkHistPanel::histPanelHideStatusChanged,
                  &m_c,
                  &C::onHistPanelHideStatusChanged);
    GkPanel::link(
        on, m_c.m_pDfcPanel, &GkDfcPanel::clickedDfcCapture, &m_c, &C::onDfcCaptureClicked);
    GkPanel::link(on, m_c.m_pDfcPanel, &GkDfcPanel::dfcStatusChanged, &m_c, &C::onDfcEnabled);
}

// The panels of each kind. The capture panel is the standard one, or the trigger panel for a
// kind whose triggering camera carries its exposure controls there.
struct GkSidePanels::Row
{
    CameraKind kind;
    uint32_t netFlag; // a network camera's row: the flag it needs, 0 for any
    bool triggerPanel;
    // A pointer to the coordinator's member, not to a panel: it is resolved only in fit, through
    // m_c.*row->exposure. That lets one constant table serve although the panels are created at
    // run time.
    GkExpPanel *GkCtrlPanel::*exposure;
    bool expTimeInMs;
    GkWBPanel *GkCtrlPanel::*wb;
    GkColorPanel *GkCtrlPanel::*colour;
    GkChromaPanel *GkCtrlPanel::*chroma; // null: no chroma panel, the current one stays hidden
    bool chromaShown; // shown when the camera can switch to monochrome
    bool histAndDfc;
};

// Returns the first row that matches, so the order of the table matters: the network rows that
// need a flag must stand before the network row with 0, which would otherwise take every network
// camera. A new kind needs a row of its own, or fit gets null.
const GkSidePanels::Row *GkSidePanels::row(CameraKind kind, uint32_t netFlags)
{
    using C = GkCtrlPanel;
    // Kind 4 has no colour gains: its balance is the standard automatic one and the colour
    // temperature, as on a standard camera.
    // clang-format off
    static const Row rows[] = {
        // kind, network flag, trigger panel, exposure, in ms, white balance, colour, chroma,
        // chroma shown, histogram and dark field
        { CameraKind::Usb, 0, true, &C::m_pNExpPanel, false, &C::m_pTWBPanel,
          &C::m_pColorPanelStd, &C::m_pChromaPanelStd, true, true },
        { CameraKind::Network, GESKNAM_FLAG_WBGAIN, false, &C::m_pNExpPanel, false,
          &C::m_pRGBWBPanel, &C::m_pColorPanelStd, &C::m_pChromaPanelStd, true, false },
        { CameraKind::Network, GESKNAM_FLAG_AWBONLY, false, &C::m_pLLExpPanel, false,
          &C::m_pAWBPanel, &C::m_pColorPanelStd, &C::m_pChromaPanelStd, true, false },
        { CameraKind::Network, 0, false, &C::m_pNExpPanel, false, &C::m_pTWBPanel,
          &C::m_pColorPanelStd, &C::m_pChromaPanelStd, true, false },
        { CameraKind::Uvc, 0, false, &C::m_pLLExpPanel, false, &C::m_pAWBPanel,
          &C::m_pColorPanelStd, nullptr, false, false },
        { CameraKind::UvcRegister, 0, false, &C::m_pNExpPanel, true, &C::m_pRGBWBPanelUvc,
          &C::m_pColorPanelUvc, &C::m_pChromaPanelUvc, true, false },
        { CameraKind::UvcBrightnessExposure, 0, false, &C::m_pNExpPanel, true, &C::m_pAWBPanel,
          &C::m_pColorPanelUvc, &C::m_pChromaPanelUvc, false, false },
    };
    // clang-format on
    for (const Row &row : rows) {
        // A network camera with both flags set gets the GESKNAM_FLAG_WBGAIN row, as it comes
        // first; with neither it falls through to the row with 0. Other kinds have 0 in their
        // rows, so netFlags does not affect them.
        if (row.kind == kind && (row.netFlag == 0 || (netFlags & row.netFlag) != 0)) {
            return &row;
        }
    }
    // fit then keeps the current pointers as they were and hides the chroma panel.
    return nullptr;
}

void GkSidePanels::fit(const GkCamera &camera)
{
    const CameraKind kind = cameraKind(camera.camType());
    const CameraParam p = camera.m_curParam;
    const bool triggers = p.TriggerSwitch.supported;

    // All twelve variants are hidden first, so fit need not know which ones the previous camera
    // showed; the chosen ones are shown again below.
    GkPanel *const variants[] = {
        m_c.m_pNCapturePanel, m_c.m_pTriggerPanel,  m_c.m_pNExpPanel,      m_c.m_pLLExpPanel,
        m_c.m_pTWBPanel,      m_c.m_pAWBPanel,      m_c.m_pRGBWBPanel,     m_c.m_pRGBWBPanelUvc,
        m_c.m_pColorPanelStd, m_c.m_pColorPanelUvc, m_c.m_pChromaPanelStd, m_c.m_pChromaPanelUvc
    };
    for (GkPanel *panel : variants) {
        panel->hide();
    }

    bool chromaShown = false;
    if (const Row *row = GkSidePanels::row(kind, m_c.m_netDevice.flag)) {
        // A USB camera with trigger support gets the trigger panel, and one without gets the
        // standard capture panel. For the other kinds triggerPanel is false, so the standard one
        // is taken whatever the camera supports.
        m_c.m_pCapturePanel
            = row->triggerPanel && triggers ? m_c.m_pTriggerPanel : m_c.m_pNCapturePanel;
        m_c.m_pExpPanel = m_c.*row->exposure;
        // Written at every fit because variants are shared: m_pNExpPanel works in milliseconds for
        // UvcRegister but not for Usb, and would otherwise keep the previous camera's unit.
        m_c.m_pExpPanel->m_bExpTimeInMs = row->expTimeInMs;
        m_c.m_pWBPanel = m_c.*row->wb;
        m_c.m_pColorPanel = m_c.*row->colour;
        // For the Uvc kind the pointer is null and the previous chroma panel remains current,
        // though hidden. The pointer itself must stay valid, since bind, showParams and enable
        // still use it.
        if (row->chroma) {
            m_c.m_pChromaPanel = m_c.*row->chroma;
            chromaShown = row->chromaShown && p.MonochromeEnable.supported;
        }
        m_c.m_pHistPanel->setVisible(row->histAndDfc);
        m_c.m_pDfcPanel->setVisible(row->histAndDfc);
        if (row->triggerPanel) {
            m_c.m_bExpInCapture = triggers;
        }
    }
    // Outside the block, so that the chroma panel is also hidden when no row was found.
    m_c.m_pChromaPanel->setVisible(chromaShown);

    m_c.m_pCamListPanel->show();
    m_c.m_pCapturePanel->show();
    m_c.m_pColorPanel->show();
    // With triggering the exposure controls are the trigger panel's.
    m_c.m_pExpPanel->setVisible(!triggers);
    m_c.m_pWBPanel->setVisible(camera.isWBSupp());

    m_c.m_pSamplePanel->setVisible(p.BinSkip.supported);
    m_c.m_pBitdepthPanel->setVisible(p.BitDepth.supported);
    // One supported control is enough to show a shared panel: a camera that reports only Denoise
    // still gets it. The flip and cooling panels follow the same rule.
    m_c.m_pMiscPanel->setVisible(p.Sharpnesss.supported || p.Denoise.supported);
    m_c.m_pFlipPanel->setVisible(p.HFlip.supported || p.VFlip.supported);
    m_c.m_pPowerPanel->setVisible(p.PowerFrequency.supported);
    m_c.m_pFramePanel->setVisible(p.FrameSpeed.supported);
    m_c.m_pTecPanel->setVisible(p.TargetTempture.supported || p.FanSpeedValue.supported);

    // The capture panel outlives the camera, so without clearing, each fit would append its sizes
    // to those already listed.
    m_c.m_pCapturePanel->clearComBox();
    for (const QSize &size : qAsConst(camera.m_resList)) {
        // Both boxes get the same text in the order of m_resList, for example "1920 x 1080" for
        // QSize(1920, 1080).
        const QString text = QString::asprintf("%d x %d", size.width(), size.height());
        m_c.m_pCapturePanel->appendSnapRes(text);
        m_c.m_pCapturePanel->appendPreviewRes(text);
    }

    m_c.m_activePanels.clear();
    for (GkPanel *panel : qAsConst(m_c.m_allPanels)) {
        // isHidden reflects the panel's own state. isVisible would also be false while the dock
        // around it is not shown, and the active list would come out empty.
        if (!panel->isHidden()) {
            m_c.m_activePanels.append(panel);
        }
    }
}

void GkSidePanels::showParams(const GkCamera &camera)
{
    const CameraParam p = camera.m_curParam;
    const CameraKind kind = cameraKind(camera.camType());
    const bool uvc = isUvc(kind);
    GkCapturePanel *capture = m_c.m_pCapturePanel;
    GkExpPanel *exposure = m_c.m_pExpPanel;
    GkWBPanel *wb = m_c.m_pWBPanel;
    // Set before any showParams call, so the panels already know whether exposure times may be
    // typed when they receive the values. For the UVC kinds they may not.
    capture->m_bExpTimeEditable = !uvc;
    exposure->m_bExpTimeEditable = !uvc;
    // The capture panel's mode first: the exposure controls it may carry follow it.
    capture->showParams(p);
    m_c.m_expTime.resetRanges(p);
    // The capture panel has had its values above. The camera list and the dark field panel are
    // given none here.
    GkPanel *const shown[] = { exposure,
                               wb,
                               m_c.m_pColorPanel,
                               m_c.m_pFramePanel,
                               m_c.m_pMiscPanel,
                               m_c.m_pChromaPanel,
                               m_c.m_pHistPanel,
                               m_c.m_pSamplePanel,
                               m_c.m_pBitdepthPanel,
                               m_c.m_pPowerPanel,
                               m_c.m_pFlipPanel,
                               m_c.m_pTecPanel };
    for (GkPanel *panel : shown) {
        panel->showParams(p);
    }

    // Some models have no automatic exposure or white balance whatever their controls report.
    if (kind == CameraKind::Uvc || kind == CameraKind::UvcRegister) {
        // Only after the loop, since showParams on the panels could enable these controls again
        // from what the camera reports. The model is looked up by m_strUvcId, which must already
        // be that of the open camera.
        const unsigned quirks = gkUvcModel(m_c.m_strUvcId).panelQuirks;
        // The quirks are independent bits, so a model can lose automatic exposure, white balance,
        // both or neither.
        if (quirks & GkUvcModel::NO_AUTO_EXPOSURE_UI) {
            exposure->enableAE(false);
            exposure->enableDefBtn(false);
        }
        if (quirks & GkUvcModel::NO_WHITE_BALANCE_UI) {
            wb->enableAWB(false);
            wb->enableBtns(false);
        }
    }
}

void GkSidePanels::enable(bool on, const GkCamera *camera)
{
    GkCapturePanel *capture = m_c.m_pCapturePanel;
    // The null check makes enable(false, nullptr) valid; without a camera the second argument is
    // false whatever the first.
    capture->enableControls(on, on && camera && camera->m_bSameRes);
    GkPanel *const groupBoxes[]
        = { m_c.m_pExpPanel,      m_c.m_pWBPanel,     m_c.m_pColorPanel, m_c.m_pPowerPanel,
            m_c.m_pFramePanel,    m_c.m_pChromaPanel, m_c.m_pFlipPanel,  m_c.m_pSamplePanel,
            m_c.m_pBitdepthPanel, m_c.m_pHistPanel };
    for (GkPanel *panel : groupBoxes) {
        panel->setEnable(on);
    }
    // Dark field capture stays off in trigger mode. The mode is read here once, so after a change
    // of mode enable has to be called again for this panel to follow.
    m_c.m_pDfcPanel->setEnable(on && !capture->isTriggerMode());
    m_c.m_pTecPanel->setEnable(on);
    m_c.m_pMiscPanel->setEnable(on);
}

namespace {

// Ties a stored key to a role rather than to a variant: a collapsed trigger panel is saved under
// "PanelCapture" and restores whichever capture panel is current later.
struct PanelKey
{
    const char *key;
    GkPanel *panel; // the variant current when the key is read or written
    // 1 means collapsed. The values repeat what create sets up, with only the camera list and the
    // capture panel open, so an empty configuration changes nothing there.
    long long collapsedByDefault;
};

// Built anew on each call because fit changes the current pointers; a table kept from earlier
// could name hidden variants. The size must match the entries: with fewer than 15 the rest would
// hold null panels, which both callers dereference.
std::array<PanelKey, 15> panelKeys(const GkCtrlPanel &c)
{
    return { {
        { "PanelCamList", c.m_pCamListPanel, 0 },
        { "PanelCapture", c.m_pCapturePanel, 0 },
        { "PanelExposure", c.m_pExpPanel, 1 },
        { "PanelWb", c.m_pWBPanel, 1 },
        { "PanelColor", c.m_pColorPanel, 1 },
        { "PanelChroma", c.m_pChromaPanel, 1 },
        { "PanelFrameSpeed", c.m_pFramePanel, 1 },
        { "PanelFlip", c.m_pFlipPanel, 1 },
        { "PanelPower", c.m_pPowerPanel, 1 },
        { "PanelSample", c.m_pSamplePanel, 1 },
        { "PanelBitdepth", c.m_pBitdepthPanel, 1 },
        { "PanelHist", c.m_pHistPanel, 1 },
        { "PanelDfc", c.m_pDfcPanel, 1 },
        { "PanelMisc", c.m_pMiscPanel, 1 },
        { "PanelTec", c.m_pTecPanel, 1 },
    } };
}

} // namespace

void GkSidePanels::saveStates() const
{
    // The loop keeps the temporary array alive until it ends. Call this while the panels to be
    // remembered are still current, before another fit.
    for (const PanelKey &k : panelKeys(m_c)) {
        cfgWrite(kPanelGroup, k.key, k.panel->isCollapse() ? 1 : 0);
    }
}

void GkSidePanels::loadStates()
{
    for (const PanelKey &k : panelKeys(m_c)) {
        const bool collapsed = cfgRead(kPanelGroup, k.key, k.collapsedByDefault, 0, 1) != 0;
        // changePanelStatus only toggles, so it may run only when the states differ. A stored 0
        // for "PanelWb" opens a collapsed panel, while a missing key yields the default 1 and
        // leaves it collapsed.
        if (collapsed != k.panel->isCollapse()) {
            k.panel->changePanelStatus();
        }
    }
}
