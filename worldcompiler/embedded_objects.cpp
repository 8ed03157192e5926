#include "worldcompiler/embedded_objects.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>

#include "core/ase_text.h"
#include "core/path_utils.h"
#include "scene/object_file.h"
#include "worldcompiler/compile_settings.h"
#include "worldcompiler/compiler_messages.h"
#include "worldcompiler/scene_lists.h"

namespace
{

// A face normal this much shorter than unit length was exported wrongly.
constexpr float SHORTEST_FACE_NORMAL = 0.9f;

// Parts of objects read inside a group wait here until the group ends.
std::vector<EMBEDDED_OBJECT_PART>& AccumulatedParts()
{
    static std::vector<EMBEDDED_OBJECT_PART> parts;
    return parts;
}

// A position of the text in engine axes and units.
VECTOR3 ScenePoint(const float (&xyz)[3], float scale)
{
    return AseToEngine(VECTOR3(xyz[0] / scale, xyz[1] / scale, xyz[2] / scale));
}

// The rest of the keyword's line, kept inside the block, so that a value
// missing from one line is never taken from the next. It is made only for a
// keyword that is read, and ends before the same keyword comes again on the
// line: keywords repeated on one long line each read a part of their own.
class KEYWORD_LINE
{
public:
    KEYWORD_LINE(const ASE_KEYWORD& keyword, const char* end) : m_Keyword(keyword), m_End(end) {}
    const std::string& GetText()
    {
        if (!m_Made)
        {
            const char* begin = m_Keyword.m_Word + m_Keyword.m_Length;
            const char* stop =
                FindAseLineEnd(begin, m_End, std::string_view(m_Keyword.m_Word, m_Keyword.m_Length));
            if (begin < stop)
                m_Text.assign(begin, stop);
            m_Made = true;
        }
        return m_Text;
    }
    const char* GetValues() { return SkipAseBlanks(GetText().c_str()); }

private:
    const ASE_KEYWORD& m_Keyword;
    const char* m_End;
    std::string m_Text;
    bool m_Made = false;
};

// The integer after `label` on the line (0 when the label is missing), and
// where reading stopped.
int32_t IntegerAfter(const std::string& line, const char* label, size_t& from)
{
    const size_t at = line.find(label, from);
    if (at == std::string::npos)
        return 0;
    from = at + std::strlen(label);
    return ReadAseInt(SkipAseBlanks(line.c_str() + from));
}

// Where the values of one object block go while it is read.
struct OBJECT_READING
{
    EMBEDDED_OBJECT_PART m_Part;
    int m_Kind = ASE_OBJECT_EMBEDDED;
    float m_Scale = 1.0f;
    VECTOR3 m_Position{0, 0, 0};
    bool m_PositionFinite = true;
    bool m_AllFinite = true;
    // The face whose corner normals the next vertex normals give, and the
    // corner they fill next.
    int32_t m_NormalFace = -1;
    int m_NormalCorner = 3;
};

void ReportDroppedRecord(const OBJECT_READING& reading, const char* keyword, int32_t face)
{
    PrintCompilerMessage("ERROR - object '%s': *%s names face %i of %zu (ignored)\n", reading.m_Part.m_Name.c_str(),
                         keyword, face, reading.m_Part.m_Faces.size());
}

// A face index of a later record: the faces come first in the text.
bool IsFaceIndex(const OBJECT_READING& reading, int32_t face)
{
    return face >= 0 && size_t(face) < reading.m_Part.m_Faces.size();
}

void ReadVertex(OBJECT_READING& reading, const char* values)
{
    float xyz[3] = {0, 0, 0};
    const bool finite = ReadAseFloats(NextAseWord(values), xyz, 3);
    const VECTOR3 vertex = ScenePoint(xyz, reading.m_Scale);
    if (!finite || !IsFinite(vertex))
    {
        reading.m_AllFinite = false;
        return;
    }
    if (reading.m_Kind == ASE_OBJECT_START)
    {
        WidenSceneBounds(vertex);
        if (!NoteSceneCoordinate(vertex))
            PrintCompilerMessage("ERROR - vertex exceeds the world maximum.\n");
    }
    reading.m_Part.m_Vertices.push_back(vertex);
}

void ReadFace(OBJECT_READING& reading, const std::string& line)
{
    size_t from = 0;
    const int32_t a = IntegerAfter(line, "A:", from);
    const int32_t b = IntegerAfter(line, "B:", from);
    const int32_t c = IntegerAfter(line, "C:", from);
    size_t idFrom = 0;
    const int32_t id = IntegerAfter(line, "*MESH_MTLID", idFrom);
    EMBEDDED_OBJECT_FACE face;
    // The package winds its faces the other way round.
    face.m_Vertices[0] = c;
    face.m_Vertices[1] = b;
    face.m_Vertices[2] = a;
    reading.m_Part.m_Faces.push_back(face);
    reading.m_Part.m_MaterialIds.push_back(id);
    reading.m_Part.m_CornerNormals.emplace_back();
}

void ReadTextureVertex(OBJECT_READING& reading, const char* values)
{
    float uv[2] = {0, 0};
    if (!ReadAseFloats(NextAseWord(values), uv, 2))
    {
        reading.m_AllFinite = false;
        return;
    }
    reading.m_Part.m_TextureVertices.push_back(TEXTURE_COORDINATE{uv[0], -uv[1]});
}

void ReadTextureFace(OBJECT_READING& reading, const char* values)
{
    const int32_t face = ReadAseInt(values);
    if (!IsFaceIndex(reading, face))
    {
        ReportDroppedRecord(reading, "MESH_TFACE", face);
        return;
    }
    int32_t corners[3] = {0, 0, 0};
    const char* p = values;
    for (int32_t& corner : corners)
    {
        p = NextAseWord(p);
        corner = ReadAseInt(p);
    }
    int32_t* target = reading.m_Part.m_Faces[size_t(face)].m_TextureVertices;
    target[0] = corners[2];
    target[1] = corners[1];
    target[2] = corners[0];
}

void ReadFaceNormal(OBJECT_READING& reading, const char* values)
{
    reading.m_NormalFace = -1;
    reading.m_NormalCorner = 3;
    const int32_t face = ReadAseInt(values);
    if (!IsFaceIndex(reading, face))
    {
        ReportDroppedRecord(reading, "MESH_FACENORMAL", face);
        return;
    }
    float xyz[3] = {0, 0, 0};
    if (!ReadAseFloats(NextAseWord(values), xyz, 3))
    {
        reading.m_AllFinite = false;
        return;
    }
    const VECTOR3 normal = AseToEngine(VECTOR3(xyz[0], xyz[1], xyz[2]));
    if (normal.Length() < SHORTEST_FACE_NORMAL)
        PrintCompilerMessage("ERROR - bad ASE poly normal!\n");
    reading.m_Part.m_Faces[size_t(face)].m_Normal = normal;
    reading.m_NormalFace = face;
    reading.m_NormalCorner = 0;
}

// The vertex normals follow their face normal, one per corner of the face
// as the package winds it; they are stored in the engine's winding.
void ReadVertexNormal(OBJECT_READING& reading, const char* values)
{
    if (reading.m_NormalFace < 0 || reading.m_NormalCorner > 2)
        return;
    float xyz[3] = {0, 0, 0};
    if (!ReadAseFloats(NextAseWord(values), xyz, 3))
    {
        reading.m_AllFinite = false;
        return;
    }
    VECTOR3 normal = AseToEngine(VECTOR3(xyz[0], xyz[1], xyz[2]));
    normal.Normalise();
    reading.m_Part.m_CornerNormals[size_t(reading.m_NormalFace)].m_Normals[2 - reading.m_NormalCorner] = normal;
    ++reading.m_NormalCorner;
}

void ReadKeyword(OBJECT_READING& reading, const ASE_KEYWORD& keyword, const char* end, size_t materialCount)
{
    KEYWORD_LINE line(keyword, end);
    EMBEDDED_OBJECT_PART& part = reading.m_Part;
    if (keyword.Is("NODE_NAME"))
        part.m_Name = ReadAseQuotedName(line.GetValues());
    else if (keyword.Is("TM_POS"))
    {
        float xyz[3] = {0, 0, 0};
        const bool finite = ReadAseFloats(line.GetValues(), xyz, 3);
        reading.m_Position = ScenePoint(xyz, reading.m_Scale);
        reading.m_PositionFinite = finite && IsFinite(reading.m_Position);
    }
    else if (keyword.Is("MESH_VERTEX"))
        ReadVertex(reading, line.GetValues());
    else if (keyword.Is("BSP_CLUSTER"))
    {
        int32_t& clusters = GetSceneLists().m_ClusterCount;
        clusters = std::max(clusters, ReadAseInt(line.GetValues()));
    }
    else if (reading.m_Kind != ASE_OBJECT_EMBEDDED)
        return;
    else if (keyword.Is("MESH_FACE"))
        ReadFace(reading, line.GetText());
    else if (keyword.Is("MESH_TVERT"))
        ReadTextureVertex(reading, line.GetValues());
    else if (keyword.Is("MESH_TFACE"))
        ReadTextureFace(reading, line.GetValues());
    else if (keyword.Is("MESH_FACENORMAL"))
        ReadFaceNormal(reading, line.GetValues());
    else if (keyword.Is("MESH_VERTEXNORMAL"))
        ReadVertexNormal(reading, line.GetValues());
    else if (keyword.Is("MATERIAL_REF"))
    {
        const int32_t reference = ReadAseInt(line.GetValues());
        part.m_MaterialReference = (reference >= 0 && size_t(reference) <= materialCount) ? reference : 0;
    }
    else if (keyword.Is("WIREFRAME_COLOR"))
        part.m_MaterialReference = 0;
}

// Reads the block after `text`; the position after it, or null when the
// text ends inside it.
const char* ReadObjectBlock(const char* text, OBJECT_READING& reading, size_t materialCount)
{
    const char* end = FindAseBlockEnd(text);
    if (!end)
        return nullptr;
    const char* open = std::strchr(text, '{');
    ASE_KEYWORD_SCAN scan(open, end);
    ASE_KEYWORD keyword;
    while (scan.Next(keyword))
        ReadKeyword(reading, keyword, end, materialCount);
    return end;
}

// The checks an object must pass to be imported, and the repairs that make
// every index it holds safe to follow.
bool CheckEmbeddedObject(EMBEDDED_OBJECT_PART& part, const MATERIAL_LIST& materials, bool allFinite)
{
    const char* name = part.m_Name.c_str();
    if (!allFinite)
    {
        PrintCompilerMessage("ERROR - a number of object '%s' is not finite (not loaded)\n", name);
        return false;
    }
    if (part.m_Vertices.empty())
    {
        PrintCompilerMessage("ERROR - no vertices for object '%s' (not loaded)\n", name);
        return false;
    }
    if (part.m_Faces.empty())
    {
        PrintCompilerMessage("ERROR - no faces for object '%s' (not loaded)\n", name);
        return false;
    }
    if (materials.empty())
    {
        PrintCompilerMessage("ERROR - no materials for object '%s' (not loaded)\n", name);
        return false;
    }
    if (part.m_TextureVertices.empty())
    {
        PrintCompilerMessage("ERROR - no UV mapping set for object '%s' (0,0) will be set for every vertex)\n", name);
        part.m_TextureVertices.assign(part.m_Vertices.size(), TEXTURE_COORDINATE{0.0f, 0.0f});
    }

    // A reference just past the list means the last material.
    int32_t& reference = part.m_MaterialReference;
    if (reference < 0)
        reference = 0;
    if (size_t(reference) >= materials.size())
        reference = int32_t(materials.size()) - 1;
    const MATERIAL_DATA* material = materials[size_t(reference)].get();
    const size_t submaterials = material ? material->m_Submaterials.size() : 0;
    for (int32_t& id : part.m_MaterialIds)
        if (id < 0 || (id != 0 && size_t(id) >= submaterials))
            id = 0;

    const size_t vertices = part.m_Vertices.size();
    const size_t textureVertices = part.m_TextureVertices.size();
    for (EMBEDDED_OBJECT_FACE& face : part.m_Faces)
        for (int corner = 0; corner < 3; ++corner)
        {
            if (face.m_Vertices[corner] < 0 || size_t(face.m_Vertices[corner]) >= vertices)
                face.m_Vertices[corner] = 0;
            if (face.m_TextureVertices[corner] < 0 || size_t(face.m_TextureVertices[corner]) >= textureVertices)
                face.m_TextureVertices[corner] = 0;
        }
    return true;
}

// The scene name without its folders: object files are written only into
// the output folder.
std::string SceneFilePart(const char* sceneName)
{
    return sceneName ? GetFileName(sceneName) : "";
}

// Makes the accumulated parts one object file and lists it.
void ImportAccumulatedParts(const char* sceneName, MATERIAL_LIST& materials,
                            const SCENE_COMPILE_SETTINGS& settings, FILEREADER* source)
{
    std::vector<EMBEDDED_OBJECT_PART>& parts = AccumulatedParts();
    SCENE_LISTS& lists = GetSceneLists();
    const std::string objectName = SceneFilePart(sceneName) + "_object_" + std::to_string(lists.m_ObjectCounter);
    const std::string nodeName = parts.front().m_Name.empty() ? objectName : parts.front().m_Name;

    PrintCompilerMessage("[Reading embedded object '%s']%35s\r", nodeName.c_str(), "");
    std::unique_ptr<KEYED_MESH_NODE> node = AssembleEmbeddedObject(parts, materials, source);
    PrintCompilerMessage("%71s\r", "");
    if (!node)
    {
        PrintCompilerMessage("ERROR - object '%s' could not be imported (no file written)\n", nodeName.c_str());
        return;
    }
    node->SetName(nodeName.c_str());

    std::filesystem::path path = objectName + ".obj";
    if (!settings.m_OutputFolder.empty())
        path = std::filesystem::path(settings.m_OutputFolder) / path;
    if (!SaveObjectFileAt(node.get(), path.string().c_str()))
    {
        PrintCompilerMessage("ERROR - object '%s' could not be written to '%s'\n", nodeName.c_str(),
                             path.string().c_str());
        return;
    }
    // Numbers go only to written files, so the listed names run without gaps.
    ++lists.m_ObjectCounter;
    lists.m_ImportedNodes.push_back(std::move(node));
    lists.m_ObjectNames.push_back(objectName);
}

} // namespace

