#pragma once
// What the scene readers gather besides the records of a scene: the groups,
// terrain patches, spline shapes, start positions, cameras and imported
// objects, the static ambient colour, the cluster count and the largest
// coordinate seen. They are process-wide, like the compiler's working
// parameters: one compile runs at a time, and ClearSceneLists empties them
// before the next. The world bounds live in the working parameters
// (GetCompileParameters().m_SceneMin / m_SceneMax).

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/matrix.h"
#include "core/vector3.h"
#include "scene/camera_node.h"
#include "scene/scene_node.h"
#include "worldcompiler/tile_records.h"



// No coordinate of a scene may reach this far from the origin.
constexpr float SCENE_WORLD_MAXIMUM = 1000.0f;

constexpr uint32_t SCENE_GROUP_WORLDSPAWN = 1;

struct SCENE_GROUP
{
    uint32_t m_Flags = 0;
    std::string m_Name;
    std::vector<std::unique_ptr<BRUSH>> m_Brushes;
    VECTOR3 m_Position{0, 0, 0};
    VECTOR3 m_Axis{0, 0, 1};
    float m_Angle = 0.0f;
    VECTOR3 m_Scale{1, 1, 1};
    float m_UniformScale = 1.0f;
    int32_t m_Words[10] = {};
};

struct TERRAIN_PATCH
{
    float m_BoxMin[3] = {0, 0, 0};
    float m_BoxMax[3] = {0, 0, 0};
    std::string m_HeightMap;
    std::string m_FirstDiffuse;
    std::string m_SecondDiffuse; // empty for a single material
    float m_FirstTiling[2] = {1, 1};
    float m_SecondTiling[2] = {1, 1};
    float m_FirstOffset[2] = {0, 0};
    float m_SecondOffset[2] = {0, 0};
    int32_t m_Cluster = 0;
};

struct SPLINE_SHAPE
{
    MATRIX m_Matrix; // identity until read
    std::vector<VECTOR3> m_Points;
    std::string m_Name;
};

// A camera of the scene: the node carries its position and rotation.
class SCENE_CAMERA : public CAMERA_NODE
{
public:
    uint8_t m_HasTarget = 0;
    VECTOR3 m_TargetPosition{0, 0, 0};
    float m_Near = 0.0f;
    float m_Far = 0.0f;
    float m_FieldOfView = 0.0f;
    float m_TargetDistance = 0.0f;
    std::string m_CameraName;
};

struct SCENE_LISTS
{
    float m_StaticAmbient[3] = {0, 0, 0};
    int32_t m_ClusterCount = 0;
    // Largest absolute coordinate of any brush vertex or start position.
    float m_LargestCoordinate = 0.0f;
    std::vector<TERRAIN_PATCH> m_Terrain;
    std::vector<std::unique_ptr<SPLINE_SHAPE>> m_Shapes;
    std::vector<VECTOR3> m_Starts;
    std::vector<std::unique_ptr<SCENE_CAMERA>> m_Cameras;
    // The embedded objects made into object files, with their names (the
    // file name without ".obj"), in step.
    std::vector<std::unique_ptr<SCENE_NODE>> m_ImportedNodes;
    std::vector<std::string> m_ObjectNames;
    // Numbers the object files of a compile; never goes back.
    int32_t m_ObjectCounter = 0;
};

SCENE_LISTS& GetSceneLists();
// Empties every list and resets the values; the ambient colour comes from
// the working parameters' settings.
void ClearSceneLists();

// Widens the working parameters' scene bounds over the point.
void WidenSceneBounds(const VECTOR3& point);
// Raises the largest absolute coordinate to the point's; true while it is
// still below SCENE_WORLD_MAXIMUM.
bool NoteSceneCoordinate(const VECTOR3& point);
