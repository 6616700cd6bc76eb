// The table of plain function pointers into the two camera libraries, filled once at start-up.
// Every call into either library goes through g_lib.
#pragma once

#include <QString>

#include "geskcam.h"
#include "gesknam.h"

// Only pointers to it are held here, so the declaration is enough; code that uses the objects must
// include the full class.
class QLibrary;

// Each function pointer carries the name and type of the library function it stands for, so
// g_lib->Gesknam_Open(...) reads like a direct call. GkNCamera does not test single entries for
// null before calling them, so the table is fit for use only after initLoader has returned true.
class GKLibLoader
{
public:
    // Construction loads nothing: both library pointers and the whole table start null.
    GKLibLoader() = default;
    // The libraries stay loaded: their threads may still be ending when the loader goes.
    ~GKLibLoader();
    // A copy would share the two QLibrary pointers and be a second table beside the one g_lib
    // points to.
    GKLibLoader(const GKLibLoader &) = delete;
    GKLibLoader &operator=(const GKLibLoader &) = delete;

    // Loads both libraries from the application's folder and fills the table; true only when both
    // loaded and export every entry the application calls.
    bool initLoader();
    // The same from another folder (tests).
    bool initLoader(const QString &folder);
    // The files initLoader loads from that folder: the USB library's, then the network library's.
    static QString usbLibraryFile(const QString &folder);
    static QString netLibraryFile(const QString &folder);

    // The entries below stay valid only while their library is loaded. Destroying a QLibrary
    // object does not unload its file; only an explicit unload does.
    QLibrary *m_pGeskcamLib = nullptr;
    QLibrary *m_pGesknamLib = nullptr;

    // decltype takes the type from the library's header without evaluating the operand, so a
    // signature changed there changes here too, and no link-time reference to the function arises.
    // The leading :: picks the global function, not the member of the same name.
    decltype(&::Gesknam_Enum) Gesknam_Enum = nullptr;
    decltype(&::Gesknam_Init) Gesknam_Init = nullptr;
    decltype(&::Gesknam_Fini) Gesknam_Fini = nullptr;
    // GkNCamera::closeDevice first clears g_open under g_openMutex, so that no recording pull is
    // using the handle, and frees the frame buffer only after this call.
    decltype(&::Gesknam_Close) Gesknam_Close = nullptr;
    decltype(&::Gesknam_CloseVideo) Gesknam_CloseVideo = nullptr;
    decltype(&::Gesknam_CloseVideoReport) Gesknam_CloseVideoReport = nullptr;
    decltype(&::Gesknam_OpenVideo) Gesknam_OpenVideo = nullptr;
    decltype(&::Gesknam_WriteVideo) Gesknam_WriteVideo = nullptr;
    decltype(&::Gesknam_WaitVideo) Gesknam_WaitVideo = nullptr;
    // GkNCamera passes the address of its own device record; a null handle makes openDevice return
    // 1.
    decltype(&::Gesknam_Open) Gesknam_Open = nullptr;
    // Called once the frame buffer exists. On a status other than GESKNAM_S_OK the handle stays
    // open until closeDevice.
    decltype(&::Gesknam_StartPullModeWithCallback) Gesknam_StartPullModeWithCallback = nullptr;
    decltype(&::Gesknam_Stop) Gesknam_Stop = nullptr;
    decltype(&::Gesknam_get_Para) Gesknam_get_Para = nullptr;
    // GkNCamera::put narrows its long long value to int for this call and ignores the status.
    decltype(&::Gesknam_put_Para) Gesknam_put_Para = nullptr;
    decltype(&::Gesknam_get_Device) Gesknam_get_Device = nullptr;
    // Read before streaming to size the frame buffer, and again before each recording pull,
    // because the pull writes straight into a buffer made for one size.
    decltype(&::Gesknam_get_Size) Gesknam_get_Size = nullptr;
    // GkNCamera asks for 24 bits a pixel and swaps blue and red afterwards. It calls this on the
    // GUI thread, or on the library's thread while recording.
    decltype(&::Gesknam_PullImage) Gesknam_PullImage = nullptr;
    decltype(&::Gesknam_PriFlag) Gesknam_PriFlag = nullptr;

