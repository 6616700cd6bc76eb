/*
 * Drives a USB camera through the function table g_lib: opening sets up values, frame size, buffer
 * and region rectangles, then starts pull mode, in which the library only announces events. Its
 * callback runs on a library thread, stamps frames, feeds the recording queue and posts the event
 * to the object's own thread, where onEventCome pulls preview frames into m_pBuffer or stills into
 * a temporary buffer. A non-null m_hCam means a camera is held, even when the open failed later;
 * m_bOpened tells that streaming started. Panel controls go through writeControl and readControl,
 * by a table of library calls or a switch. Triggering adds a mode in which frames come only on
 * request, counted by the library or paced by a timer.
 */
#include "gkucamera.h"

#include <QTimerEvent>

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

#include "cfg.h"
#include "gkcamerahost.h"
#include "gkdfc.h"
#include "gklibloader.h"
#include "maploader.h"

namespace {

constexpr int kAuxRectWidth = 320; // the region rectangles' size at first open
constexpr int kAuxRectHeight = 240;
constexpr int kTriggerTimerSlackMs = 1000; // a triggered frame's read-out on top of its exposure

// The built-in set, before the camera is asked.
CameraParam builtInParams(const GeskcamModel *model)
{
    // A camera without a model record gets zero resolutions and a top speed of 0. The rest of the
    // set does not depend on the model.
    const int preview = model ? static_cast<int>(model->preview) : 0;
    const int still = model ? static_cast<int>(model->still) : 0;
    const long long maxSpeed = model ? model->maxspeed : 0;
    CameraParam p;
    GkCamera::setResolutionRange(p.PreviewResolution, preview);
    p.PreviewResolution.supported = true;
    GkCamera::setResolutionRange(p.SnapResolution, still);
    setParam(p.AutoExposureEnable, 1, 0, 1, true);
    setParam(p.AutoExposureTarget, 120, 16, 220, true);
    setParam(p.ExposureComp, 0, 0, 2147483647, false);
    // The 0 to 0 ranges of exposure time and gain are placeholders that loadParamsCfg replaces
    // with the camera's own; they stay only if the library refuses the range query.
    setParam(p.ExposureTime, 0, 0, 0, true);
    setParam(p.ExposureAGain, 0, 0, 0, true);
    setParam(p.WhiteBalanceTemp, 6503, 2000, 15000, true);
    setParam(p.WhiteBalanceTint, 1000, 200, 2500, true);
    setParam(p.AutoWhiteBalance, 0, 0, 1, false);
    setParam(p.WhiteBalanceR, 0, -127, 127, false);
    setParam(p.WhiteBalanceG, 0, -127, 127, false);
    setParam(p.WhiteBalanceB, 0, -127, 127, false);
    setParam(p.Sharpnesss, 0, 0, 2147483647, false);
    setParam(p.Denoise, 0, 0, 2147483647, false);
    setParam(p.Saturation, 128, 0, 255, true);
    setParam(p.Gamma, 100, 20, 180, true);
    setParam(p.Contrast, 0, -100, 100, true);
    setParam(p.Hue, 0, -180, 180, true);
    setParam(p.Brightness, 0, -64, 64, true);
    setParam(p.PowerFrequency, 2, 0, 2, true);
    setParam(p.BitDepth, 0, 0, 1, false);
    // The speed starts at the model's highest level, so the same number serves as value and as
    // upper limit.
    setParam(p.FrameSpeed, maxSpeed, 0, maxSpeed, true);
    setParam(p.HFlip, 0, 0, 1, true);
    setParam(p.VFlip, 0, 0, 1, true);
    setParam(p.MonochromeEnable, 0, 0, 1, true);
    setParam(p.BinSkip, 0, 0, 1, false);
    setParam(p.TecSwitch, 0, 0, 1, false);
    setParam(p.TargetTempture, 0, -300, 300, false);
    setParam(p.FanSpeedValue, 0, 0, 1, false);
    setParam(p.TriggerSwitch, 0, 0, 0, false);
    setParam(p.TriggerSource, 0, 0, 1, false);
    // 65535 would mean a trigger without end.
    setParam(p.TriggerNumber, 1, 1, 65534, false);
    return p;
}

// The controls the library takes and gives by a pair of calls of one type: int, or unsigned
// short where the library keeps the value in a short. Each is read back at close.
struct LibCtl
{
    // Exactly one pair is set in an entry: the int pair or the unsigned short pair. writeControl
    // and readControl choose by testing the int pointer for null, so an entry with neither pair
    // would lead to a call through a null member pointer.
    GkCtl ctl;
    decltype(&::Geskcam_put_Hue) GKLibLoader::*putInt = nullptr;
    decltype(&::Geskcam_get_Hue) GKLibLoader::*getInt = nullptr;
    decltype(&::Geskcam_put_Speed) GKLibLoader::*putUShort = nullptr;
    decltype(&::Geskcam_get_Speed) GKLibLoader::*getUShort = nullptr;
};

constexpr LibCtl intCtl(GkCtl ctl,
                        decltype(&::Geskcam_put_Hue) GKLibLoader::*put,
                        decltype(&::Geskcam_get_Hue) GKLibLoader::*get)
{
    return { ctl, put, get, nullptr, nullptr };
}

constexpr LibCtl shortCtl(GkCtl ctl,
                          decltype(&::Geskcam_put_Speed) GKLibLoader::*put,
                          decltype(&::Geskcam_get_Speed) GKLibLoader::*get)
{
    return { ctl, nullptr, nullptr, put, get };
}

using L = GKLibLoader;

// A control listed here needs no case in writeControl or readControl, since both look in this
// table first. Controls that need more than one plain value, or go through the library's options,
// are handled after the lookup.
const LibCtl kLibCtls[] = {
    intCtl(
        GkCtl::AutoExposureEnable, &L::Geskcam_put_AutoExpoEnable, &L::Geskcam_get_AutoExpoEnable),
    shortCtl(
        GkCtl::AutoExposureTarget, &L::Geskcam_put_AutoExpoTarget, &L::Geskcam_get_AutoExpoTarget),
    shortCtl(GkCtl::ExposureAGain, &L::Geskcam_put_ExpoAGain, &L::Geskcam_get_ExpoAGain),
    intCtl(GkCtl::Hue, &L::Geskcam_put_Hue, &L::Geskcam_get_Hue),
    intCtl(GkCtl::Saturation, &L::Geskcam_put_Saturation, &L::Geskcam_get_Saturation),
    intCtl(GkCtl::Brightness, &L::Geskcam_put_Brightness, &L::Geskcam_get_Brightness),
    intCtl(GkCtl::Contrast, &L::Geskcam_put_Contrast, &L::Geskcam_get_Contrast),
    intCtl(GkCtl::Gamma, &L::Geskcam_put_Gamma, &L::Geskcam_get_Gamma),
    shortCtl(GkCtl::FrameSpeed, &L::Geskcam_put_Speed, &L::Geskcam_get_Speed),
    intCtl(GkCtl::PowerFrequency, &L::Geskcam_put_HZ, &L::Geskcam_get_HZ),
    intCtl(GkCtl::VFlip, &L::Geskcam_put_VFlip, &L::Geskcam_get_VFlip),
    intCtl(GkCtl::HFlip, &L::Geskcam_put_HFlip, &L::Geskcam_get_HFlip),
    intCtl(GkCtl::Monochrome, &L::Geskcam_put_Chrome, &L::Geskcam_get_Chrome),
    intCtl(GkCtl::BinSkip, &L::Geskcam_put_Mode, &L::Geskcam_get_Mode),
};

const LibCtl *libCtl(GkCtl ctl)
{
    // A linear search is enough for this short table; null tells the caller that the control has
    // to be handled in its own way.
    const auto found = std::find_if(
        std::begin(kLibCtls), std::end(kLibCtls), [ctl](const LibCtl &c) { return c.ctl == ctl; });
    return found == std::end(kLibCtls) ? nullptr : found;
}

} // namespace

