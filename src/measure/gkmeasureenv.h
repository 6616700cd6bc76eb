// What the measurement overlays use of the application shell: the resolution and unit that
// lengths are shown in, the zoom of the current view, and the default pen of each shape type.
// The main window implements it and installs it at start; without one, lengths are in pixels,
// there is no current view and every type has its built-in pen.
#pragma once

#include "measuretypes.h"

class GkMeasureEnv
{
public:
    virtual ~GkMeasureEnv();

    // Pixels per metre of the current view or calibration; 0 or less when there is none.
    virtual double getResolution() const = 0;
    // The unit code (eUnit) lengths are shown in; 0 (pixels) when there is no resolution.
    virtual int getUnit() const = 0;
    // Screen pixels per image pixel of the current view, or 0 when there is no current view.
    virtual double currentViewScale() const = 0;
    // The default pen of a shape type 0 to 24, as the user set it.
    virtual tagShapeProperty defaultPen(int type) const = 0;

    static void install(GkMeasureEnv *env);
    static const GkMeasureEnv *current();
};

// The services as the shapes read them, with the fallbacks when no environment is installed.
double measureResolution();
int measureUnit();
double measureViewScale();
// The default pen of a type, with a width, style or colour that is out of range replaced by the
// type's built-in one; the cross lines (25, 26) take the pen of the free line.
tagShapeProperty measureDefaultPen(int type);
