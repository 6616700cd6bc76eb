// The code of a measurement tool, as the tool bar reports it.
#pragma once

#include <QMetaType>

enum eActType : int {
    ACT_SELECT = 0,
    ACT_POINT = 1,
    ACT_ANGLE = 2,
    ACT_4PTANGLE = 3,
    ACT_ARROW = 4,
    ACT_ARBLINE = 5,
    ACT_HLINE = 6,
    ACT_VLINE = 7,
    ACT_PARALLEL = 8,
    ACT_TWOPARALLELS = 9,
    ACT_VERTICAL = 10,
    ACT_4PTVERTICAL = 11,
    ACT_ARC = 12,
    ACT_CURVE = 13,
    ACT_RECT = 14,
    ACT_ELLIPSE = 15,
    ACT_CIRCLE = 16,
    ACT_2PTCIRCLE = 17,
    ACT_3PTCIRCLE = 18,
    ACT_TWOCIRCLES = 19,
    ACT_3PTTWOCIRCLES = 20,
    ACT_ANNULUS = 21,
    ACT_POLYGON = 22,
    ACT_TEXT = 23,
};

Q_DECLARE_METATYPE(eActType)