GkUCamera::GkUCamera(const GeskcamDevice &device)
    : m_device(device)
{
    // The name is the settings group: it must end inside the record whatever the library wrote.
    m_device.displayname[sizeof(m_device.displayname) - 1] = '\0';
    // The id is handed to Geskcam_Open as a C string, so it is ended inside its array in the same
    // way.
    m_device.id[sizeof(m_device.id) - 1] = '\0';
}

GkUCamera::~GkUCamera()
{
    // Closing is done here because the base destructor can no longer reach this class's override,
    // and the library holds this object's address as callback context while the camera is open.
    closeDevice();
}

void GkUCamera::geskCamCallback(unsigned event, void *context)
{
    // A library thread: the emission is queued to the camera's own thread. A GUI thread held up
    // meets one frame event, not one per frame the library made meanwhile.
    auto *camera = static_cast<GkUCamera *>(context);
    if (event == GESKCAM_EVENT_IMAGE) {
        const unsigned arrivedMs = captureClockMs();
        // onFrameReady runs later and on another thread, so the arrival time is kept here for the
        // frame it will pull.
        camera->m_frameArrivedMs = arrivedMs;
        // While recording, every frame is pulled here, before the library makes the next one
        // over it; the queue does nothing otherwise.
        camera->m_pulled.push(
            [camera](unsigned char *pixels) {
                // The size is asked first: it changes only while the stream is stopped, which
                // waits for this callback, so a frame of another size is never pulled into
                // the queue's room.
                int width = 0;
                int height = 0;
                unsigned pulledW = 0;
                unsigned pulledH = 0;
                // Every condition must hold for the frame to count as filled. The size reported by
                // the pull itself is compared too, and 24 asks for three bytes per pixel, the
                // layout of the RGB888 images made elsewhere.
                return g_lib->Geskcam_get_Size(camera->m_hCam, &width, &height) == GESKCAM_S_OK
                    && width == camera->m_pulled.width() && height == camera->m_pulled.height()
                    && g_lib->Geskcam_PullImage(camera->m_hCam, pixels, 24, &pulledW, &pulledH)
                    == GESKCAM_S_OK
                    && pulledW == unsigned(width) && pulledH == unsigned(height);
            },
            arrivedMs);
    }
    // exchange sets the flag and returns its old value in one step: the first frame finds false
    // and is posted, later ones find true and stop here until onEventCome clears it. Triggered
    // frames skip this merging, because triggerBookkeeping counts a sequence by the events that
    // arrive.
    if (event == GESKCAM_EVENT_IMAGE && !camera->m_bTriggered
        && camera->m_bFrameEventPosted.exchange(true)) {
        return;
    }
    emit camera->eventOccurred(event, 0);
}

void GkUCamera::wbOnePushCallback(const int temperature, const int tint, void *context)
{
    auto *camera = static_cast<GkUCamera *>(context);
    // The camera is the context object of the queued call, so Qt drops the call if the object is
    // destroyed first. If the camera was merely closed, onWBOnePushDone finds no handle and does
    // nothing.
    QMetaObject::invokeMethod(
        camera,
        [camera, temperature, tint] { camera->onWBOnePushDone(temperature, tint); },
        Qt::QueuedConnection);
}

uint32_t GkUCamera::modelFlags() const
{
    // Without a model record no flag is set, so the optional features tested by flag, such as
    // cooling, fan and trigger, stay off.
    return model() ? model()->flag : 0u;
}

// Picks the value for the library's bandwidth option from the pixel count: the larger the frame,
// the lower the value. For example 1920 x 1080 is 2073600 pixels and gives 50, 2592 x 1944 is
// 5038848 and gives 35, and 4000 x 3000 is 12000000, just over the second limit, and gives 25.
int GkUCamera::bandwidthFor(int width, int height)
{
    // Widened before the multiplication, so that the product of two large int sizes cannot
    // overflow.
    const long long n = static_cast<long long>(width) * height;
    if (n > 15199999) {
        return 15;
    }
    if (n > 11999999) {
        return 25;
    }
    if (n >= 4920320) {
        return 35;
    }
    return 50;
}

int GkUCamera::camType() const
{
    return static_cast<int>(CameraKind::Usb);
}

QString GkUCamera::displayName() const
{
    return gkText("ids_video") + QLatin1Char('[') + QString::fromUtf8(m_device.displayname)
        + QLatin1Char(']');
}

bool GkUCamera::isWBSupp() const
{
    // loadParamsCfg clears the support of the monochrome switch for a monochrome sensor, so that
    // flag also tells whether there is colour to balance.
    return m_hCam && m_curParam.MonochromeEnable.supported;
}

// Opening and closing

int GkUCamera::openDevice()
{
    // Any earlier session is ended first. This also clears up after a failed open: the failure
    // returns below leave m_hCam set, and the handle is released by the next closeDevice.
    closeDevice();
    if (!g_lib) {
        return 1;
    }
    m_hCam = g_lib->Geskcam_Open(m_device.id);
    if (!m_hCam) {
        return 1;
    }
    // The stored values go to the camera before its size is asked, because they include the
    // preview resolution, and the header, buffer and bandwidth below are all derived from the
    // resulting size.
    setParams(loadParamsCfg());

    // A failed read or an empty size would leave a buffer that no frame fits.
    int width = 0;
    int height = 0;
    if (g_lib->Geskcam_get_Size(m_hCam, &width, &height) != GESKCAM_S_OK || width <= 0
        || height <= 0) {
        return 1;
    }
    setFrameHeader(width, height);
    const size_t bytes = frameBytes(width, height);
    m_pBuffer = new (std::nothrow) unsigned char[bytes];
    if (!m_pBuffer) {
        return 1;
    }
    // Cleared so that an image made from the buffer before the first pull is black and not
    // leftover memory.
    std::memset(m_pBuffer, 0, bytes);
    g_lib->Geskcam_put_Option(m_hCam, GESKCAM_OPTION_BANDWIDTH, bandwidthFor(width, height));

    const int32_t status = g_lib->Geskcam_StartPullModeWithCallback(m_hCam, geskCamCallback, this);
    if (status == GESKCAM_S_OK) {
        // The object outlives a close, and so does this connection. UniqueConnection keeps a
        // second open from adding another one, which would handle each event twice.
        connect(this, &GkCamera::eventOccurred, this, &GkCamera::onEventCome, Qt::UniqueConnection);
    }
    initResList();
    // The rectangles are placed and mirrored with the frame size and the flips in force, so this
    // has to follow setFrameHeader and loadParamsCfg.
    loadAuxRects(width, height);
    m_clock.start();
    m_bOpened = status == GESKCAM_S_OK;
    // The library's own status is returned, so a refused start gives its error code while the
    // earlier failures give 1. Zero is success in both cases.
    return status;
}

