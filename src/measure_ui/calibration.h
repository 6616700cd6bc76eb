// A spatial calibration: an objective magnification tied to a resolution, so that lengths measured
// in pixels can be shown in a real unit.
#pragma once

#include <QMetaType>
#include <QString>

struct Calibration
{
    QString magnification; // the name the user sees, such as "10X"; unique within a list
    double resolution = 0; // pixels per metre
    int unit = 0; // the unit lengths are shown in (eUnit): 1 nm to 6 inch
};

Q_DECLARE_METATYPE(Calibration)
