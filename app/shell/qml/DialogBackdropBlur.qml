import QtQuick
import Qt5Compat.GraphicalEffects

// The blurred page behind a dialog that asks for it. A file of its own, loaded by URL only
// while such a dialog shows, so the effects module stays off the first frame.
GaussianBlur {
    objectName: "dialogBackdropBlur"
    radius: 10
    samples: 21
    deviation: 5
}