void GkUCamera::closeDevice()
{
    if (!m_hCam) {
        return;
    }
    // The timer goes first, so that no tick can trigger a camera that is being closed.
    stopTriggerTimer();
    endSession();
    // The library is closed before the buffer is freed and the handle cleared. Events already
    // queued to this thread are still delivered afterwards, and onEventCome drops them because the
    // handle is null.
    g_lib->Geskcam_Close(m_hCam);
    delete[] m_pBuffer;
    m_pBuffer = nullptr;
    m_hCam = nullptr;
    m_nFrames = 0;
    m_nPulled = 0;
    m_nTrigMode = 0;
    m_bTriggered = false;
    // A frame event may have been posted and then dropped with the closed camera. Left set, the
    // flag would hold back every preview frame event of the next session.
    m_bFrameEventPosted = false;
    m_eTrigCmd = TRIGGER_STOP;
    m_bOpened = false;
}

// Parameters

pCameraParam GkUCamera::loadParamsCfg()
{
    if (!m_hCam) {
        return nullptr;
    }
    CameraParam set = builtInParams(model());
    const uint32_t flags = modelFlags();

    // Any failed read keeps the built-in entry (0x80004001: the camera has no such setting).
    unsigned index = 0;
    // Builds the set in layers: built-in values, then what the camera reports, then the stored
    // settings. Only the first two layers make up the defaults, and nothing is written to the
    // camera here; setParams does that.
    if (g_lib->Geskcam_get_eSize(m_hCam, &index) == GESKCAM_S_OK) {
        set.PreviewResolution.value = index;
    }
    unsigned expMin = 0, expMax = 0, expDef = 0;
    if (g_lib->Geskcam_get_ExpTimeRange(m_hCam, &expMin, &expMax, &expDef) == GESKCAM_S_OK) {
        setParam(set.ExposureTime, expDef, expMin, expMax, true);
    }
    unsigned short gainMin = 0, gainMax = 0, gainDef = 0;
    if (g_lib->Geskcam_get_ExpoAGainRange(m_hCam, &gainMin, &gainMax, &gainDef) == GESKCAM_S_OK) {
        setParam(set.ExposureAGain, gainDef, gainMin, gainMax, true);
    }
    int value = 0;
    if (g_lib->Geskcam_get_Option(m_hCam, GESKCAM_OPTION_BITDEPTH, &value) == GESKCAM_S_OK) {
        setParam(set.BitDepth, value, 0, g_lib->Geskcam_get_MaxBitDepth(m_hCam), true);
    }
    // A monochrome sensor loses the colour controls and the colour balance. Their values stay in
    // the set, but as unsupported entries.
    if (flags & GESKCAM_FLAG_MONO) {
        set.MonochromeEnable.supported = false;
        set.Hue.supported = false;
        set.Saturation.supported = false;
        set.Brightness.supported = false;
        set.WhiteBalanceTemp.supported = false;
        set.WhiteBalanceTint.supported = false;
    }
    // readControl leaves its output untouched on failure, so it can write straight into the set
    // without losing the built-in value.
    readControl(GkCtl::Monochrome, set.MonochromeEnable.value);
    if (flags & GESKCAM_FLAG_BINSKIP) {
        set.BinSkip.supported = true;
        readControl(GkCtl::BinSkip, set.BinSkip.value);
    }
    if (flags & GESKCAM_FLAG_TEC) {
        if (g_lib->Geskcam_get_Option(m_hCam, GESKCAM_OPTION_TECTARGET, &value) == GESKCAM_S_OK) {
            set.TargetTempture.value = value;
            set.TargetTempture.supported = true;
        }
        // Switching the cooler needs a flag of its own: a camera may have a target temperature
        // while its cooler cannot be turned on and off.
        if ((flags & GESKCAM_FLAG_TEC_ONOFF)
            && g_lib->Geskcam_get_Option(m_hCam, GESKCAM_OPTION_TEC, &value) == GESKCAM_S_OK) {
            set.TecSwitch.value = value;
            set.TecSwitch.supported = true;
        }
    }
    if ((flags & GESKCAM_FLAG_FAN)
        && g_lib->Geskcam_get_Option(m_hCam, GESKCAM_OPTION_FAN, &value) == GESKCAM_S_OK) {
        setParam(set.FanSpeedValue, value, 0, g_lib->Geskcam_get_FanMaxSpeed(m_hCam), true);
    }
    readTriggerParams(set, flags);

    // Copied before the stored settings are laid over the set: the default buttons return to the
    // camera's defaults, not to what was last saved.
    m_dftParam = set;
    loadParams(group(), &set);
    m_curParam = set;

    // Equal counts of preview and still sizes are taken to mean that one index serves both lists.
    // With, say, 3 preview and 2 still sizes, an own still index is not offered and the still
    // follows the preview; a camera that can be triggered follows it as well.
    const bool sameCount = model() && model()->preview == model()->still;
    m_bSameRes = sameCount;
    if (!sameCount || m_curParam.TriggerSwitch.supported) {
        m_curParam.SnapResolution.value = m_curParam.PreviewResolution.value;
    }
    return &m_curParam;
}

void GkUCamera::readTriggerParams(CameraParam &set, uint32_t flags)
{
    int value = 0;
    const unsigned triggerKind = GESKCAM_TRIGGER_KIND(flags);
    if (triggerKind != 0) {
        setParam(set.TriggerSwitch,
                 set.ExposureTime.value,
                 set.ExposureTime.min,
                 set.ExposureTime.max,
                 true);
        // Kind 3 leaves the choice of source to the user. The other kinds have one fixed source:
        // kind 2 is source 1, anything else source 0, and the entry stays unsupported so that
        // onTriggerSourceChanged refuses a change.
        if (triggerKind == 3) {
            set.TriggerSource.supported = true;
        } else {
            set.TriggerSource.value = triggerKind == 2 ? 1 : 0;
        }
        // 0 is video mode; else the option is the trigger source + 1, as trigger mode puts it.
        if (g_lib->Geskcam_get_Option(m_hCam, GESKCAM_OPTION_TRIGGER, &value) == GESKCAM_S_OK
            && value >= 0 && value <= 2) {
            set.TriggerSwitch.value = value != 0 ? 1 : 0;
            if (value != 0) {
                // Undoes the offset of onCaptureModeChanged: an option value of 2 becomes source
                // 1, and 1 becomes source 0.
                set.TriggerSource.value = value - 1;
            }
        }
    }
    // Without this support onEventTrigger cannot hand the library a frame count and paces
    // sequences and loops with its own timer.
    if (!(flags & GESKCAM_FLAG_TRIGGER_NOCOUNT)) {
        set.TriggerNumber.supported = true;
    }
}

