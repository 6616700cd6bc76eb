/*
 * Supplies a hot-plug slot that does nothing, so only an override can maintain a list.
 */
#include "gkscmoscamera.h"

GKSCMOSCAMERA::~GKSCMOSCAMERA() = default;

void GKSCMOSCAMERA::onUVCCamHotplug(const QVector<QString> &, const QVector<QString> &) { }
