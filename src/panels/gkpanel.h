// The base of every side panel of the camera dock: a header bar over a group box that holds the
// panel's controls. In column mode a click on the header collapses or expands the group box; in
// dock-bar mode the panel is a pop-out of the dock bar and its controls always show.
//
// A concrete panel's constructor calls GkPanel(nullptr), keeps the parent it was given for the
// header bar and calls initPanel(), which calls its initNavBar() and initGroupBox().
#pragma once

#include <QIcon>
#include <QString>
#include <QWidget>

#include <vector>

#include "cameraevents.h"
#include "cameraparam.h"
#include "gkctl.h"

class QAbstractSlider;
class QGroupBox;
class QVBoxLayout;
class GkCamera;
class GkNavBar;

class GkPanel : public QWidget
{
    Q_OBJECT

public:
    explicit GkPanel(QWidget *parent = nullptr);

    virtual bool isCollapse() const;
    // Sets m_strIconPath and m_strTitle and creates m_pNavBar.
    virtual void initNavBar() = 0;
    // Creates the controls and m_pGroupBox, an untitled group box holding their layout.
    virtual void initGroupBox() = 0;
    // Called after every collapse or expansion.
    virtual void hideStatusChanged();

    void initPanel();
    // Toggles the collapsed state; does nothing in dock-bar mode.
    void changePanelStatus();
    void reset(bool dockMode);
    void switchNavBar();
    bool isDockMode() const { return m_bDockMode; }
    // The group box only: the header stays usable, so a disabled panel still collapses.
    void setEnable(bool enable);
    // One image for the normal and the disabled mode, so the always disabled title button shows it
    // in full colour. A missing image gives an empty icon.
    QIcon initIcon(const QString &path);

    // Read by the dock bar for the panel's action.
    QString m_strIconPath;
    QString m_strTitle; // already translated

    // A value from outside (camera values are 64-bit) limited to the range of int.
    static int saturateInt(long long value);

    // Connects the panel's controls to the slots of the open camera (on), or breaks what that
    // made (off). A panel without camera controls has none.
    virtual void bindCamera(GkCamera *camera, bool on);
    // Binds the panel to the open camera both ways, or breaks what that made: its controls to the
    // camera (bindCamera), and the camera's reports to the panel, which takes those of its own
    // controls (takeEvent). Reports of another camera, or queued before the break, are dropped.
    void bindTo(GkCamera *camera, bool on);
    // The camera's values, ranges and support of the controls the panel shows, as the camera
    // opens. The default puts the panel's slider controls.
    virtual void showParams(const CameraParam &p);
    // One connection of the wiring, made or broken; nothing when either end is missing.
    template<typename Sender, typename Signal, typename Receiver, typename Slot>
    static void link(bool on,
                     Sender *sender,
                     Signal signal,
                     Receiver *receiver,
                     Slot slot,
                     Qt::ConnectionType type = Qt::AutoConnection)
    {
        if (!sender || !receiver) {
            return;
        }
        if (on) {
            QObject::connect(sender, signal, receiver, slot, type);
        } else {
            QObject::disconnect(sender, signal, receiver, slot);
        }
    }

protected:
    bool event(QEvent *event) override;
    // A report of the bound camera. The default puts the echo of one of the panel's slider
    // controls on its slider (the value alone: the slider keeps its range) and repaints the panel
    // when the camera names it.
    virtual void takeEvent(eEvent event, int value);
    // The name EV_REPAINT_PANEL gives this panel; REPAINT_NONE for none.
    virtual eRepaintPanel repaintName() const { return REPAINT_NONE; }

    // A slider control of the panel: where the camera's value and range go (a range of 0 to 0
    // keeps the slider's), and what enables it by the camera's support; null where another rule
    // does.
    struct SliderCtl
    {
        GkCtl ctl;
        void (*set)(GkPanel &panel, long long value, long long min, long long max);
        void (*enable)(GkPanel &panel, bool on);
    };
    virtual const std::vector<SliderCtl> &sliderCtls() const;
    // A row of sliderCtls from the panel's setter and enabler.
    template<class P, void (P::*Set)(long long, long long, long long)>
    static SliderCtl sliderCtl(GkCtl ctl)
    {
        return { ctl,
                 [](GkPanel &panel, long long value, long long min, long long max) {
                     (static_cast<P &>(panel).*Set)(value, min, max);
                 },
                 nullptr };
    }
    template<class P, void (P::*Set)(long long, long long, long long), void (P::*Enable)(bool)>
    static SliderCtl sliderCtl(GkCtl ctl)
    {
        SliderCtl row = sliderCtl<P, Set>(ctl);
        row.enable = [](GkPanel &panel, bool on) { (static_cast<P &>(panel).*Enable)(on); };
        return row;
    }

    // The value setter of the slider rows: the range changes only when min or max is non-zero (0,
    // 0 moves the control without touching its range), then the slider moves to the value, which
    // it limits to its range. Bounds given the wrong way round are taken as the range between
    // them. The slider's valueChanged announces the move like a user's. With minMove above 1 the
    // slider stays where it is unless the value differs from its position by at least that much.
    static void setSliderValue(
        QAbstractSlider *slider, long long value, long long min, long long max, int minMove = 1);
    // The sliders of the exposure controls, which the exposure panel and the trigger panel both
    // carry, and how the camera's values go on them. A slider a panel lacks stays null.
    struct ExposureSliders
    {
        QAbstractSlider *target = nullptr;
        QAbstractSlider *time = nullptr;
        QAbstractSlider *gain = nullptr;

        void setTarget(long long value, long long min, long long max) const;
        // The time slider moves only when the position differs from its own by 2 or more, so that
        // a position the camera rounds and reports back does not jitter the slider.
        void setTime(long long value, long long min, long long max) const;
        void setGain(long long value, long long min, long long max) const;
        int timePosition() const;
        int gainPosition() const;
    };
    // The exposure-time text of the panels: "%.2dh%.2dm%.2ds%.2fms" with whole milliseconds from
    // an hour on, "%.2dm%.2ds%.2fms" from a minute on, else "%.2fms" with every part in
    // milliseconds (1 s reads 1000.00ms). Negative times read as 0.
    static QString expTimeText(long long us);
    // The look of a value shown as a flat button (the exposure time): no frame until hovered.
    static const char *valueButtonStyle();

    GkNavBar *m_pNavBar = nullptr;
    QGroupBox *m_pGroupBox = nullptr;
    QVBoxLayout *m_pLayout = nullptr;
    bool m_bCollapsed = false;
    bool m_bDockMode = false;

private slots:
    void hideGroupBox();
    void onCameraEvent(eEvent event, int value);

private:
    GkCamera *m_pEchoSource = nullptr; // the camera bound by bindTo
};
