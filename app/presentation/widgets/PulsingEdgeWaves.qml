import QtQuick
import Orvane

// Red lines travelling along the four edges of the area it fills, for as long as it exists.
EdgeWavesPainter {
    id: waves
    objectName: "pulsingEdgeWaves"

    NumberAnimation on phase {
        from: 0
        to: 1
        duration: 2800
        loops: Animation.Infinite
    }
}
