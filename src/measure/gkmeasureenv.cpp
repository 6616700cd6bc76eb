/*
 * Keeps one pointer to the installed environment, without owning it, and answers the free
 * functions through it. With none installed they return neutral values, so shapes can ask at any
 * time without a check of their own. Pens pass through a range check on the way out, so a bad
 * stored value does not reach a shape.
 */
#include "gkmeasureenv.h"

#include "measurevocabulary.h"

namespace {

const GkMeasureEnv *g_env = nullptr;

} // namespace

GkMeasureEnv::~GkMeasureEnv()
{
    // Only the installed environment clears the pointer; destroying another one leaves the current
    // one in place.
    if (g_env == this) {
        g_env = nullptr;
    }
}

double GkMeasureEnv::getWidth2Image() const
{
    return 0;
}

QPointF GkMeasureEnv::getCenter2Image() const
{
    return QPointF(0, 0);
}

bool GkMeasureEnv::runTextEditDialog(QString &) const
{
    return false;
}

bool GkMeasureEnv::runInfoDialog(tagShapeItem &) const
{
    return false;
}

void GkMeasureEnv::install(GkMeasureEnv *env)
{
    g_env = env;
}

const GkMeasureEnv *GkMeasureEnv::current()
{
    return g_env;
}

double measureResolution()
{
    return g_env ? g_env->getResolution() : 0.0;
}

int measureUnit()
{
    return g_env ? g_env->getUnit() : UNIT_PIXEL;
}

double measureViewScale()
{
    return g_env ? g_env->currentViewScale() : 0.0;
}

double measureViewWidth()
{
    return g_env ? g_env->getWidth2Image() : 0.0;
}

QPointF measureViewCenter()
{
    return g_env ? g_env->getCenter2Image() : QPointF(0, 0);
}

bool measureTextDialog(QString &text)
{
    return g_env && g_env->runTextEditDialog(text);
}

bool measureInfoDialog(tagShapeItem &item)
{
    return g_env && g_env->runInfoDialog(item);
}

tagShapeProperty penInRange(tagShapeProperty pen, int type)
{
    tagShapeProperty builtIn;
    builtIn.type = type;
    builtIn.color = getDefColor(static_cast<eShapeType>(type));
    // A stored pen edited by hand may be out of range: each bad part falls back to the built-in.
    if (pen.width < 0 || pen.width > kMaxPenWidth) {
        // Each part is judged alone: a width of 12 is replaced while a valid style and colour
        // beside it are kept.
        pen.width = builtIn.width;
    }
    if (pen.style < PS_SOLID || pen.style > PS_DASHDOTDOT) {
        pen.style = builtIn.style;
    }
    if (!pen.color.isValid()) {
        pen.color = builtIn.color;
    }
    pen.type = type;
    return pen;
}

tagShapeProperty measureDefaultPen(int type)
{
    // The pen returned for a cross line carries the free line's type, not the cross line's.
    const int penType = (type == ST_CROSSHLINE || type == ST_CROSSVLINE) ? ST_ARBLINE : type;
    // Checked before the environment is asked, so defaultPen sees only types from 0 to
    // kDefaultPenCount - 1.
    if (!g_env || penType < 0 || penType >= kDefaultPenCount) {
        tagShapeProperty builtIn;
        builtIn.type = penType;
        builtIn.color = getDefColor(static_cast<eShapeType>(penType));
        return builtIn;
    }
    return penInRange(g_env->defaultPen(penType), penType);
}