const char* ReadEmbeddedObjectPart(const char* text, const MATERIAL_LIST& materials,
                                   const SCENE_COMPILE_SETTINGS& settings, EMBEDDED_OBJECT_PART& part,
                                   bool& accepted)
{
    accepted = false;
    OBJECT_READING reading;
    reading.m_Scale = settings.m_SceneScale;
    const char* end = ReadObjectBlock(text, reading, materials.size());
    if (!end)
        return nullptr;
    part = std::move(reading.m_Part);
    accepted = CheckEmbeddedObject(part, materials, reading.m_AllFinite);
    return end;
}

const char* ReadAseWorldObject(const char* sceneName, MATERIAL_LIST& materials, const char* text,
                               SCENE_GROUP* /*worldspawn*/, PORTAL_LIST& /*portals*/, int /*pass*/, bool inGroup,
                               bool groupEnd, int kind, const SCENE_COMPILE_SETTINGS& settings, FILEREADER* source)
{
    if (!text)
        return nullptr;
    if (kind == ASE_OBJECT_START)
    {
        OBJECT_READING reading;
        reading.m_Kind = ASE_OBJECT_START;
        reading.m_Scale = settings.m_SceneScale;
        const char* end = ReadObjectBlock(text, reading, materials.size());
        if (!end)
            return nullptr;
        if (reading.m_PositionFinite)
            GetSceneLists().m_Starts.push_back(reading.m_Position);
        else
            PrintCompilerMessage("ERROR - start position '%s' is not finite (ignored)\n",
                                 reading.m_Part.m_Name.c_str());
        return end;
    }
    if (kind != ASE_OBJECT_EMBEDDED)
        return FindAseBlockEnd(text);
    if (AseSkipsEmbeddedObjects(settings))
        return nullptr;

    std::vector<EMBEDDED_OBJECT_PART>& parts = AccumulatedParts();
    const char* end = text;
    if (!groupEnd)
    {
        EMBEDDED_OBJECT_PART part;
        bool accepted = false;
        end = ReadEmbeddedObjectPart(text, materials, settings, part, accepted);
        if (!end)
            return nullptr;
        if (!accepted)
            return end;
        parts.push_back(std::move(part));
    }
    if (!inGroup && !parts.empty())
        ImportAccumulatedParts(sceneName, materials, settings, source);
    if (!inGroup)
        parts.clear();
    return end;
}
