#pragma once
// The cameras of an ".ASE" scene: each "CAMERAOBJECT" block becomes a scene
// camera of the scene lists, which the scene text export lists.

// Reads one camera block (the text just after its keyword) and appends the
// camera to GetSceneLists().m_Cameras. Returns the position after the block;
// null for a camera of an unknown type (dropped) or when the text ends
// inside the block. `fileName` only names the file in messages.
const char* ReadAseCamera(const char* text, const char* fileName = "");
