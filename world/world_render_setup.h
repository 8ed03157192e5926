#pragma once
// What the render set-up of the worlds shares between them: the phase of the
// height fields' moving cloud overlay and the default-pool targets the frame
// draws through, which go with the device and come back after a reset.

// The cloud overlay's phase: grows with the frame time and wraps by the
// cloud texture's width. One for every world.
float GetCloudPhase();
void SetCloudPhase(float phase);

// On device loss: the offscreen target and the screen shadow targets go.
void ReleaseWorldFrameTargets();
// After a reset: the offscreen target is made again when it was on before
// the loss (the screen shadow targets are made when a frame needs them).
bool RestoreWorldFrameTargets();
