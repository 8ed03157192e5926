// The "LIGHTOBJECT" block of an ".ASE" scene.
#include <memory>
#include <optional>
#include <string>

#include "core/ase_text.h"
#include "worldcompiler/ase_scene_reader.h"
#include "worldcompiler/compiler_messages.h"

namespace
{

constexpr int32_t LIGHT_TYPE_OMNI = 1;
constexpr int32_t LIGHT_TYPE_DIRECTIONAL = 2;
constexpr int32_t LIGHT_TYPE_SPOT = 3;

// Below this the side vector of a directional light is too short to trust
// (the light points almost straight up or down).
constexpr float SHORTEST_SIDE_VECTOR = 0.707f;

// The match is exact, case included. ReadAseLight takes 0 as the sign to skip the light.
int32_t GetLightType(const std::string& word)
{
    if (word == "Omni")
        return LIGHT_TYPE_OMNI;
    if (word == "Directional")
        return LIGHT_TYPE_DIRECTIONAL;
    if (word == "Spot")
        return LIGHT_TYPE_SPOT;
    return 0;
}

// What a light block says, before its type decides which fields take it.
struct LIGHT_VALUES
{
    std::string m_Name;
    int32_t m_Type = 0;
    VECTOR3 m_Position{0, 0, 0};
    VECTOR3 m_Target{0, 0, 0};
    // The optional values stay empty when their keyword is absent, so that MakeLight can leave the
    // defaults of SCENE_LIGHT in place.
    std::optional<VECTOR3> m_Colour;
    std::optional<float> m_AttenuationStart;
    std::optional<float> m_AttenuationEnd;
    // Scaled: the beam widths of a directional light.
    std::optional<float> m_Hotspot;
    std::optional<float> m_Falloff;
    // As written: the cone angles of a spot light, in degrees.
    std::optional<float> m_HotspotAngle;
    std::optional<float> m_FalloffAngle;
    std::optional<float> m_Multiplier;
    std::optional<int32_t> m_Decay;
};

const char* NameOf(const LIGHT_VALUES& values)
{
    return values.m_Name.empty() ? "(unnamed)" : values.m_Name.c_str();
}

// The planes through a directional light's position: across its beam (u
// and the side vector s) and along it.
void SetDirectionalPlanes(SCENE_LIGHT& light)
{
    // Position and direction must already be set in the light, since all three planes are built
    // from them.
    const VECTOR3& direction = light.m_Direction;
    // For a unit direction this length is the sine of its angle to the vertical, so the switch to
    // the z axis comes at about 45 degrees. Straight down, (0,-1,0), gives length 0 here and then
    // the side (1,0,0). A direction that steep cannot also lie along z, so the second product
    // never vanishes.
    VECTOR3 side = CrossProduct(direction, VECTOR3(0, 1, 0));
    if (side.Length() < SHORTEST_SIDE_VECTOR)
        side = CrossProduct(VECTOR3(0, 0, 1), direction);
    side.Normalise();
    VECTOR3 up = CrossProduct(side, direction);
    up.Normalise();
    light.m_Planes[0].FromPointAndNormal(light.m_Position, up);
    light.m_Planes[1].FromPointAndNormal(light.m_Position, side);
    light.m_Planes[2].FromPointAndNormal(light.m_Position, direction);
}

// Copies the values into a new light by type: the shared fields first, then the aim of directional
// and spot lights, then their beam or cone. A value the block did not give keeps the light's
// default.
std::unique_ptr<SCENE_LIGHT> MakeLight(const LIGHT_VALUES& values)
{
    auto light = std::make_unique<SCENE_LIGHT>();
    SCENE_LIGHT& l = *light;
    l.m_Type = values.m_Type;
    // A block that named no type still has 0 here and yields a light with nothing but its type
    // set.
    if (values.m_Type != LIGHT_TYPE_OMNI && values.m_Type != LIGHT_TYPE_DIRECTIONAL &&
        values.m_Type != LIGHT_TYPE_SPOT)
        return light;

    l.m_Position = values.m_Position;
    if (values.m_Colour)
    {
        l.m_Colour[0] = values.m_Colour->x;
        l.m_Colour[1] = values.m_Colour->y;
        l.m_Colour[2] = values.m_Colour->z;
        l.m_Colour[3] = 1.0f;
    }
    l.m_AttenuationStart = values.m_AttenuationStart.value_or(l.m_AttenuationStart);
    l.m_Decay = values.m_Decay.value_or(l.m_Decay);
    l.m_Multiplier = values.m_Multiplier.value_or(l.m_Multiplier);
    l.m_CastsShadows = 1;
    // A directional light takes no range, so its attenuation end is left unused.
    if (values.m_Type != LIGHT_TYPE_DIRECTIONAL)
        l.m_Range = values.m_AttenuationEnd.value_or(l.m_Range);
    if (values.m_Type == LIGHT_TYPE_OMNI)
        return light;

    l.m_Target = values.m_Target;
    // From position (0,10,0) to target (0,0,0) the difference (0,-10,0) becomes the direction
    // (0,-1,0). Without a target transform the target is the origin, so the light aims there.
    VECTOR3 direction = values.m_Target - values.m_Position;
    // A light on its own target keeps the default direction.
    if (direction.Normalise() != 0.0f)
        l.m_Direction = direction;
    if (values.m_Type == LIGHT_TYPE_DIRECTIONAL)
    {
        l.m_InnerWidth = values.m_Hotspot.value_or(l.m_InnerWidth);
        l.m_OuterWidth = values.m_Falloff.value_or(l.m_OuterWidth);
        SetDirectionalPlanes(l);
    }
    else
    {
        l.m_Hotspot = values.m_HotspotAngle.value_or(l.m_Hotspot);
        l.m_Falloff = values.m_FalloffAngle.value_or(l.m_Falloff);
        // For a spot light the outer width holds the falloff angle in degrees, not a scaled width.
        l.m_OuterWidth = values.m_FalloffAngle.value_or(l.m_OuterWidth);
    }
    return light;
}

} // namespace

