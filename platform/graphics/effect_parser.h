#pragma once
// Reader of the effect files (".fx") of this system: GLSL programs with named
// parameters, gathered into techniques of passes that also set render states.
//
// Syntax (comments "//" and "/* */" anywhere outside programs are ignored):
//
//   parameter <type> <name>[<count>] : <semantic> = <value>;
//       type: bool, int, float, float2, float3, float4, float4x4, texture,
//       texturecube, texture3d. "[<count>]", ": <semantic>" and "= <value>"
//       are optional; a value is a number or "{ n, n, ... }".
//       "shared parameter ..." keeps the value in the effect pool, so every
//       effect made with the same pool sees one value.
//   common { <GLSL> }           text put in front of every program
//   vertex <name> { <GLSL> }    a vertex program (writes gl_Position)
//   pixel <name> { <GLSL> }     a pixel program (writes ps_Colour)
//   technique <name> {
//       pass <name> {
//           vertex = <program>;  pixel = <program>;
//           state <RENDERSTATE> = <value>;      e.g. state ZENABLE = FALSE;
//           sampler <n> = <texture parameter> [point|linear] [clamp|wrap|mirror];
//       }
//   }
//
// In the programs a parameter is read by its name: bool, int and float as
// scalars, floatN as vecN, float4x4 as mat4 (transform a row vector v by M as
// "M * v", which is the product v x M of the system's row-vector matrices),
// array element i as "<name>(i)", a texture bound to sampler n by its name as
// that sampler. Render-state values are numbers, TRUE/FALSE or the names of the
// device's values without their prefix (CCW, SRCALPHA, LESSEQUAL, ...).
#include <cstdint>
#include <string>
#include <vector>

enum class EFFECT_TYPE { BOOL, INT, FLOAT, FLOAT2, FLOAT3, FLOAT4, FLOAT4X4, TEXTURE, TEXTURE_CUBE, TEXTURE_3D };

struct EFFECT_PARAMETER_DECLARATION {
    std::string name;
    std::string semantic;
    EFFECT_TYPE type = EFFECT_TYPE::FLOAT;
    uint32_t elements = 0; // 0: not an array
    bool shared = false;
    std::vector<float> initial;
};

struct EFFECT_PROGRAM_DECLARATION {
    std::string name;
    bool pixel = false;
    std::string text;
    int line = 0;
};

struct EFFECT_STATE_ASSIGNMENT {
    std::string state; // render state name without prefix, upper case
    uint32_t value = 0;
};

struct EFFECT_SAMPLER_BINDING {
    uint32_t sampler = 0;
    std::string parameter;
    bool linear = true;
    uint32_t address = 0; // 0 keep, else the device's address mode value
};

struct EFFECT_PASS_DECLARATION {
    std::string name;
    std::string vertexProgram;
    std::string pixelProgram;
    std::vector<EFFECT_STATE_ASSIGNMENT> states;
    std::vector<EFFECT_SAMPLER_BINDING> samplers;
};

struct EFFECT_TECHNIQUE_DECLARATION {
    std::string name;
    std::vector<EFFECT_PASS_DECLARATION> passes;
};

struct EFFECT_DECLARATION {
    std::vector<EFFECT_PARAMETER_DECLARATION> parameters;
    std::vector<EFFECT_PROGRAM_DECLARATION> programs;
    std::vector<EFFECT_TECHNIQUE_DECLARATION> techniques;
    std::string common;
};

// Number of floats one element of a type holds (16 for float4x4, 0 for textures).
uint32_t EffectTypeFloats(EFFECT_TYPE type);
bool EffectTypeIsTexture(EFFECT_TYPE type);

// Reads an effect text; false with "<line>: <message>" lines in `errors`.
// `states` maps a render-state name to its device number, `values` a value
// name to its number; both return false for names they do not know.
struct EFFECT_NAME_TABLES {
    bool (*state)(const std::string& name, uint32_t& number);
    bool (*value)(const std::string& name, uint32_t& number);
};
bool ParseEffect(const std::string& text, const EFFECT_NAME_TABLES& names, EFFECT_DECLARATION& effect,
                 std::string& errors);
