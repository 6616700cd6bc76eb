/*
 * Builds the device record that describes the simulated camera and answers range questions from
 * it. makeRecord fills in the identity, the size limits and the whole parameter table, choosing
 * the supported white-balance entries from the flag. paraRange then reads that table, except for
 * three on/off ids that it answers by itself. Nothing is kept between calls.
 */
#include "netmodel.h"

#include <cstring>

namespace simnet {

namespace {

void set(
    GesknamDevice &d, unsigned id, int minimum, int maximum, int defValue, bool supported = true)
{
    GesknamParaRange &p = d.para[id];
    p.notSupported = supported ? 0 : 1;
    p.minimum = minimum;
    p.maximum = maximum;
    p.defValue = defValue;
}

// strncpy does not terminate a text that fills the field, so the last byte is set by hand. size
// must be at least 1, or size - 1 wraps round.
void copy(char *dst, size_t size, const char *src)
{
    std::strncpy(dst, src, size - 1);
    dst[size - 1] = '\0';
}

} // namespace

GesknamDevice makeRecord(uint32_t flag)
{
    GesknamDevice d;
    std::memset(&d, 0, sizeof(d));
    copy(d.id, sizeof(d.id), "SIMNET-0001");
    copy(d.addr, sizeof(d.addr), "192.0.2.10");
    copy(d.displayname, sizeof(d.displayname), "Simulated Network Colour 2MP");
    copy(d.model, sizeof(d.model), "simnet-2");
    copy(d.serial, sizeof(d.serial), "0001");
    copy(d.firmware, sizeof(d.firmware), "1.0.0");
    d.maxWidth = kFrameWidth;
    d.maxHeight = kFrameHeight;
    d.flag = flag;
    // Every entry starts as unsupported with an empty range, which paraRange treats as unknown.
    // The calls below overwrite the ids the camera has, so this loop must run first.
    for (unsigned id = 0; id < GESKNAM_PARA_COUNT; ++id) {
        set(d, id, 0, 0, 0, false);
    }
    // Only one kind of white balance wins: the WBGAIN bit beats the AWBONLY bit, and temperature
    // and tint are supported when neither is set. The losing entries keep their ranges but are
    // marked unsupported.
    const bool gains = (flag & GESKNAM_FLAG_WBGAIN) != 0;
    const bool awbOnly = !gains && (flag & GESKNAM_FLAG_AWBONLY) != 0;
    const bool tempTint = !gains && !awbOnly;
    set(d, GESKNAM_PARA_EXPOTIME, 100, 1000000, 10000);
    set(d, GESKNAM_PARA_AGAIN, 100, 3200, 100);
    set(d, GESKNAM_PARA_AEXPOTARGET, 16, 235, 120);
    set(d, GESKNAM_PARA_TEMP, 2000, 15000, 6503, tempTint);
    set(d, GESKNAM_PARA_TINT, 200, 2500, 1000, tempTint);
    set(d, GESKNAM_PARA_CONTRAST, -100, 100, 0);
    set(d, GESKNAM_PARA_HUE, -180, 180, 0);
    set(d, GESKNAM_PARA_SATURATION, 0, 255, 128);
    set(d, GESKNAM_PARA_BRIGHTNESS, -64, 64, 0);
    set(d, GESKNAM_PARA_GAMMA, 20, 180, 100);
    set(d, GESKNAM_PARA_AEXPO, 0, 1, 1);
    set(d, GESKNAM_PARA_AWB, 0, 1, 0);
    set(d, GESKNAM_PARA_BINSKIP, 0, 1, 0);
    set(d, GESKNAM_PARA_HZ, 0, 2, 2);
    set(d, GESKNAM_PARA_LOWLIGHT, 0, 1, 0);
    set(d, GESKNAM_PARA_SHARPNESS, 0, 100, 0);
    set(d, GESKNAM_PARA_WBGAIN_R, -127, 127, 0, gains);
    set(d, GESKNAM_PARA_WBGAIN_G, -127, 127, 0, gains);
    set(d, GESKNAM_PARA_WBGAIN_B, -127, 127, 0, gains);
    set(d, GESKNAM_PARA_DENOISE, 0, 100, 0);
    return d;
}

bool paraRange(const GesknamDevice &record, unsigned id, int *minimum, int *maximum, int *defValue)
{
    if (id == GESKNAM_PARA_CHROME || id == GESKNAM_PARA_VFLIP || id == GESKNAM_PARA_HFLIP) {
        *minimum = 0;
        *maximum = 1;
        *defValue = 0;
        return true;
    }
    // Id 0 is refused although the table has a slot for it; the upper check keeps the index inside
    // the table.
    if (id == 0 || id >= GESKNAM_PARA_COUNT) {
        return false;
    }
    const GesknamParaRange &p = record.para[id];
    // An id that is not supported still answers, within its range, so that the camera can be
    // asked about everything; ids that never had a range do not.
    if (p.minimum == 0 && p.maximum == 0 && p.notSupported) {
        return false;
    }
    *minimum = p.minimum;
    *maximum = p.maximum;
    *defValue = p.defValue;
    return true;
}

} // namespace simnet
