import QtQuick 2.12

// An image that turns slowly, so the scene keeps rendering frames.
Image {
    width: 56
    height: 56
    fillMode: Image.PreserveAspectFit

    RotationAnimator on rotation {
        from: 0
        to: 360
        duration: 4000
        loops: Animation.Infinite
    }
}
