// The vocabulary of the measurement feature: names of the shape kinds, units and their ratios,
// default colours, the column lists of the results table, and the fields of a CSV line.
#pragma once

#include <QColor>
#include <QPointF>
#include <QString>
#include <QStringList>

#include "measuretypes.h"

QString typeToString(eShapeType type);
QString typeToStringFull(eShapeType type);
QString typeToShortString(eShapeType type);
QString getUnitStr(eUnit unit);
QColor getDefColor(eShapeType type);
// Units per pixel at a resolution in pixels per metre (callers pass a resolution above 0).
double px2UnitRatio(double resolution, eUnit unit);

QStringList getMeasureList(bool translated);
QStringList getInfoList(bool translated);
QStringList getExportHeader(bool translated);
eItemType itemType(QString const &name);

QString point2String(QPointF const &p);
QString double2String(double const &v);
QString string2String(QString const &s);
// One CSV line for one shape, without the line end.
QString formatShapeItem(tagShapeItem const &item);