void GkUCamera::setParams(CameraParam *set)
{
    // The set may be null, as loadParamsCfg returns null without a camera.
    if (!m_hCam || !set) {
        return;
    }
    const CameraParam &p = *set;
    HGeskcam h = m_hCam;
    if (p.PreviewResolution.supported) {
        g_lib->Geskcam_put_eSize(h, static_cast<unsigned>(p.PreviewResolution.value));
    }
    // The controls the panels reach go as the panels put them.
    writeControls(p,
                  { GkCtl::AutoExposureEnable,
                    GkCtl::AutoExposureTarget,
                    GkCtl::ExposureTime,
                    GkCtl::ExposureAGain,
                    GkCtl::Hue,
                    GkCtl::Saturation,
                    GkCtl::Brightness,
                    GkCtl::Contrast,
                    GkCtl::Gamma,
                    GkCtl::FrameSpeed,
                    GkCtl::HFlip,
                    GkCtl::VFlip,
                    GkCtl::PowerFrequency,
                    GkCtl::BinSkip,
                    GkCtl::Monochrome,
                    GkCtl::BitDepth });
    if (p.TecSwitch.supported) {
        g_lib->Geskcam_put_Option(h, GESKCAM_OPTION_TEC, static_cast<int>(p.TecSwitch.value));
    }
    if (p.TargetTempture.supported) {
        g_lib->Geskcam_put_Option(
            h, GESKCAM_OPTION_TECTARGET, static_cast<int>(p.TargetTempture.value));
    }
    writeControls(p, { GkCtl::FanSpeed });
    // Both values go in one call. Through writeControl they would take two, each reading the other
    // value back from the camera first.
    if (p.WhiteBalanceTemp.supported && p.WhiteBalanceTint.supported) {
        g_lib->Geskcam_put_TempTint(h,
                                    static_cast<int>(p.WhiteBalanceTemp.value),
                                    static_cast<int>(p.WhiteBalanceTint.value));
    }
}

void GkUCamera::saveParamsCfg()
{
    // A camera whose open failed never got its values from a working device.
    if (!m_hCam || !m_bOpened) {
        return;
    }
    // The camera may have changed values by itself, for instance the gain under automatic
    // exposure, so they are fetched before the set is saved. This needs an open camera and
    // therefore has to happen before closeDevice.
    readBackControls();
    saveParams(group());
    // Brings both rectangles up to date from the camera, in picture orientation, before they are
    // stored below.
    reCalAuxRect();

    int width = 0;
    int height = 0;
    // The size itself is not used: a failed or empty answer only keeps the rectangles from being
    // written.
    if (g_lib->Geskcam_get_Size(m_hCam, &width, &height) == GESKCAM_S_OK && width > 0
        && height > 0) {
        storeAuxRect(m_wbRect, "WBRectLeftP", "WBRectTopP", "WBRectRightP", "WBRectBottomP");
        storeAuxRect(m_aeRect, "ExpRectLeftP", "ExpRectTopP", "ExpRectRightP", "ExpRectBottomP");
    }
}

void GkUCamera::storeAuxRect(
    const QRect &rect, const char *left, const char *top, const char *right, const char *bottom)
{
    // A default-made QRect is null, so a region that was never set leaves the stored one alone.
    if (rect.isNull()) {
        return;
    }
    cfgWrite(group(), left, rect.left());
    cfgWrite(group(), top, rect.top());
    // QRect's right and bottom are the last pixels inside, while the stored edges lie one further.
    // A region from 800 with width 320 has right() 1119 and is stored as 1120; loadAuxRects
    // subtracts the 1 again.
    cfgWrite(group(), right, rect.right() + 1);
    cfgWrite(group(), bottom, rect.bottom() + 1);
}

// Region rectangles

void GkUCamera::flipEdges(int &x1, int &y1, int &x2, int &y2, int width, int height) const
{
    // The library's rectangles are in sensor orientation, which is bottom-up until the picture is
    // flipped vertically. The edges are those of the library: right and bottom lie outside, so
    // that w - x mirrors them exactly and the mapping is its own inverse.
    if (m_curParam.HFlip.value) {
        // Both edges are mirrored and change places, so that x1 stays the smaller one. With a
        // width of 640, edges 100 and 420 become 220 and 540, still 320 apart, and a second pass
        // gives 100 and 420 back.
        const int left = width - x2;
        x2 = width - x1;
        x1 = left;
    }
    if (!m_curParam.VFlip.value) {
        // Applied when the vertical flip is off, the opposite of the horizontal case. With a
        // height of 480, edges 50 and 290 become 190 and 430.
        const int top = height - y2;
        y2 = height - y1;
        y1 = top;
    }
}

void GkUCamera::loadAuxRects(int width, int height)
{
    // Without stored values the region sits in the middle: a 1920 x 1080 frame gives 800 and 420
    // as left and top, and 1120 and 660 as the outer edges.
    const int cx = (width - kAuxRectWidth) / 2;
    const int cy = (height - kAuxRectHeight) / 2;
    const auto read
        = [this, cx, cy, width, height](
              const char *left, const char *top, const char *right, const char *bottom) {
              const long long l = cfgRead(group(), left, cx, 0, width);
              const long long t = cfgRead(group(), top, cy, 0, height);
              const long long r = cfgRead(group(), right, cx + kAuxRectWidth, 0, width) - 1;
              const long long b = cfgRead(group(), bottom, cy + kAuxRectHeight, 0, height) - 1;
              return QRect(QPoint(int(l), int(t)), QPoint(int(r), int(b)));
          };
    const QRect wb = read("WBRectLeftP", "WBRectTopP", "WBRectRightP", "WBRectBottomP");
    const QRect ae = read("ExpRectLeftP", "ExpRectTopP", "ExpRectRightP", "ExpRectBottomP");
    // Goes the same way as a rectangle drawn by the user, so the loaded region is both kept in the
    // member and sent to the camera.
    onAuxRectChanged(wb, ART_WHITEBALANCE);
    onAuxRectChanged(ae, ART_AUTOEXPOSURE);
}

void GkUCamera::onAuxRectChanged(const QRect &rect, eAuxRectType type)
{
    // Other rectangle types are turned away here, because everything below treats whatever is not
    // white balance as exposure.
    if (!m_hCam || (type != ART_WHITEBALANCE && type != ART_AUTOEXPOSURE)) {
        return;
    }
    (type == ART_WHITEBALANCE ? m_wbRect : m_aeRect) = rect;
    // The library's right and bottom edges lie outside the rectangle.
    int x1 = rect.left();
    int y1 = rect.top();
    int x2 = rect.right() + 1;
    int y2 = rect.bottom() + 1;
    // Only the copies are mirrored. The member keeps the rectangle in picture orientation, which
    // is also what getRects hands out.
    flipEdges(x1, y1, x2, y2, frameWidth(), frameHeight());
    const GeskcamRect edges = { x1, y1, x2, y2 };
    if (type == ART_WHITEBALANCE) {
        g_lib->Geskcam_put_AWBAuxRect(m_hCam, &edges);
    } else {
        g_lib->Geskcam_put_AEAuxRect(m_hCam, &edges);
    }
}

// The reverse of onAuxRectChanged: takes the rectangles from the camera and mirrors them into
// picture orientation. It is run after anything that may move them relative to the picture, such
// as a flip or a new resolution. A rectangle that cannot be read keeps its last value, and the
// signal is sent in either case.
void GkUCamera::reCalAuxRect()
{
    if (!m_hCam) {
        return;
    }
    int width = 0;
    int height = 0;
    if (g_lib->Geskcam_get_Size(m_hCam, &width, &height) != GESKCAM_S_OK) {
        // The frame header holds the size last set up, which is the best substitute when the
        // camera does not answer.
        width = frameWidth();
        height = frameHeight();
    }
    const auto read = [this, width, height](GeskcamRect r, QRect &into) {
        int x1 = r.left;
        int y1 = r.top;
        int x2 = r.right;
        int y2 = r.bottom;
        flipEdges(x1, y1, x2, y2, width, height);
        into = QRect(QPoint(x1, y1), QPoint(x2 - 1, y2 - 1));
    };
    GeskcamRect r = { 0, 0, 0, 0 };
    if (g_lib->Geskcam_get_AEAuxRect(m_hCam, &r) == GESKCAM_S_OK) {
        read(r, m_aeRect);
    }
    if (g_lib->Geskcam_get_AWBAuxRect(m_hCam, &r) == GESKCAM_S_OK) {
        read(r, m_wbRect);
    }
    emit auxRectChanged();
}

