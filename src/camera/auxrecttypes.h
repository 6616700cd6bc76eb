// The kinds of region rectangle a live canvas shows, and the grip codes of a rectangle's edges
// and corners (also the corners a picture-in-picture can be placed in).
#pragma once

#include <QMetaType>

enum eAuxRectType : int {
    ART_WHITEBALANCE = 1, // the region the camera balances white on
    ART_AUTOEXPOSURE = 2, // the region the camera meters automatic exposure on
};
Q_DECLARE_METATYPE(eAuxRectType)

enum ePOS : int {
    POS_NONE = -1, // outside
    POS_INSIDE = 0,
    POS_TOPLEFT = 1,
    POS_TOP = 2,
    POS_TOPRIGHT = 3,
    POS_LEFT = 4,
    POS_RIGHT = 5,
    POS_BOTTOMLEFT = 6,
    POS_BOTTOM = 7,
    POS_BOTTOMRIGHT = 8,
};
