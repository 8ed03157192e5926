#pragma once
// Models for hair and faces: a hair object that sits on a head bone (a
// fringe of strips whose roots are near its origin and so stay put), a
// mannequin with the bones hair hangs from ("Head", "Neck", "LShoulder",
// "RShoulder"), and a face whose mesh carries two shape modifiers. All are
// written with the object-file writer, byte for byte the same every run.

constexpr const char* SAMPLE_HAIR_MODEL = "guide_hair.obj";
constexpr const char* SAMPLE_MANNEQUIN_MODEL = "mannequin.obj";
constexpr const char* SAMPLE_FACE_MODEL = "sampleface.obj";
// The face's modifiers; "Smile" first.
constexpr const char* SAMPLE_SMILE_MODIFIER = "Smile";
constexpr const char* SAMPLE_FROWN_MODIFIER = "Frown";
// The face's mesh node.
constexpr const char* SAMPLE_FACE_NODE = "Basic_Face";

// Each writes its object file at a path (a system path); false on failure.
bool WriteSampleHairObject(const char* path);
bool WriteSampleMannequinObject(const char* path);
bool WriteSampleFaceObject(const char* path);
