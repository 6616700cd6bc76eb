// Makes a new shape of the class of a shape-type code; the one place that knows every kind.
#pragma once

#include "measuretypes.h"

class GkShape;

class GkShapeFactory
{
public:
    // A new shape owned by the caller, or null for a code outside 0 to 26.
    static GkShape *createShape(eShapeType code);
    // A new copy of a shape, made by the copy constructor of its kind and owned by the caller;
    // null for a null shape or one of a code outside 0 to 26.
    static GkShape *copyShape(GkShape const *shape);
};