// Gathers the block into LIGHT_VALUES and builds the light only at the end, because the type
// decides how the numbers are used. Returns the position after the block, also for a light that is
// skipped, or null when the text ends inside it.
const char* ReadAseLight(const char* text, BBLIGHTLIST& set, float sceneScale, const char* fileName)
{
    if (!text)
        return nullptr;
    // Lengths below are divided by this scale; colours, angles and the multiplier are not.
    const float scale = GetUsableSceneScale(sceneScale);
    const ASE_BLOCK block = FindAseBlock(text);
    LIGHT_VALUES values;
    int nodeTransforms = 0;
    bool ownTransform = true;
    std::string badKeyword;

    const char* next = block.m_Start;
    ASE_KEYWORD keyword;
    while (block.NextKeyword(next, keyword))
    {
        const char* value = keyword.m_Value;
        float numbers[3] = {0, 0, 0};
        // Reads into `numbers` and remembers the first keyword that fails. The scan goes on after
        // a failure, and the light is dropped after the loop with that keyword in the message.
        auto readNumbers = [&](int count) {
            if (ReadAseFloats(value, numbers, count))
                return true;
            if (badKeyword.empty())
                badKeyword.assign(keyword.m_Word, keyword.m_Length);
            return false;
        };
        if (keyword.Is("NODE_NAME"))
        {
            // The first name wins, so the name of the target's transform does not replace the
            // light's.
            if (values.m_Name.empty())
                values.m_Name = ReadAseQuotedName(value);
        }
        else if (keyword.Is("LIGHT_TYPE"))
        {
            values.m_Type = GetLightType(ReadAseQuotedName(value));
            // A light of an unknown type is passed over without a message, and nothing is added to
            // the set.
            if (values.m_Type == 0)
                return block.m_Closed ? block.m_End : nullptr;
        }
        else if (keyword.Is("NODE_TM"))
        {
            // A light with a target has two transforms, its own first; an
            // omni light has only its own.
            ownTransform = values.m_Type == LIGHT_TYPE_OMNI || nodeTransforms % 2 == 0;
            // The count flips between 0 and 1. For a spot light the first transform is its own and
            // the second its target's. The type must be known by then, or an omni light's
            // transform is judged by the count alone.
            nodeTransforms = (nodeTransforms + 1) % 2;
        }
        else if (keyword.Is("TM_POS"))
        {
            if (!readNumbers(3))
                continue;
            VECTOR3 point = AseToEngine(VECTOR3(numbers[0], numbers[1], numbers[2]));
            point.DivideByScalar(scale);
            // Only the light's own position widens the scene bounds; a target is just a point to
            // aim at.
            if (ownTransform)
            {
                values.m_Position = point;
                WidenSceneBounds(point);
            }
            else
                values.m_Target = point;
        }
        else if (keyword.Is("LIGHT_COLOR"))
        {
            if (readNumbers(3))
                values.m_Colour = VECTOR3(numbers[0], numbers[1], numbers[2]);
        }
        else if (keyword.Is("LIGHT_ATTNSTART"))
        {
            if (readNumbers(1))
                values.m_AttenuationStart = numbers[0] / scale;
        }
        else if (keyword.Is("LIGHT_ATTNEND"))
        {
            if (readNumbers(1))
                values.m_AttenuationEnd = numbers[0] / scale;
        }
        else if (keyword.Is("LIGHT_HOTSPOT"))
        {
            if (readNumbers(1))
            {
                // Both forms are kept until MakeLight knows the type: with a scale of 2, a hotspot
                // of 40 is a beam width of 20 for a directional light and an angle of 40 degrees
                // for a spot light.
                values.m_Hotspot = numbers[0] / scale;
                values.m_HotspotAngle = numbers[0];
            }
        }
        else if (keyword.Is("LIGHT_FALLOFF"))
        {
            if (readNumbers(1))
            {
                values.m_Falloff = numbers[0] / scale;
                values.m_FalloffAngle = numbers[0];
            }
        }
        else if (keyword.Is("MULTIPLIER"))
        {
            if (readNumbers(1))
                values.m_Multiplier = numbers[0];
        }
        else if (keyword.Is("DECAY"))
            values.m_Decay = ReadAseInt(value);
    }

    // This test comes before the one for bad numbers because an unclosed block has no end to go on
    // from, whatever its numbers were.
    if (!block.m_Closed)
    {
        PrintCompilerMessage("WARNING - %s: light \"%s\" dropped: the text ends inside its block.\n", fileName,
                             NameOf(values));
        return nullptr;
    }
    if (!badKeyword.empty())
    {
        PrintCompilerMessage("WARNING - %s: light \"%s\" dropped: *%s has a bad number.\n", fileName,
                             NameOf(values), badKeyword.c_str());
        return block.m_End;
    }
    set.m_Lights.push_back(MakeLight(values));
    return block.m_End;
}
