// The dashed box around a focused shape's label, stamped from a picture kept per size and
// sub-pixel position instead of stroked anew: the same pixels as QPainter::drawRect with the
// label's pen, at a fraction of its cost.
#pragma once

class QPainter;
class QRectF;

// Draws `rect` as painter.drawRect(rect) draws it with the painter's current pen, which must be
// a cosmetic (width 0) dashed pen of one opaque colour. Where a stamp would not give exactly the
// same pixels (a scaled, turned or fractionally moved view, antialiasing off, another composition
// mode, a box touching the edge of the device or of the clip), the box is stroked as before, and
// so is a box the first time it comes (a stamp pays only when it is used again). True when it was
// stamped.
bool drawDashedBox(QPainter &painter, QRectF const &rect);
