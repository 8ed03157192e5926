#pragma once
// The objects of an ".ASE" scene that are not world brushes: embedded
// objects, each made into an object file beside the scene's other outputs,
// and the player start positions.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/vector3.h"
#include "scene/mesh_node.h"
#include "worldcompiler/mesh_import.h"
#include "worldcompiler/tile_records.h"

class FILEREADER;
struct SCENE_COMPILE_SETTINGS;
struct SCENE_GROUP;

enum ASE_OBJECT_KIND
{
    ASE_OBJECT_EMBEDDED = 3,
    ASE_OBJECT_START = 4,
};

using MATERIAL_LIST = std::vector<std::unique_ptr<MATERIAL_DATA>>;
using PORTAL_LIST = std::vector<std::unique_ptr<PORTAL>>;

// Reads one object block from `text` (just after its keyword). An embedded
// object is written as "<scene>_object_<n>.obj" in the settings' output
// folder (the scene name's file part only) and joins the scene lists'
// imported nodes; a start position joins their starts. `groupEnd` reads
// nothing and only finishes what earlier calls inside a group gathered.
// Returns the position after the block, or null: always for an embedded
// object when the settings ask for no embedded objects, and when the text
// ends inside the block.
const char* ReadAseWorldObject(const char* sceneName, MATERIAL_LIST& materials, const char* text,
                               SCENE_GROUP* worldspawn, PORTAL_LIST& portals, int pass, bool inGroup,
                               bool groupEnd, int kind, const SCENE_COMPILE_SETTINGS& settings,
                               FILEREADER* source);

// One face of an embedded object: corners already in the engine's winding.
struct EMBEDDED_OBJECT_FACE
{
    int32_t m_Vertices[3] = {0, 0, 0};
    int32_t m_TextureVertices[3] = {0, 0, 0};
    VECTOR3 m_Normal{0, 0, 0};
};

// What one object block gives, in engine axes. The per-face lists run in
// step with the faces.
struct EMBEDDED_OBJECT_PART
{
    std::string m_Name;
    std::vector<VECTOR3> m_Vertices;
    std::vector<EMBEDDED_OBJECT_FACE> m_Faces;
    std::vector<TEXTURE_COORDINATE> m_TextureVertices;
    std::vector<IMPORT_CORNER_NORMALS> m_CornerNormals; // per face, in its corner order
    std::vector<int32_t> m_MaterialIds;                 // per face
    int32_t m_MaterialReference = 0;
};

// Reads one embedded-object block into `part` and makes it safe to import:
// the material reference and ids, vertex and texture-vertex indices are
// brought into range, and an object without texture vertices gets (0, 0)
// for every vertex. `accepted` is false (with a message naming the object)
// for an object that cannot be imported. The position after the block, or
// null when the text ends inside it.
const char* ReadEmbeddedObjectPart(const char* text, const MATERIAL_LIST& materials,
                                   const SCENE_COMPILE_SETTINGS& settings, EMBEDDED_OBJECT_PART& part,
                                   bool& accepted);

// Builds one keyed mesh node from the parts: their vertices centred on the
// middle of their box (the node stands there), one mesh through the mesh
// import with the parts' merged material. The parts' material ids are
// rewritten to the merged material's submaterials. Null (with a message)
// when the object cannot be built.
std::unique_ptr<KEYED_MESH_NODE> AssembleEmbeddedObject(std::vector<EMBEDDED_OBJECT_PART>& parts,
                                                        MATERIAL_LIST& materials, FILEREADER* source);
