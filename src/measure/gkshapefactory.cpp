#include "gkshapefactory.h"

#include "gk2ptcircle.h"
#include "gk3ptcircle.h"
#include "gk3pttwocircles.h"
#include "gk4ptangle.h"
#include "gk4ptvertical.h"
#include "gkangle.h"
#include "gkannulus.h"
#include "gkarbline.h"
#include "gkarc.h"
#include "gkarrow.h"
#include "gkcalibrationshape.h"
#include "gkcircle.h"
#include "gkcrosshline.h"
#include "gkcrossvline.h"
#include "gkcurve.h"
#include "gkellipse.h"
#include "gkhline.h"
#include "gkparallel.h"
#include "gkpoint.h"
#include "gkpolygon.h"
#include "gkrect.h"
#include "gkscalebar.h"
#include "gktext.h"
#include "gktwocircles.h"
#include "gktwoparallels.h"
#include "gkvertical.h"
#include "gkvline.h"

GkShape *GkShapeFactory::createShape(eShapeType code)
{
    switch (code) {
    case ST_RECT:
        return new GkRect;
    case ST_ELLIPSE:
        return new GkEllipse;
    case ST_POLYGON:
        return new GkPolygon;
    case ST_HLINE:
        return new GkHLine;
    case ST_VLINE:
        return new GkVLine;
    case ST_ARBLINE:
        return new GkArbLine;
    case ST_ARROW:
        return new GkArrow;
    case ST_POINT:
        return new GkPoint;
    case ST_ANGLE:
        return new GkAngle;
    case ST_4PTANGLE:
        return new Gk4PtAngle;
    case ST_PARALLEL:
        return new GkParallel;
    case ST_TWOPARALLELS:
        return new GkTwoParallels;
    case ST_VERTICAL:
        return new GkVertical;
    case ST_4PTVERTICAL:
        return new Gk4PtVertical;
    case ST_CIRCLE:
        return new GkCircle;
    case ST_2PTCIRCLE:
        return new Gk2PtCircle;
    case ST_3PTCIRCLE:
        return new Gk3PtCircle;
    case ST_CURVE:
        return new GkCurve;
    case ST_ANNULUS:
        return new GkAnnulus;
    case ST_TWOCIRCLES:
        return new GkTwoCircles;
    case ST_3PTTWOCIRCLES:
        return new Gk3PtTwoCircles;
    case ST_ARC:
        return new GkArc;
    case ST_TEXT:
        return new GkText;
    case ST_SCALEBAR:
        return new GkScaleBar;
    case ST_CALIBRATION:
        return new GkCalibrationShape;
    case ST_CROSSHLINE:
        return new GkCrossHLine;
    case ST_CROSSVLINE:
        return new GkCrossVLine;
    }
    return nullptr;
}