void GkUCamera::getRects(QRect &exposureRect, QRect &wbRect)
{
    exposureRect = m_aeRect;
    wbRect = m_wbRect;
}

// Frames and stills

void GkUCamera::onEventCome(unsigned int flag, unsigned int)
{
    // Catches events that were queued before the camera was closed.
    if (!m_hCam) {
        return;
    }
    switch (flag) {
    case GESKCAM_EVENT_EXPOSURE:
        // With manual exposure the panels already hold the values, so nothing is echoed back to
        // them.
        if (m_curParam.AutoExposureEnable.value) {
            unsigned short gain = 0;
            if (g_lib->Geskcam_get_ExpoAGain(m_hCam, &gain) == GESKCAM_S_OK) {
                emit sendEvent(EV_GAIN, gain);
            }
            unsigned timeUs = 0;
            if (g_lib->Geskcam_get_ExpoTime(m_hCam, &timeUs) == GESKCAM_S_OK) {
                // The time is stored here because readControl does not deliver it; the gain is in
                // the table of controls that can be read back.
                m_curParam.ExposureTime.value = timeUs;
                emit sendEvent(EV_EXPOSURE_TIME, static_cast<int>(timeUs));
            }
        }
        break;
    case GESKCAM_EVENT_TEMPTINT: {
        // These repeat the built-in defaults and are what the panels are sent if the read fails.
        int temperature = 6503;
        int tint = 1000;
        g_lib->Geskcam_get_TempTint(m_hCam, &temperature, &tint);
        emit sendEvent(EV_TINT, tint);
        emit sendEvent(EV_COLOR_TEMPERATURE, temperature);
        break;
    }
    case GESKCAM_EVENT_IMAGE:
        // Before the pull: a frame made from here on is announced again.
        m_bFrameEventPosted = false;
        onFrameReady();
        break;
    case GESKCAM_EVENT_STILLIMAGE:
        onStillReady();
        break;
    case GESKCAM_EVENT_ERROR:
        onEventUsbError();
        break;
    default:
        break;
    }
}

void GkUCamera::onFrameReady()
{
    if (!m_pBuffer) {
        return;
    }
    // While the recording queue runs, the callback has already pulled the frames into it. They are
    // taken from there, and the library is not asked for another.
    if (m_pulled.running()) {
        takePulledFrames(false);
        return;
    }
    // Read before the pull: a frame the library makes in between is newer than the stamp, never
    // older, so stamps keep the frames' order.
    const unsigned capturedMs = m_frameArrivedMs;
    unsigned width = 0;
    unsigned height = 0;
    if (g_lib->Geskcam_PullImage(m_hCam, m_pBuffer, 24, &width, &height) != GESKCAM_S_OK) {
        return;
    }
    const int w = frameWidth();
    const int h = frameHeight();
    // A frame of another size than the buffer was made for is not this buffer's frame.
    if (width != static_cast<unsigned>(w) || height != static_cast<unsigned>(h)) {
        return;
    }
    takePulledFrame(m_pBuffer, capturedMs, true);
}

void GkUCamera::takePulledFrame(unsigned char *pixels, unsigned capturedMs, bool wholeRoad)
{
    // Counting comes first because it also applies the dark-frame step to these pixels, which
    // deliverFrame then passes on.
    countFrame(pixels);
    deliverFrame(pixels,
                 frameWidth(),
                 frameHeight(),
                 capturedMs,
                 wholeRoad ? GkFrameRoad::Whole : GkFrameRoad::RecordOnly);
    // A frame that goes only to the recording must not count towards a trigger run, and neither
    // does one that comes while isProcessing() holds.
    if (wholeRoad && !isProcessing()) {
        triggerBookkeeping();
    }
}

void GkUCamera::countFrame(unsigned char *pixels)
{
    unsigned frames = 0;
    unsigned ms = 0;
    unsigned total = 0;
    // The momentary rate is the library's: 45 frames in 1500 ms give 30 per second. The average
    // below is that of the frames really pulled since the clock started, so it falls behind when
    // frames are skipped. Both avoid a division by zero by giving 0.
    if (g_lib->Geskcam_get_FrameRate(m_hCam, &frames, &ms, &total) == GESKCAM_S_OK) {
        m_nFrames = total;
        m_fFps = ms ? static_cast<float>(frames * 1000.0 / ms) : 0.0f;
    }
    ++m_nPulled;
    const qint64 elapsedMs = m_clock.isValid() ? m_clock.elapsed() : 0;
    m_fAvgFps = elapsedMs > 0 ? static_cast<float>(m_nPulled * 1000.0 / elapsedMs) : 0.0f;

    // dfcRender sees each counted frame and decides by its result whether dfc is run on the same
    // pixels.
    if (m_pDfc && m_pDfc->dfcRender(pixels)) {
        m_pDfc->dfc(pixels);
    }
}

void GkUCamera::onStillReady()
{
    unsigned width = 0;
    unsigned height = 0;
    // Called without a buffer, the pull only reports the size of the waiting still. It may differ
    // from the preview, so m_pBuffer is not used. Sizes beyond int are refused because the casts
    // below would turn them negative.
    if (g_lib->Geskcam_PullStillImage(m_hCam, nullptr, 24, &width, &height) != GESKCAM_S_OK
        || width == 0 || height == 0
        || width > static_cast<unsigned>(std::numeric_limits<int>::max())
        || height > static_cast<unsigned>(std::numeric_limits<int>::max())) {
        return;
    }
    const int w = static_cast<int>(width);
    const int h = static_cast<int>(height);
    unsigned char *still = new (std::nothrow) unsigned char[frameBytes(w, h)];
    if (!still) {
        return;
    }
    // The size is asked again with the pixels: a still that changed in between is not the one
    // the buffer was made for.
    unsigned filledW = 0;
    unsigned filledH = 0;
    // The still is pulled even when snapshots are taken from the preview, but then its pixels go
    // nowhere.
    if (g_lib->Geskcam_PullStillImage(m_hCam, still, 24, &filledW, &filledH) == GESKCAM_S_OK
        && filledW == width && filledH == height && !snapshotFromPreview()) {
        doQuickSave(still, w, h);
        doImageSnap(still, w, h);
    }
    delete[] still;
}

QImage GkUCamera::bufferImage() const
{
    if (!m_pBuffer) {
        return QImage();
    }
    return createImage(m_pBuffer, frameWidth(), frameHeight(), QImage::Format_RGB888);
}

