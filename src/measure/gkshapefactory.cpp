/*
 * Turns a shape-type code into a heap object of the matching class, either a fresh one or a
 * duplicate of an existing shape. Both paths are a switch over the same 27 codes: creation calls
 * the class's default constructor, while copying picks the class from the source's own code and
 * passes it to a template helper that checks the real type first. No state is kept between calls,
 * and each result belongs to the caller, who can delete it through the base pointer because the
 * base destructor is virtual.
 */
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

namespace {

// The copy when the shape is of the class its code names; a code changed by hand gives none.
template<typename T>
GkShape *copyAs(GkShape const *shape)
{
    // The code is a public, writable field, so it does not prove the object's class; the run-time
    // check does. An object that carries ST_ELLIPSE but is no GkEllipse gives null here, where a
    // static cast would let the constructor read members that do not exist. A class derived from T
    // passes as well, and its copy is then a plain T.
    auto const *own = dynamic_cast<T const *>(shape);
    // The constructor called takes a pointer, since the base deletes copying by reference.
    return own ? new T(own) : nullptr;
}

} // namespace

GkShape *GkShapeFactory::createShape(eShapeType code)
{
    // A new kind needs a case here and one in copyShape: with only this one, its shapes can be
    // made but copying them returns null.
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
    // Reached when an integer cast to the enum matches no case, so callers must test the result
    // before using it.
    return nullptr;
}

GkShape *GkShapeFactory::copyShape(GkShape const *shape)
{
    // Must come before the switch, which reads the type through the pointer.
    if (!shape) {
        return nullptr;
    }
    switch (shape->m_eType) {
    case ST_RECT:
        return copyAs<GkRect>(shape);
    case ST_ELLIPSE:
        return copyAs<GkEllipse>(shape);
    case ST_POLYGON:
        return copyAs<GkPolygon>(shape);
    case ST_HLINE:
        return copyAs<GkHLine>(shape);
    case ST_VLINE:
        return copyAs<GkVLine>(shape);
    case ST_ARBLINE:
        return copyAs<GkArbLine>(shape);
    case ST_ARROW:
        return copyAs<GkArrow>(shape);
    case ST_POINT:
        return copyAs<GkPoint>(shape);
    case ST_ANGLE:
        return copyAs<GkAngle>(shape);
    case ST_4PTANGLE:
        return copyAs<Gk4PtAngle>(shape);
    case ST_PARALLEL:
        return copyAs<GkParallel>(shape);
    case ST_TWOPARALLELS:
        return copyAs<GkTwoParallels>(shape);
    case ST_VERTICAL:
        return copyAs<GkVertical>(shape);
    case ST_4PTVERTICAL:
        return copyAs<Gk4PtVertical>(shape);
    case ST_CIRCLE:
        return copyAs<GkCircle>(shape);
    case ST_2PTCIRCLE:
        return copyAs<Gk2PtCircle>(shape);
    case ST_3PTCIRCLE:
        return copyAs<Gk3PtCircle>(shape);
    case ST_CURVE:
        return copyAs<GkCurve>(shape);
    case ST_ANNULUS:
        return copyAs<GkAnnulus>(shape);
    case ST_TWOCIRCLES:
        return copyAs<GkTwoCircles>(shape);
    case ST_3PTTWOCIRCLES:
        return copyAs<Gk3PtTwoCircles>(shape);
    case ST_ARC:
        return copyAs<GkArc>(shape);
    case ST_TEXT:
        return copyAs<GkText>(shape);
    case ST_SCALEBAR:
        return copyAs<GkScaleBar>(shape);
    case ST_CALIBRATION:
        return copyAs<GkCalibrationShape>(shape);
    case ST_CROSSHLINE:
        return copyAs<GkCrossHLine>(shape);
    case ST_CROSSVLINE:
        return copyAs<GkCrossVLine>(shape);
    }
    // Null thus has three causes: no source, a code without a case, or a code that disagrees with
    // the object's class.
    return nullptr;
}
