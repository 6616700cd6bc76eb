// A spatial calibration: an objective magnification tied to a resolution, so that lengths measured
// in pixels can be shown in a real unit.
#pragma once

#include <QMetaType>
#include <QString>

#include <cmath>

struct Calibration
{
    QString magnification; // the name the user sees, such as "10X"; unique within a list
    double resolution = 0; // pixels per metre
    int unit = 0; // the unit lengths are shown in (eUnit): 1 nm to 6 inch
};

Q_DECLARE_METATYPE(Calibration)

// The longest magnification name the calibration dialogs accept (that of a line editor).
constexpr int kMaxMagnificationLength = 32767;

// Whether a calibration read from outside (the settings store, which can be edited by hand) is
// one the dialogs could have made: a name of 1 to kMaxMagnificationLength characters and a
// resolution that is a finite number above 0.
inline bool isUsableCalibration(Calibration const &c)
{
    return !c.magnification.isEmpty() && c.magnification.size() <= kMaxMagnificationLength
        && std::isfinite(c.resolution) && c.resolution > 0;
}