// Serves both snapshot and quick save; pending is the request flag of the caller and now is its
// direct way out. In trigger mode no further frame may come, so the last one is used at once.
// Otherwise the flag waits for a still from the library, or for the preview when
// snapshotFromPreview() holds.
void GkUCamera::requestStill(bool &pending, const std::function<void(QImage)> &now)
{
    if (m_nTrigMode) {
        if (m_pBuffer) {
            now(bufferImage());
        }
        return;
    }
    // Set before the library is asked, so that the request is already on record when the still is
    // announced. A refused snap takes it back, or a later picture would answer a request already
    // reported as failed.
    pending = true;
    if (!snapshotFromPreview()) {
        const auto index = static_cast<unsigned>(m_curParam.SnapResolution.value);
        if (g_lib->Geskcam_Snap(m_hCam, index) != GESKCAM_S_OK) {
            emit sendEvent(EV_ERROR, ERR_SNAPSHOT);
            pending = false;
        }
    }
}

void GkUCamera::onCaptureImageClicked(bool)
{
    if (m_hCam) {
        requestStill(m_bCapture, [this](QImage image) { emit imageCaptured(image); });
    }
}

void GkUCamera::enableQuickSave(bool enable)
{
    if (!m_hCam) {
        return;
    }
    if (!enable) {
        m_bQuickSave = false;
        return;
    }
    requestStill(m_bQuickSave, [this](QImage image) { quickSaveFrame(image); });
}

// Resolutions

void GkUCamera::initResList()
{
    m_resList.clear();
    if (!model()) {
        return;
    }
    // The count is limited to the length of the model's resolution array, whatever the record
    // claims.
    const unsigned count = std::min<unsigned>(model()->preview, GESKCAM_MAXRES);
    for (unsigned i = 0; i < count; ++i) {
        m_resList.append(QSize(static_cast<int>(model()->res[i].width),
                               static_cast<int>(model()->res[i].height)));
    }
}

double GkUCamera::getResolutionRatio(unsigned int index)
{
    if (!m_hCam) {
        return 1.0;
    }
    int first = 0;
    int second = 0;
    if (g_lib->Geskcam_get_ResolutionRatio(m_hCam, index, &first, &second) != GESKCAM_S_OK
        || first == 0) {
        return 1.0;
    }
    // The factor is the second number over the first, so 2 and 1 give 0.5. A closed camera, a
    // failed call or a zero divisor gives 1.0, which leaves sizes unscaled.
    return static_cast<double>(second) / first;
}

// Changes the size by a full stop, resize and restart, since header, buffer, bandwidth and dark
// frame all belong to one size. The steps keep that order: the buffer is replaced only while the
// stream is stopped, and the stream starts only once the new buffer exists.
void GkUCamera::onCurPreviewResIndexChanged(int index)
{
    if (index < 0 || !m_hCam || index == m_curParam.PreviewResolution.value) {
        return;
    }
    m_curParam.PreviewResolution.value = index;
    if (!m_bSameRes || m_curParam.TriggerSwitch.supported) {
        m_curParam.SnapResolution.value = index;
    }
    // Every failure ends in this one event and an early return, without reaching the success event
    // at the end.
    const auto fail = [this] { emit sendEvent(EV_ERROR, ERR_RESOLUTION); };
    if (g_lib->Geskcam_Stop(m_hCam) != GESKCAM_S_OK) {
        fail();
        return;
    }
    m_nFrames = 0;
    m_nPulled = 0;
    if (g_lib->Geskcam_put_eSize(m_hCam, static_cast<unsigned>(index)) != GESKCAM_S_OK) {
        fail();
        return;
    }
    int width = 0;
    int height = 0;
    if (g_lib->Geskcam_get_Size(m_hCam, &width, &height) != GESKCAM_S_OK || width <= 0
        || height <= 0) {
        fail();
        return;
    }
    setFrameHeader(width, height);
    g_lib->Geskcam_put_Option(m_hCam, GESKCAM_OPTION_BANDWIDTH, bandwidthFor(width, height));
    delete[] m_pBuffer;
    m_pBuffer = nullptr;
    if (m_pDfc) {
        // The dark frame was taken at the old size.
        emit sendEvent(EV_DFC_DISCARDED, 0);
        delete m_pDfc;
        m_pDfc = nullptr;
    }
    const size_t bytes = frameBytes(width, height);
    m_pBuffer = new (std::nothrow) unsigned char[bytes];
    if (!m_pBuffer) {
        fail();
        return;
    }
    std::memset(m_pBuffer, 0, bytes);
    if (g_lib->Geskcam_StartPullModeWithCallback(m_hCam, geskCamCallback, this) != GESKCAM_S_OK) {
        fail();
        return;
    }
    // Regions are read back after the restart, when the new size is in force; the success event
    // follows, so its receivers find them up to date.
    reCalAuxRect();
    emit sendEvent(EV_RESOLUTION_CHANGED, 0);
    if (m_nTrigMode) {
        // No frame comes until the next trigger: the view shows the cleared buffer meanwhile.
        emit waitingPicture(bufferImage());
    }
    m_clock.restart();
}

void GkUCamera::onCurSnapResIndexChanged(int index)
{
    // An own still index makes sense only where both lists have the same length; otherwise the
    // still index is tied to the preview in onCurPreviewResIndexChanged.
    if (!m_hCam || index < 0 || !model() || model()->preview != model()->still) {
        return;
    }
    m_curParam.SnapResolution.value = index;
}

// The panel controls

bool GkUCamera::hasDevice() const
{
    return m_hCam != nullptr;
}

// The result tells whether this camera has such a control, not whether the library accepted the
// value: the status of the calls is not looked at. The handle must be open, as it is not tested
// here.
bool GkUCamera::writeControl(GkCtl ctl, long long value)
{
    const int v = static_cast<int>(value);
    if (const LibCtl *c = libCtl(ctl)) {
        if (c->putInt) {
            (g_lib->*c->putInt)(m_hCam, v);
        } else {
            (g_lib->*c->putUShort)(m_hCam, static_cast<unsigned short>(v));
        }
        return true;
    }
    switch (ctl) {
    case GkCtl::ExposureTime:
        g_lib->Geskcam_put_ExpoTime(m_hCam, static_cast<unsigned>(v));
        return true;
    case GkCtl::WhiteBalanceTemp:
    case GkCtl::WhiteBalanceTint: {
        // One call takes both: the other keeps what the camera holds.
        int temperature = static_cast<int>(m_curParam.WhiteBalanceTemp.value);
        int tint = static_cast<int>(m_curParam.WhiteBalanceTint.value);
        // If the read fails, both variables keep the set's values from above. If the camera holds
        // 5000 and 900 and the tint is moved to 1100, then 5000 and 1100 are written.
        g_lib->Geskcam_get_TempTint(m_hCam, &temperature, &tint);
        (ctl == GkCtl::WhiteBalanceTemp ? temperature : tint) = v;
        g_lib->Geskcam_put_TempTint(m_hCam, temperature, tint);
        return true;
    }
    case GkCtl::BitDepth:
        g_lib->Geskcam_put_Option(m_hCam, GESKCAM_OPTION_BITDEPTH, v);
        return true;
    case GkCtl::TargetTemperature:
        g_lib->Geskcam_put_Temperature(m_hCam, static_cast<short>(v));
        return true;
    case GkCtl::FanSpeed:
        g_lib->Geskcam_put_Option(m_hCam, GESKCAM_OPTION_FAN, v);
        return true;
    default:
        // The sensor has no separate red, green and blue gains, no sharpness or noise control.
        return false;
    }
}

