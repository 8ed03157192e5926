/*
 * Joins the parts of one embedded object into a single mesh under a new keyed node. The vertex
 * limit and the material merge come first, since the join relies on both: indices must fit 16 bits
 * and material ids must already name merged submaterials. Vertices are then centred on their
 * common box, the glow is written into the materials, and the mesh import fills the mesh attached
 * to the node. A failure at any of these stages returns null, but the parts and the material list
 * may already have been changed by then.
 */
#include <algorithm>
#include <cfloat>

#include "scene/mesh.h"
#include "worldcompiler/compiler_messages.h"
#include "worldcompiler/embedded_objects.h"
#include "worldcompiler/object_materials.h"

namespace
{

// Faces index vertices with 16 bits.
constexpr size_t OBJECT_VERTEX_LIMIT = 65536;

D3DCOLORVALUE ToColour(const float (&values)[4])
{
    return D3DCOLORVALUE{values[0], values[1], values[2], values[3]};
}

D3DMATERIAL9 ToDeviceMaterial(const LIGHTING_MATERIAL& lighting)
{
    D3DMATERIAL9 material = {};
    material.Diffuse = ToColour(lighting.m_Diffuse);
    material.Ambient = ToColour(lighting.m_Ambient);
    material.Specular = ToColour(lighting.m_Specular);
    material.Emissive = ToColour(lighting.m_Emissive);
    material.Power = lighting.m_Power;
    return material;
}

} // namespace

