/*
 * Turns the codes and values of measured shapes into the words, colours, column titles and CSV
 * text shown to a user. Shape kinds index one constant table after a range check, and column
 * titles come from lists of key and English pairs. Translated words pass through text(), which
 * looks them up in the g_ml string table at each call, so nothing translated is kept here. The CSV
 * line is built from the same kind names plus small formatters that leave a field empty when the
 * shape lacks the value.
 */
#include "measurevocabulary.h"

#include "maploader.h"

namespace {

// One row per shape kind. An empty string means the kind has no such word or colour; the pointers
// themselves must not be null, since text() and getDefColor read the first character.
struct KindNames
{
    const char *shortKey;
    const char *fullKey;
    const char *prefix;
    const char *colour;
};

// Indexed directly by eShapeType, so the rows must stay in the order of the enum. A missing row
// would still compile, shifting the kinds after it and leaving null pointers at the end.
const KindNames kKinds[kShapeTypeCount] = {
    { "ids_rect", "ids_rect", "R", "blue" },
    { "ids_ellipse", "ids_ellipse", "E", "darkred" },
    { "ids_polygon", "ids_polygon", "Py", "darkgreen" },
    { "ids_line", "ids_hline", "L", "pink" },
    { "ids_line", "ids_vline", "L", "deeppink" },
    { "ids_line", "ids_line", "L", "red" },
    { "ids_arrow", "ids_arrow", "Ao", "brown" },
    { "ids_point", "ids_point", "Pt", "green" },
    { "ids_angle", "ids_angle3p", "A", "yellow" },
    { "ids_angle", "ids_angle4p", "A", "gold" },
    { "ids_parallel", "ids_parallel", "P", "orangered" },
    { "ids_line4", "ids_line4", "P", "lightblue" },
    { "ids_vertical", "ids_vertical3p", "V", "orangered" },
    { "ids_vertical", "ids_vertical4p", "V", "lightblue" },
    { "ids_circle", "ids_circle", "C", "green" },
    { "ids_circle", "ids_circle2", "C", "lime" },
    { "ids_circle", "ids_circle3", "C", "forestgreen" },
    { "ids_curve", "ids_curve", "Cv", "black" },
    { "ids_annulus", "ids_annulus", "An", "purple" },
    { "ids_twocircles", "ids_twocircles", "Tc", "darkblue" },
    { "ids_twocircles", "ids_twocircle2p", "Tc", "mediumblue" },
    { "ids_arc", "ids_arc", "Ar", "purple" },
    { "ids_text", "ids_text", "T", "red" },
    { "ids_scalebar", "ids_scalebar", "", "red" },
    { "", "ids_calibrate", "", "red" },
    { "ids_line", "", "L", "" },
    { "ids_line", "", "L", "" },
};

// Gives a null string for an empty key or while there is no string table, so callers need no check
// of their own.
QString text(const char *key)
{
    if (!key || !*key || !g_ml) {
        return QString();
    }
    return g_ml->value(key);
}

bool validType(eShapeType type)
{
    // The enum is based on int and values get cast to it from plain integers, so both ends are
    // checked before the code is used as an index.
    return type >= 0 && type < kShapeTypeCount;
}

// A field that would break the line (a separator, a quote or a line break) is quoted, its quotes
// doubled, as CSV readers expect; every other field is written as it is.
QString csvField(const QString &s)
{
    // For example, a"b,c becomes "a""b,c" with the outer quotes included.
    if (!s.contains(QLatin1Char(',')) && !s.contains(QLatin1Char('"'))
        && !s.contains(QLatin1Char('\n')) && !s.contains(QLatin1Char('\r'))) {
        return s;
    }
    // Inner quotes are doubled before the outer pair is added; the other way round would double
    // the outer ones as well.
    QString quoted = s;
    quoted.replace(QLatin1String("\""), QLatin1String("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

struct Column
{
    const char *key;
    const char *english;
};

// The order here is the column order of every list built on getMeasureList, so moving an entry
// moves it in the table columns and the export header alike.
const Column kMeasureColumns[] = {
    { "ids_label", "Label" },         { "ids_text", "Text" },       { "ids_sheet2", "Center" },
    { "ids_sheet7", "Start" },        { "ids_sheet8", "End" },      { "ids_sheet3", "Diameter" },
    { "ids_perimeter", "Perimeter" }, { "ids_sheet4", "Area" },     { "ids_sheet5", "Length" },
    { "ids_angle", "Angle" },         { "ids_sheet9", "Distance" }, { "ids_width", "Width" },
};

QString columnName(const Column &c, bool translated)
{
    return translated ? text(c.key) : QString::fromLatin1(c.english);
}

} // namespace

QString typeToString(eShapeType type)
{
    // Several kinds share a short key: horizontal, vertical and free lines all read as ids_line,
    // whereas typeToStringFull tells them apart.
    return validType(type) ? text(kKinds[type].shortKey) : QString();
}

QString typeToStringFull(eShapeType type)
{
    return validType(type) ? text(kKinds[type].fullKey) : QString();
}

QString typeToShortString(eShapeType type)
{
    return validType(type) ? QString::fromLatin1(kKinds[type].prefix) : QString();
}

QString getUnitStr(eUnit unit)
{
    switch (unit) {
    case UNIT_NM:
        return QStringLiteral("nm");
    case UNIT_UM:
        // Micrometre is the one unit whose text comes from the string table; the others are fixed.
        return text("ids_abbrum");
    case UNIT_MM:
        return QStringLiteral("mm");
    case UNIT_CM:
        return QStringLiteral("cm");
    case UNIT_M:
        return QStringLiteral("m");
    case UNIT_INCH:
        return QStringLiteral("inch");
    default:
        return QStringLiteral("px");
    }
}

QColor getDefColor(eShapeType type)
{
    // The cross lines have an empty colour, and they and codes out of range give an invalid
    // QColor, which callers can test with isValid().
    if (!validType(type) || !*kKinds[type].colour) {
        return QColor();
    }
    return QColor(QLatin1String(kKinds[type].colour));
}

// Works out pixels per unit first, then inverts it. At 2,000,000 pixels per metre a micrometre
// spans 2 pixels, so the result is 0.5 micrometres per pixel.
double px2UnitRatio(double resolution, eUnit unit)
{
    double pixelsPerUnit;
    switch (unit) {
    case UNIT_NM:
        pixelsPerUnit = resolution / 1e9;
        break;
    case UNIT_UM:
        pixelsPerUnit = resolution / 1e6;
        break;
    case UNIT_MM:
        pixelsPerUnit = resolution / 1000.0;
        break;
    case UNIT_CM:
        pixelsPerUnit = resolution / 100.0;
        break;
    case UNIT_M:
        pixelsPerUnit = resolution;
        break;
    case UNIT_INCH:
        // An inch is 0.0254 m, so 10,000 pixels per metre make 254 pixels per inch.
        pixelsPerUnit = resolution * 0.0254;
        break;
    default:
        // Pixels and unknown units ignore the resolution; getUnitStr names the same cases px, so
        // number and unit agree.
        return 1.0;
    }
    return 1.0 / pixelsPerUnit;
}

QStringList getMeasureList(bool translated)
{
    QStringList names;
    for (const Column &c : kMeasureColumns) {
        names << columnName(c, translated);
    }
    return names;
}

QStringList getInfoList(bool translated)
{
    static const Column before[] = { { "ids_layer0", "Visible" },
                                     { "ids_lock", "Lock" },
                                     { "ids_type", "Type" },
                                     { "ids_name", "Name" } };
    static const Column after[] = { { "ids_linewidth", "LineWidth" },
                                    { "ids_linecolor", "LineColor" },
                                    { "ids_linestyle", "LineStyle" } };
    QStringList names;
    for (const Column &c : before) {
        names << columnName(c, translated);
    }
    // The 12 measure columns sit between the 4 leading and 3 pen columns, 19 in all.
    names << getMeasureList(translated);
    for (const Column &c : after) {
        names << columnName(c, translated);
    }
    return names;
}

QStringList getExportHeader(bool translated)
{
    QStringList names;
    names << columnName({ "ids_type", "Type" }, translated)
          << columnName({ "ids_name", "Name" }, translated);
    names << getMeasureList(translated);
    return names;
}

// Works on translated titles, as getInfoList(true) gives them. An English title is recognised only
// where the translation reads the same.
eItemType itemType(QString const &name)
{
    static const struct
    {
        const char *key;
        eItemType type;
    } kinds[] = {
        { "ids_layer0", IT_VISIBLE },     { "ids_lock", IT_LOCK },
        { "ids_label", IT_LABEL },        { "ids_linewidth", IT_PENWIDTH },
        { "ids_linecolor", IT_PENCOLOR }, { "ids_linestyle", IT_PENSTYLE },
        { "ids_text", IT_TEXT },          { "ids_type", IT_STRING },
        { "ids_name", IT_STRING },        { "ids_sheet2", IT_POINT },
        { "ids_sheet7", IT_POINT },       { "ids_sheet8", IT_POINT },
    };
    for (const auto &k : kinds) {
        // The table holds keys and translates them on each call, so a static table does not freeze
        // the language. If two keys translate alike, the earlier entry wins.
        if (name == text(k.key)) {
            return k.type;
        }
    }
    // Perimeter, area, length and the other quantities are not listed above; a new column that is
    // not numeric needs an entry there.
    return IT_NUMBER;
}

QString point2String(QPointF const &p)
{
    // A point at exactly (0, 0), the default of a row's points, counts as absent and gives an
    // empty field.
    if (p.x() == 0.0 && p.y() == 0.0) {
        return QString();
    }
    // The comma between the coordinates would split the CSV field, so the quotes are always added
    // here: (1.5, 2) gives "(1.50,2.00)". Passing the result through csvField would quote it
    // twice.
    return QLatin1Char('"') + QStringLiteral("(%1,%2)").arg(p.x(), 0, 'f', 2).arg(p.y(), 0, 'f', 2)
        + QLatin1Char('"');
}

QString double2String(double const &v)
{
    // Negative marks a quantity the shape lacks; zero is a real value and is written as 0.00.
    if (v < 0) {
        return QString();
    }
    return QStringLiteral("%1").arg(v, 0, 'f', 2);
}

QString string2String(QString const &s)
{
    // Replaces a null string by an empty one that is not null; other strings pass unchanged.
    return s.isNull() ? QString(QLatin1String("")) : s;
}

QString formatShapeItem(tagShapeItem const &item)
{
    // Only the free text fields go through csvField; points carry their own quotes, and numbers
    // with two decimals hold no separator.
    const QStringList fields = {
        csvField(typeToString(static_cast<eShapeType>(item.type))),
        csvField(string2String(item.name)),
        csvField(string2String(item.text)),
        point2String(item.centerPt),
        point2String(item.startPt),
        point2String(item.endPt),
        double2String(item.diameter),
        double2String(item.perimeter),
        double2String(item.area),
        double2String(item.length),
        double2String(item.angle),
        double2String(item.distance),
        double2String(item.width),
    };
    return fields.join(QLatin1Char(','));
}
