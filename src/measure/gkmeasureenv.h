// What the measurement overlays use of the application shell: the resolution and unit that
// lengths are shown in, the current view, the default pen of each shape type, and the two
// dialogs a drawing or a double click opens. The main window implements it and installs it at
// start; without one, lengths are in pixels, there is no current view, every type has its
// built-in pen and no dialog opens.
#pragma once

#include <QPointF>
#include <QString>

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
    // The width of the visible part of the current view's image, in image pixels, and the image
    // point at the centre of the view; 0 and (0,0) without a current view.
    virtual double getWidth2Image() const;
    virtual QPointF getCenter2Image() const;
    // The text dialog of a new text box, run modally over the main window; text holds what the
    // user typed when it answers true (accepted).
    virtual bool runTextEditDialog(QString &text) const;
    // The property dialog of one shape's record, run modally; item holds the edited record when
    // it answers true (accepted).
    virtual bool runInfoDialog(tagShapeItem &item) const;

    static void install(GkMeasureEnv *env);
    static const GkMeasureEnv *current();
};

// The services as the shapes read them, with the fallbacks when no environment is installed.
double measureResolution();
int measureUnit();
double measureViewScale();
double measureViewWidth();
QPointF measureViewCenter();
bool measureTextDialog(QString &text);
bool measureInfoDialog(tagShapeItem &item);
// The pen of a type with each part that is out of range (a width outside 0 to 8, a style outside
// solid to dash-dot-dot, an invalid colour) replaced by the type's built-in one.
tagShapeProperty penInRange(tagShapeProperty pen, int type);
// The default pen of a type, with a width, style or colour that is out of range replaced by the
// type's built-in one; the cross lines (25, 26) take the pen of the free line.
tagShapeProperty measureDefaultPen(int type);