    // From here on come the USB library's entries; GkNCamera calls none of them.
    decltype(&::Geskcam_Open) Geskcam_Open = nullptr;
    decltype(&::Geskcam_Close) Geskcam_Close = nullptr;
    decltype(&::Geskcam_Enum) Geskcam_Enum = nullptr;
    decltype(&::Geskcam_StartPullModeWithCallback) Geskcam_StartPullModeWithCallback = nullptr;
    decltype(&::Geskcam_PullImage) Geskcam_PullImage = nullptr;
    decltype(&::Geskcam_PullStillImage) Geskcam_PullStillImage = nullptr;
    decltype(&::Geskcam_Stop) Geskcam_Stop = nullptr;
    decltype(&::Geskcam_Snap) Geskcam_Snap = nullptr;
    decltype(&::Geskcam_put_Size) Geskcam_put_Size = nullptr;
    decltype(&::Geskcam_get_Size) Geskcam_get_Size = nullptr;
    decltype(&::Geskcam_put_eSize) Geskcam_put_eSize = nullptr;
    decltype(&::Geskcam_get_eSize) Geskcam_get_eSize = nullptr;
    decltype(&::Geskcam_get_ResolutionRatio) Geskcam_get_ResolutionRatio = nullptr;
    decltype(&::Geskcam_get_AutoExpoEnable) Geskcam_get_AutoExpoEnable = nullptr;
    decltype(&::Geskcam_put_AutoExpoEnable) Geskcam_put_AutoExpoEnable = nullptr;
    decltype(&::Geskcam_get_AutoExpoTarget) Geskcam_get_AutoExpoTarget = nullptr;
    decltype(&::Geskcam_put_AutoExpoTarget) Geskcam_put_AutoExpoTarget = nullptr;
    decltype(&::Geskcam_get_ExpoTime) Geskcam_get_ExpoTime = nullptr;
    decltype(&::Geskcam_put_ExpoTime) Geskcam_put_ExpoTime = nullptr;
    decltype(&::Geskcam_get_ExpTimeRange) Geskcam_get_ExpTimeRange = nullptr;
    decltype(&::Geskcam_get_ExpoAGain) Geskcam_get_ExpoAGain = nullptr;
    decltype(&::Geskcam_put_ExpoAGain) Geskcam_put_ExpoAGain = nullptr;
    decltype(&::Geskcam_get_ExpoAGainRange) Geskcam_get_ExpoAGainRange = nullptr;
    decltype(&::Geskcam_AwbOnePush) Geskcam_AwbOnePush = nullptr;
    decltype(&::Geskcam_put_TempTint) Geskcam_put_TempTint = nullptr;
    decltype(&::Geskcam_get_TempTint) Geskcam_get_TempTint = nullptr;
    decltype(&::Geskcam_put_Hue) Geskcam_put_Hue = nullptr;
    decltype(&::Geskcam_get_Hue) Geskcam_get_Hue = nullptr;
    decltype(&::Geskcam_put_Saturation) Geskcam_put_Saturation = nullptr;
    decltype(&::Geskcam_get_Saturation) Geskcam_get_Saturation = nullptr;
    decltype(&::Geskcam_put_Brightness) Geskcam_put_Brightness = nullptr;
    decltype(&::Geskcam_get_Brightness) Geskcam_get_Brightness = nullptr;
    // Here the get stands before its put, unlike in the pairs just above; members are reached by
    // name, so the order carries no meaning.
    decltype(&::Geskcam_get_Contrast) Geskcam_get_Contrast = nullptr;
    decltype(&::Geskcam_put_Contrast) Geskcam_put_Contrast = nullptr;
    decltype(&::Geskcam_get_Gamma) Geskcam_get_Gamma = nullptr;
    decltype(&::Geskcam_put_Gamma) Geskcam_put_Gamma = nullptr;
    decltype(&::Geskcam_get_Chrome) Geskcam_get_Chrome = nullptr;
    decltype(&::Geskcam_put_Chrome) Geskcam_put_Chrome = nullptr;
    decltype(&::Geskcam_get_VFlip) Geskcam_get_VFlip = nullptr;
    decltype(&::Geskcam_put_VFlip) Geskcam_put_VFlip = nullptr;
    decltype(&::Geskcam_get_HFlip) Geskcam_get_HFlip = nullptr;
    decltype(&::Geskcam_put_HFlip) Geskcam_put_HFlip = nullptr;
    decltype(&::Geskcam_put_Speed) Geskcam_put_Speed = nullptr;
    decltype(&::Geskcam_get_Speed) Geskcam_get_Speed = nullptr;
    decltype(&::Geskcam_get_FanMaxSpeed) Geskcam_get_FanMaxSpeed = nullptr;
    decltype(&::Geskcam_get_MaxSpeed) Geskcam_get_MaxSpeed = nullptr;
    decltype(&::Geskcam_get_MaxBitDepth) Geskcam_get_MaxBitDepth = nullptr;
    decltype(&::Geskcam_put_HZ) Geskcam_put_HZ = nullptr;
    decltype(&::Geskcam_get_HZ) Geskcam_get_HZ = nullptr;
    decltype(&::Geskcam_put_Mode) Geskcam_put_Mode = nullptr;
    decltype(&::Geskcam_get_Mode) Geskcam_get_Mode = nullptr;
    decltype(&::Geskcam_put_AWBAuxRect) Geskcam_put_AWBAuxRect = nullptr;
    decltype(&::Geskcam_get_AWBAuxRect) Geskcam_get_AWBAuxRect = nullptr;
    decltype(&::Geskcam_put_AEAuxRect) Geskcam_put_AEAuxRect = nullptr;
    decltype(&::Geskcam_get_AEAuxRect) Geskcam_get_AEAuxRect = nullptr;
    decltype(&::Geskcam_put_Temperature) Geskcam_put_Temperature = nullptr;
    decltype(&::Geskcam_get_Temperature) Geskcam_get_Temperature = nullptr;
    decltype(&::Geskcam_put_LevelRange) Geskcam_put_LevelRange = nullptr;
    decltype(&::Geskcam_get_LevelRange) Geskcam_get_LevelRange = nullptr;
    decltype(&::Geskcam_LevelRangeAuto) Geskcam_LevelRangeAuto = nullptr;
    decltype(&::Geskcam_GetHistogram) Geskcam_GetHistogram = nullptr;
    decltype(&::Geskcam_put_Option) Geskcam_put_Option = nullptr;
    decltype(&::Geskcam_get_Option) Geskcam_get_Option = nullptr;
    decltype(&::Geskcam_put_Roi) Geskcam_put_Roi = nullptr;
    decltype(&::Geskcam_get_Roi) Geskcam_get_Roi = nullptr;
    decltype(&::Geskcam_Trigger) Geskcam_Trigger = nullptr;
    decltype(&::Geskcam_HotPlug) Geskcam_HotPlug = nullptr;
    decltype(&::Geskcam_get_FrameRate) Geskcam_get_FrameRate = nullptr;

    // This name has neither library's prefix, but its type still comes from the global declaration
    // in the included headers.
    decltype(&::DllputPrivateFlag) DllputPrivateFlag = nullptr;
};

// GkNCamera::openDevice returns 1 while this is null. Its later calls, closeDevice in the
// destructor included, do not check again, so the loader must outlive every open camera.
extern GKLibLoader *g_lib;
