// The trigger commands the capture panel sends a camera in trigger mode.
#pragma once

#include <QMetaType>

enum eTriggerType : int {
    TRIGGER_STOP = 0,
    TRIGGER_SINGLE = 1,
    TRIGGER_SEQUENCE = 2, // the number of frames the camera's TriggerNumber holds
    TRIGGER_LOOP = 3, // until the next stop
};
Q_DECLARE_METATYPE(eTriggerType)
