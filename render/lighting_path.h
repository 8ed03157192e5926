#pragma once
// The process-wide lighting path of the dynamic lights: 1 fixed function,
// 2 shader; 1 at start-up. Each world chooses it again when it is made.
// Beside it: the fixed-function flag, the shader level (0..3) and the
// default shadow mode of new lights.

constexpr int LIGHTING_PATH_FIXED_FUNCTION = 1;
constexpr int LIGHTING_PATH_SHADER = 2;
// The level every selection asks for.
constexpr int REQUESTED_SHADER_LEVEL = 3;

extern int g_LightingPath;
// True exactly when the path is the fixed-function one.
extern bool g_FixedFunctionLighting;
extern int g_ShaderLevel;
// The shadow mode new lights take; 0 until the first world sets it to 1.
extern int g_DefaultShadowMode;

// Chooses the path from the renderer's capabilities and returns it (1 or 2).
int SelectLightingPath();
// Forces a path: 2 only when the device allows it (else 1); 1 always; any
// other value changes nothing. Returns true.
bool SetLightingPath(int path);
// Sets the shader level from the pixel shader version; returns it.
int SelectShaderLevel(int requested);
// Tests start clean: path 1, level 3, default shadow mode 0.
void ResetLightingPathState();
