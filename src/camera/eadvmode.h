// The live-processing modes a camera's frames can feed: live stitching or live all-in-focus fusion.
#pragma once

#include <QMetaType>

enum eAdvMode : int {
    ADV_STITCH = 0,
    ADV_EDF = 1,
};
Q_DECLARE_METATYPE(eAdvMode)
