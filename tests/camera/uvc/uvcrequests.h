// The UVC requests a simulated device received, as short lines a test can compare: "set pu.gamma
// 12", "min pu.hue", "cur ct.exposure". pu is the processing unit, ct the camera terminal.
#pragma once

#include <QString>
#include <QStringList>
#include <QTest>

#include "gkuvcbackend.h"
#include "gkuvcsimbackend.h"

namespace uvctest {

// The built-in devices by their keys, and the ids they are listed and opened by.
const QString kStandardKey = "0c45:6366";
const QString kRegisterKey = "5001:0547";
const QString kCameraBKey = "0547:abcd";
const QString kStandardId = "0x11400000c456366";
const QString kRegisterId = "0x320000050010547";
const QString kCameraBId = "0x23100000547abcd";

// The built-in devices by the names they are listed under.
const QString kStandardName = "Simulated UVC Camera";
const QString kRegisterName = "ORLEX2400QRZ";
const QString kCameraBName = "ZEBRIN2400A";

inline QString keyOf(const QString &name)
{
    if (name == kRegisterName) {
        return kRegisterKey;
    }
    if (name == kCameraBName) {
        return kCameraBKey;
    }
    return kStandardKey;
}

// Lets n frames through the simulated devices one at a time, each once the camera current() gives
// has counted the one before; false when that camera went or changed, or a frame did not come.
template <typename Current>
bool stepCameraFrames(GkUvcSimBackend &sim, int n, Current current)
{
    for (int i = 0; i < n; ++i) {
        auto *cam = current();
        if (!cam) {
            return false;
        }
        const auto before = cam->m_nFrames;
        sim.step(1);
        if (!QTest::qWaitFor([&] { return current() != cam || cam->m_nFrames != before; }, 60000)
            || current() != cam) {
            return false;
        }
    }
    return true;
}

// The lines appear in the log in this order, each as the start of a line, others between them.
inline bool inOrder(const QStringList &log, const QStringList &expected)
{
    int at = 0;
    for (const QString &line : log) {
        if (at < expected.size() && line.startsWith(expected.at(at))) {
            ++at;
        }
    }
    return at == expected.size();
}

inline QString selectorName(bool terminal, int selector)
{
    if (terminal) {
        switch (selector) {
        case 2:
            return "ct.aemode";
        case 4:
            return "ct.exposure";
        default:
            return QString("ct.%1").arg(selector);
        }
    }
    static const char *const names[]
        = { "",    "",           "brightness", "contrast", "gain",   "power",
            "hue", "saturation", "sharpness",  "gamma",    "wbtemp", "awb" };
    return selector >= 2 && selector <= 11 ? QString("pu.") + names[selector]
                                           : QString("pu.%1").arg(selector);
}

// The requests of the device under key, with the id of its camera terminal.
inline QStringList requestLines(const GkUvcSimBackend &sim, const QString &key)
{
    int terminal = 1;
    for (const GkUvcSimBackend::DeviceDef &d : GkUvcSimBackend::builtInDevices()) {
        if (d.key == key) {
            terminal = d.terminalId;
        }
    }
    QStringList lines;
    for (const GkUvcSimBackend::Request &r : sim.requestLog(key)) {
        const QString name = selectorName(r.unitId == terminal, r.selector);
        switch (r.code) {
        case GkUvcControlRequest::SetCur: {
            // The value as the control's signed 16-bit or unsigned number.
            long value = static_cast<long>(r.value);
            if (r.length == 2 && (name == "pu.hue" || name == "pu.brightness")) {
                value = static_cast<int16_t>(static_cast<uint16_t>(r.value));
            }
            lines << QString("set %1 %2").arg(name).arg(value);
            break;
        }
        case GkUvcControlRequest::GetCur:
            lines << "cur " + name;
            break;
        case GkUvcControlRequest::GetMin:
            lines << "min " + name;
            break;
        case GkUvcControlRequest::GetMax:
            lines << "max " + name;
            break;
        case GkUvcControlRequest::GetRes:
            lines << "res " + name;
            break;
        default:
            lines << QString("code %1 %2").arg(r.code).arg(name);
        }
    }
    return lines;
}

// The lines of one register write and one register read of the maker's models.
inline QStringList registerWrite(int address, long value)
{
    return { QString("set pu.gamma %1").arg(address), QString("set pu.hue %1").arg(value) };
}

inline QStringList registerRead(int address)
{
    return { QString("set pu.gamma %1").arg(address), "min pu.hue", "max pu.hue", "cur pu.hue" };
}

// A backend that passes everything to the simulated one but offers no register access, as the
// V4L2 backend does.
class NoRegisterBackend : public GkUvcBackend
{
public:
    explicit NoRegisterBackend(GkUvcSimBackend *sim)
        : m_sim(sim)
    { }
    QVector<GkUvcDeviceInfo> devices() override { return m_sim->devices(); }
    int monitorFd() const override { return m_sim->monitorFd(); }
    int drainMonitor() override { return m_sim->drainMonitor(); }
    std::unique_ptr<GkUvcDevice> open(const GkUvcDeviceInfo &device) override
    {
        return m_sim->open(device);
    }
    bool hasRegisterAccess() const override { return false; }

private:
    GkUvcSimBackend *m_sim;
};

} // namespace uvctest