// The exposure time is not read back: a trigger run writes its own, and the panels' value is
// the one to keep. The options are read at open with their ranges.
bool GkUCamera::readControl(GkCtl ctl, long long &value)
{
    int i = 0;
    unsigned short us = 0;
    if (const LibCtl *c = libCtl(ctl)) {
        const bool ok = c->getInt ? (g_lib->*c->getInt)(m_hCam, &i) == GESKCAM_S_OK
                                  : (g_lib->*c->getUShort)(m_hCam, &us) == GESKCAM_S_OK;
        if (ok) {
            value = c->getInt ? i : us;
        }
        return ok;
    }
    // The tint arrives in i, which is free again because the table did not know the control.
    int temperature = 0;
    if ((ctl != GkCtl::WhiteBalanceTemp && ctl != GkCtl::WhiteBalanceTint)
        || g_lib->Geskcam_get_TempTint(m_hCam, &temperature, &i) != GESKCAM_S_OK) {
        return false;
    }
    value = ctl == GkCtl::WhiteBalanceTemp ? temperature : i;
    return true;
}

// Exposure

void GkUCamera::onAutoExpStateChanged(int state)
{
    if (!m_hCam) {
        return;
    }
    GkCamera::onAutoExpStateChanged(state);
    emit autoExposureRectHidden(state != Qt::Checked);
}

void GkUCamera::onPanelHideStatusChanged(int panel)
{
    if (m_hCam && (panel == 1 || panel == 2)) {
        reCalAuxRect();
    }
}

// White balance

void GkUCamera::onWBClicked(bool)
{
    if (m_hCam) {
        // Returns at once; the result comes later through wbOnePushCallback and ends in
        // onWBOnePushDone.
        g_lib->Geskcam_AwbOnePush(m_hCam, wbOnePushCallback, this);
    }
}

void GkUCamera::onWBOnePushDone(int temperature, int tint)
{
    if (!m_hCam) {
        return;
    }
    m_curParam.WhiteBalanceTemp.value = temperature;
    m_curParam.WhiteBalanceTint.value = tint;
    emit sendEvent(EV_TINT, tint);
    emit sendEvent(EV_COLOR_TEMPERATURE, temperature);
}

void GkUCamera::onWBDftClicked(bool)
{
    if (!m_hCam) {
        return;
    }
    const int temperature = static_cast<int>(m_dftParam.WhiteBalanceTemp.value);
    const int tint = static_cast<int>(m_dftParam.WhiteBalanceTint.value);
    // Writes both values in one call and takes them from the default set, so stored settings play
    // no part.
    g_lib->Geskcam_put_TempTint(m_hCam, temperature, tint);
    emit sendEvent(EV_TINT, tint);
    emit sendEvent(EV_COLOR_TEMPERATURE, temperature);
    emit sendEvent(EV_REPAINT_PANEL, REPAINT_WB);
}

// Light source, frame speed, chroma, sampling, bit depth, flips

void GkUCamera::onColorModeClicked(int, bool checked)
{
    // checked: colour was chosen.
    const int mono = checked ? 0 : 1;
    if (applyControl(GkCtl::Monochrome, mono)) {
        emit sendEvent(EV_MONOCHROME, mono);
    }
}

// The rectangles are recomputed from the flips in force.
void GkUCamera::onVFlipClicked(bool checked)
{
    // The base handler comes first, because flipEdges reads the flips from the current set. The
    // region on the sensor stays where it is; only its place in the picture changes.
    GkCamera::onVFlipClicked(checked);
    if (m_hCam) {
        reCalAuxRect();
    }
}

void GkUCamera::onHFlipClicked(bool checked)
{
    GkCamera::onHFlipClicked(checked);
    if (m_hCam) {
        reCalAuxRect();
    }
}

// Histogram and levels

void GkUCamera::onLevelChanged(ushort *low, ushort *high)
{
    if (m_hCam && low && high) {
        g_lib->Geskcam_put_LevelRange(m_hCam, low, high);
    }
}

void GkUCamera::onCurHistChanneltIndexChanged(int index)
{
    if (!m_hCam || index < 0) {
        return;
    }
    int chrome = 0;
    // A colour sensor counts as monochrome while its picture is switched to grey. If the switch
    // cannot be read, the camera is treated as colour and the chosen index goes through.
    const bool mono = (modelFlags() & GESKCAM_FLAG_MONO)
        || (g_lib->Geskcam_get_Chrome(m_hCam, &chrome) == GESKCAM_S_OK && chrome != 0);
    // A monochrome picture has the grey channel only.
    emit sendEvent(EV_HISTOGRAM_CHANNEL, mono ? 4 : index);
}

void GkUCamera::onHistDftClicked(bool)
{
    if (!m_hCam) {
        return;
    }
    // The full range 0 to 255 in every entry leaves no level cut off at either end.
    std::fill(std::begin(m_levelLow), std::end(m_levelLow), ushort(0));
    std::fill(std::begin(m_levelHigh), std::end(m_levelHigh), ushort(255));
    emit histLevelChanged(m_levelLow, m_levelHigh);
    g_lib->Geskcam_put_LevelRange(m_hCam, m_levelLow, m_levelHigh);
}

void GkUCamera::onHistAutoClicked(bool)
{
    if (!m_hCam) {
        return;
    }
    g_lib->Geskcam_LevelRangeAuto(m_hCam);
    // The library works the levels out by itself, so they are read back before the panels are
    // told.
    g_lib->Geskcam_get_LevelRange(m_hCam, m_levelLow, m_levelHigh);
    emit histLevelChanged(m_levelLow, m_levelHigh);
}

void GkUCamera::installHistCb(GkHistogramCallback callback, void *context)
{
    if (!m_hCam) {
        return;
    }
    // A null callback switches the histogram off and is passed on as null.
    g_lib->Geskcam_put_Option(m_hCam, GESKCAM_OPTION_HISTOGRAM, callback ? 1 : 0);
    g_lib->Geskcam_GetHistogram(m_hCam, callback, context);
}

// Cooling and fan

void GkUCamera::onTecStatusChanged(bool on, int temperature)
{
    if (!m_hCam || !m_curParam.TargetTempture.supported) {
        return;
    }
    if (on) {
        // Temperatures are kept in tenths of a degree, so the built-in range of -300 to 300 runs
        // from -30.0 to 30.0.
        const short tenths = toTenths(temperature);
        g_lib->Geskcam_put_Option(m_hCam, GESKCAM_OPTION_TEC, 1);
        g_lib->Geskcam_put_Temperature(m_hCam, tenths);
        m_curParam.TecSwitch.value = 1;
        m_curParam.TargetTempture.value = tenths;
    } else {
        // The target stays in the set, so it is still known when cooling is turned on again.
        g_lib->Geskcam_put_Option(m_hCam, GESKCAM_OPTION_TEC, 0);
        m_curParam.TecSwitch.value = 0;
    }
}

float GkUCamera::getTemp() const
{
    if (!m_hCam || !m_curParam.TargetTempture.supported) {
        // Marks that there is no reading, far outside any real sensor temperature. A real answer
        // of -105 tenths gives -10.5.
        return -999.0f;
    }
    short tenths = 0;
    if (g_lib->Geskcam_get_Temperature(m_hCam, &tenths) != GESKCAM_S_OK) {
        return -999.0f;
    }
    return static_cast<float>(tenths / 10.0);
}

// Recording