std::unique_ptr<KEYED_MESH_NODE> AssembleEmbeddedObject(std::vector<EMBEDDED_OBJECT_PART>& parts,
                                                        MATERIAL_LIST& materials, FILEREADER* source)
{
    // The code below takes the object's name and its leading material from the first part, so
    // there must be one.
    if (parts.empty())
        return nullptr;
    const char* name = parts.front().m_Name.c_str();
    size_t vertexCount = 0;
    for (const EMBEDDED_OBJECT_PART& part : parts)
        vertexCount += part.m_Vertices.size();
    // Exactly 65536 vertices still pass, because the highest index is then 65535.
    if (vertexCount > OBJECT_VERTEX_LIMIT)
    {
        PrintCompilerMessage("ERROR - object '%s' has %zu vertices, more than %zu\n", name, vertexCount,
                             OBJECT_VERTEX_LIMIT);
        return nullptr;
    }

    // The parts' material ids are rewritten to the merged submaterials
    // before they are joined.
    std::vector<int32_t> references;
    std::vector<std::vector<int32_t>> materialIds;
    for (EMBEDDED_OBJECT_PART& part : parts)
    {
        references.push_back(part.m_MaterialReference);
        // The id lists are moved out, so once this loop has run the caller's parts hold none, even
        // if a later step fails.
        materialIds.push_back(std::move(part.m_MaterialIds));
        part.m_MaterialIds.clear();
    }
    std::unique_ptr<MATERIAL_DATA> material = MergeObjectMaterials(references, materialIds, materials);
    if (!material)
    {
        PrintCompilerMessage("ERROR - object '%s' refers to a material that does not exist\n", name);
        return nullptr;
    }

    MESH_IMPORT import;
    import.m_ObjectName = name;
    // The box starts inside out, so the first vertex sets both of its ends.
    VECTOR3 boxMin(FLT_MAX, FLT_MAX, FLT_MAX), boxMax(-FLT_MAX, -FLT_MAX, -FLT_MAX);
    for (size_t index = 0; index < parts.size(); ++index)
    {
        const EMBEDDED_OBJECT_PART& part = parts[index];
        // Both bases are taken before this part's own entries are appended. They are counted apart
        // because a part may have different numbers of vertices and texture vertices.
        const size_t vertexBase = import.m_Vertices.size();
        const size_t textureBase = import.m_TextureVertices.size();
        for (const VECTOR3& position : part.m_Vertices)
        {
            IMPORT_VERTEX vertex;
            vertex.m_Position = position;
            import.m_Vertices.push_back(vertex);
            boxMin.Set(std::min(boxMin.x, position.x), std::min(boxMin.y, position.y), std::min(boxMin.z, position.z));
            boxMax.Set(std::max(boxMax.x, position.x), std::max(boxMax.y, position.y), std::max(boxMax.z, position.z));
        }
        for (const EMBEDDED_OBJECT_FACE& face : part.m_Faces)
        {
            MESH_FACE meshFace;
            IMPORT_TEXTURE_FACE textureFace;
            for (int corner = 0; corner < 3; ++corner)
            {
                // Part indices start at 0 and are shifted past the earlier parts: after a part of
                // 8 vertices, corner 3 of the next becomes 11. The limit checked above keeps the
                // sum within 16 bits for corners that are in range for their part.
                meshFace.m_Vertices[corner] = uint16_t(vertexBase + size_t(face.m_Vertices[corner]));
                textureFace.m_Corners[corner] = int32_t(textureBase + size_t(face.m_TextureVertices[corner]));
            }
            import.m_Faces.push_back(meshFace);
            import.m_TextureFaces.push_back(textureFace);
        }
        import.m_TextureVertices.insert(import.m_TextureVertices.end(), part.m_TextureVertices.begin(),
                                        part.m_TextureVertices.end());
        import.m_CornerNormals.insert(import.m_CornerNormals.end(), part.m_CornerNormals.begin(),
                                      part.m_CornerNormals.end());
        import.m_MaterialIds.insert(import.m_MaterialIds.end(), materialIds[index].begin(), materialIds[index].end());
    }
    if (import.m_Vertices.empty())
    {
        boxMin = VECTOR3(0, 0, 0);
        boxMax = VECTOR3(0, 0, 0);
    }
    // A box from 2 to 6 along x has its centre at 4, which leaves its vertices between -2 and 2.
    const VECTOR3 centre = (boxMin + boxMax) * 0.5f;
    for (IMPORT_VERTEX& vertex : import.m_Vertices)
        vertex.m_Position -= centre;

    // The object glows by its self-illumination; the first part's material
    // carries the same glow and lights the mesh.
    const float glow = material->m_SelfIllumination;
    // Only the three colour values are replaced; the fourth keeps what it had.
    if (material->m_Lighting)
        std::fill(material->m_Lighting->m_Emissive, material->m_Lighting->m_Emissive + 3, glow);
    // This is the entry in the shared list, not a copy, so the glow stays on it for whatever uses
    // that material afterwards.
    MATERIAL_DATA& firstMaterial = *materials[size_t(references.front())];
    if (firstMaterial.m_Lighting)
        std::fill(firstMaterial.m_Lighting->m_Emissive, firstMaterial.m_Lighting->m_Emissive + 3, glow);
    // The merged material's lighting serves only when the first part's material has none; with
    // neither, the mesh's material is left unset here.
    const LIGHTING_MATERIAL* lighting =
        firstMaterial.m_Lighting ? firstMaterial.m_Lighting.get() : material->m_Lighting.get();

    auto node = std::make_unique<KEYED_MESH_NODE>();
    node->m_Kind = (node->m_Kind & ~uint32_t(NODE_KIND_WORLD_SPACE)) | NODE_KIND_DERIVED_TRANSFORM;
    auto mesh = std::make_unique<MESH>();
    mesh->m_OwnerNode = node.get();
    if (lighting)
    {
        mesh->m_OwnMaterial = ToDeviceMaterial(*lighting);
        mesh->m_Material = &mesh->m_OwnMaterial;
    }
    // The plain pointer is kept because release() empties the owning one, and the import still has
    // to fill the mesh.
    MESH* built = mesh.get();
    node->AddMesh(mesh.release(), 0.0f);

    import.m_Mesh = built;
    import.m_Material = material.get();
    import.m_RecomputeNormals = true;
    // Returning here destroys the node, which is still owned locally.
    if (!BuildImportedMesh(import, source))
        return nullptr;

    node->SetRotation(MATRIX());
    // Standing the node at the centre undoes the shift of the vertices, so the object appears
    // where the scene placed it.
    node->SetPosition(centre);
    node->MarkChanged();
    return node;
}
