// The kinds of camera, with the numbers camType() gives them.
#pragma once

enum class CameraKind : int {
    Usb = 0, // the USB camera library
    Network = 1, // the network camera library
    Uvc = 2, // a standard UVC camera
    UvcRegister = 3, // the maker's UVC model set through its registers
    UvcBrightnessExposure = 4, // the maker's UVC models whose exposure is their brightness
    None = 5, // no device: the camera base itself
};

// -1 (no camera open) and any number without a kind give None.
inline CameraKind cameraKind(int camType)
{
    return camType >= 0 && camType <= 4 ? static_cast<CameraKind>(camType) : CameraKind::None;
}

inline bool isUvc(CameraKind kind)
{
    return kind == CameraKind::Uvc || kind == CameraKind::UvcRegister
        || kind == CameraKind::UvcBrightnessExposure;
}