void GkUCamera::onRecordVideoClicked(bool)
{
    if (!m_hCam) {
        return;
    }
    int width = 0;
    int height = 0;
    if (g_lib->Geskcam_get_Size(m_hCam, &width, &height) == GESKCAM_S_OK && width > 0
        && height > 0) {
        doRecVideo(width, height);
    }
    // Sent even when the size could not be read and no recording call was made, so the panel is
    // redrawn from the actual state after each click.
    emit sendEvent(EV_REPAINT_PANEL, REPAINT_CAPTURE);
}

// Triggering

void GkUCamera::onCaptureModeChanged(bool bVideoMode)
{
    if (!m_hCam || !m_curParam.TriggerSwitch.supported) {
        return;
    }
    if (bVideoMode) {
        // A software run left behind would trigger a camera that no longer takes triggers.
        stopTriggerTimer();
        // A trigger run writes its own exposure time, and trigger mode turns automatic exposure
        // off. Both are put back from the current set, which the switch to trigger mode did not
        // change.
        g_lib->Geskcam_put_ExpoTime(m_hCam, static_cast<unsigned>(m_curParam.ExposureTime.value));
        g_lib->Geskcam_put_AutoExpoEnable(m_hCam,
                                          static_cast<int>(m_curParam.AutoExposureEnable.value));
        g_lib->Geskcam_put_Option(m_hCam, GESKCAM_OPTION_TRIGGER, 0);
        m_nTrigMode = 0;
        m_bTriggered = false;
    } else {
        g_lib->Geskcam_put_AutoExpoEnable(m_hCam, 0);
        // The option counts sources from 1 because 0 means video: source 0 becomes 1 and source 1
        // becomes 2.
        g_lib->Geskcam_put_Option(
            m_hCam, GESKCAM_OPTION_TRIGGER, static_cast<int>(m_curParam.TriggerSource.value) + 1);
        // Two marks for one mode: the callback tests m_bTriggered on the library's thread so that
        // it passes on every frame event, while the code on this thread asks m_nTrigMode.
        m_bTriggered = true;
        m_nTrigMode = 1;
    }
}

void GkUCamera::onEventTrigger(eTriggerType cmd)
{
    if (!m_hCam || !m_curParam.TriggerSwitch.supported || m_curParam.TriggerSwitch.value == 0) {
        return;
    }
    m_eTrigCmd = cmd;
    // A new command replaces the run before it, so its timer must not go on triggering alongside.
    stopTriggerTimer();
    const auto exposureUs = static_cast<unsigned>(m_curParam.TriggerSwitch.value);
    const bool counted = m_curParam.TriggerNumber.supported;
    int32_t status = GESKCAM_S_OK;
    switch (cmd) {
    case TRIGGER_STOP:
        g_lib->Geskcam_Trigger(m_hCam, 0);
        return;
    case TRIGGER_SINGLE:
        g_lib->Geskcam_put_ExpoTime(m_hCam, exposureUs);
        status = g_lib->Geskcam_Trigger(m_hCam, 1);
        break;
    case TRIGGER_SEQUENCE:
        g_lib->Geskcam_put_ExpoTime(m_hCam, exposureUs);
        // Counted by triggerBookkeeping as the frames arrive, whether the library or the timer
        // paces them.
        m_nTrigCount = 0;
        if (counted) {
            status = g_lib->Geskcam_Trigger(
                m_hCam, static_cast<unsigned short>(m_curParam.TriggerNumber.value));
        }
        break;
    case TRIGGER_LOOP:
        g_lib->Geskcam_put_ExpoTime(m_hCam, exposureUs);
        if (counted) {
            status = g_lib->Geskcam_Trigger(m_hCam, GESKCAM_TRIGGER_ENDLESS);
        }
        break;
    default:
        return;
    }
    if ((cmd == TRIGGER_SEQUENCE || cmd == TRIGGER_LOOP) && !counted) {
        // One frame a tick: the exposure and a generous read-out.
        const long long intervalMs = m_curParam.TriggerSwitch.value / 1000 + kTriggerTimerSlackMs;
        m_nTimerId = startTimer(
            static_cast<int>(std::min<long long>(intervalMs, std::numeric_limits<int>::max())),
            Qt::CoarseTimer);
        // The first frame is triggered at once, as the timer fires only after a whole interval.
        status = g_lib->Geskcam_Trigger(m_hCam, 1);
    }
    if (status != GESKCAM_S_OK) {
        triggerRefused();
    }
}

void GkUCamera::timerEvent(QTimerEvent *event)
{
    // Other timers of the object belong to the base class. Zero is the mark for no running timer
    // and must never match.
    if (event->timerId() != m_nTimerId || m_nTimerId == 0) {
        GkCamera::timerEvent(event);
        return;
    }
    if (!m_hCam || (m_eTrigCmd != TRIGGER_SEQUENCE && m_eTrigCmd != TRIGGER_LOOP)) {
        return;
    }
    if (g_lib->Geskcam_Trigger(m_hCam, 1) != GESKCAM_S_OK) {
        triggerRefused();
    }
}

void GkUCamera::triggerRefused()
{
    stopTriggerTimer();
    // A refused run reports the same event as a finished one, so whoever waits for the end of the
    // run is released.
    emit sendEvent(EV_TRIGGER_DONE, 0);
}

void GkUCamera::stopTriggerTimer()
{
    // The id is cleared with the timer, so calling this again, or without a timer, does nothing.
    if (m_nTimerId != 0) {
        killTimer(m_nTimerId);
        m_nTimerId = 0;
    }
}

// Runs for each frame that took the whole road. A loop never reports its end here, a sequence does
// so at its last frame, and under any other command each frame is a finished run of its own.
void GkUCamera::triggerBookkeeping()
{
    if (!m_nTrigMode) {
        return;
    }
    if (m_eTrigCmd == TRIGGER_LOOP) {
        return;
    }
    if (m_eTrigCmd == TRIGGER_SEQUENCE) {
        ++m_nTrigCount;
        emit multiTriggerd(bufferImage());
        // Reached or passed: the count may have been lowered while the run went on.
        if (m_nTrigCount >= m_curParam.TriggerNumber.value) {
            stopTriggerTimer();
            emit sendEvent(EV_TRIGGER_DONE, 0);
        }
        return;
    }
    emit sendEvent(EV_TRIGGER_DONE, 0);
}

void GkUCamera::onTriggerTimeChanged(unsigned long long us)
{
    if (m_hCam && m_curParam.TriggerSwitch.supported) {
        // Capped before the cast: a larger unsigned value would turn negative in the signed field.
        m_curParam.TriggerSwitch.value = static_cast<long long>(
            std::min<unsigned long long>(us, std::numeric_limits<long long>::max()));
    }
}

void GkUCamera::onTriggerSourceChanged(int source)
{
    if (!m_hCam || !m_curParam.TriggerSource.supported) {
        return;
    }
    // A timer run belongs to the source it was started with and ends when the source changes.
    stopTriggerTimer();
    m_curParam.TriggerSource.value = source;
    // In video mode the source waits for the switch to trigger mode, which selects it.
    if (m_nTrigMode) {
        g_lib->Geskcam_put_Option(m_hCam, GESKCAM_OPTION_TRIGGER, source + 1);
    }
}

void GkUCamera::onTriggerNumberChanged(int number)
{
    if (!m_hCam) {
        return;
    }
    stParam &p = m_curParam.TriggerNumber;
    // With the built-in limits 0 becomes 1 and 70000 becomes 65534, so the number fits the
    // unsigned short that onEventTrigger passes to the library.
    p.value = std::clamp<long long>(number, p.min, p.max);
}
