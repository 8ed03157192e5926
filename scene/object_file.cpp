/*
 * Reads and writes object files and creates the nodes their kind words ask for. LoadObjectFile
 * opens the file, checks the header, creates the root from its kind and lets the node's Load read
 * the rest; SaveObjectFileAt writes the same header in the same order and then calls the node's
 * Save. Particle roots depend on a factory that must be registered before such a file is loaded.
 */
#include "scene/object_file.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "core/binary_file.h"
#include "core/file_reader.h"
#include "core/path_utils.h"
#include "render/renderer.h"
#include "scene/bone_node.h"
#include "scene/camera_node.h"
#include "scene/chunk_input.h"
#include "scene/light_node.h"
#include "scene/mesh_node.h"
#include "scene/mesh_services.h"

namespace
{

PARTICLE_NODE_FACTORY s_ParticleFactory = nullptr;

} // namespace

void SetParticleNodeFactory(PARTICLE_NODE_FACTORY factory)
{
    s_ParticleFactory = factory;
}

SCENE_NODE* CreateChildNodeOfKind(uint32_t kind)
{
    // Only the low byte counts here, and the order of the tests decides when several bits are set:
    // a kind with both the keyed-mesh and the mesh bit gives a KEYED_MESH_NODE. Null also comes
    // back when the allocation fails.
    const uint32_t low = kind & 0xFF;
    if (low & NODE_KIND_KEYED_MESH)
        return new (std::nothrow) KEYED_MESH_NODE();
    if (low & NODE_KIND_MESH)
        return new (std::nothrow) MESH_NODE();
    if (low & NODE_KIND_BONE)
        return new (std::nothrow) BONE_NODE();
    if (low & NODE_KIND_GROUP)
        return new (std::nothrow) GROUP_NODE();
    if (low & NODE_KIND_LIGHT)
        return new (std::nothrow) LIGHT_NODE();
    if (low & NODE_KIND_CAMERA)
        return new (std::nothrow) CAMERA_NODE();
    return nullptr;
}

SCENE_NODE* CreateRootNodeOfKind(uint32_t kind)
{
    // The low byte's class bits come first; a low byte without one (the
    // placement bits of a saved particle node, 0x201) still leaves 0x200.
    if (SCENE_NODE* node = CreateChildNodeOfKind(kind))
        return node;
    if ((kind & NODE_KIND_PARTICLE_EFFECT) && s_ParticleFactory)
        return s_ParticleFactory();
    return nullptr;
}

FILEREADER* FindObjectFile(const char* name)
{
    if (!name || !*name || !g_Renderer)
        return nullptr;
    FILEREADER* reader = g_Renderer->GetFileReader(0);
    if (!reader)
        reader = g_Renderer->GetFileReader(1);
    if (!reader)
        return nullptr;
    // The folder part of the name is dropped. With the folder "objects" and the name
    // "old\chair.obj", "objects\chair.obj" is tried first and then "chair.obj".
    const char* file = GetFileName(name);
    const char* folder = GetObjectSourceFolder();
    if (folder && *folder)
    {
        const std::string path = std::string(folder) + "\\" + file;
        if (reader->OpenFile(path.c_str(), FILE_MODE_BINARY))
            return reader;
    }
    return reader->OpenFile(file, FILE_MODE_BINARY) ? reader : nullptr;
}

SCENE_NODE* LoadObjectFile(const char* name, FILEREADER* reader, FILEREADER* textureSource)
{
    if (!name)
        return nullptr;
    // A reader that was passed in opens the name exactly as given; the object folder plays no
    // part.
    if (reader)
    {
        if (!reader->OpenFile(name, FILE_MODE_BINARY))
            return nullptr;
    }
    else if (!(reader = FindObjectFile(name)))
        return nullptr;

    CHUNK_INPUT input(*reader);
    char tag[16];
    uint32_t version = 0, kind = 0;
    // The || chain reads tag, version and kind in file order and stops at the first failure.
    // Versions 0 to 5 are accepted, and nothing has been allocated yet when the header is refused.
    if (!input.String(tag, int(sizeof(tag))) || std::strcmp(tag, "IOBJ") != 0 || !input.UInt(version) ||
        version > IOBJ_VERSION || !input.UInt(kind))
    {
        reader->Close();
        return nullptr;
    }
    std::unique_ptr<SCENE_NODE> node(CreateRootNodeOfKind(kind));
    if (!node)
    {
        reader->Close();
        return nullptr;
    }
    std::unique_ptr<FILEREADER> clone;
    // Textures must come through a different reader than the node records, so passing the same one
    // counts as passing none.
    if (!textureSource || textureSource == reader)
    {
        clone.reset(reader->Clone());
        if (!clone)
        {
            reader->Close();
            return nullptr;
        }
        textureSource = clone.get();
    }
    const int loaded = node->Load(*reader, *textureSource);
    // The clone lives only as long as Load, so a node must not keep the texture source for later
    // use.
    clone.reset();
    reader->Close();
    // On failure the unique_ptr deletes the partly loaded tree; on success release hands it to the
    // caller.
    return loaded ? node.release() : nullptr;
}

int SaveObjectFileAt(SCENE_NODE* node, const char* path)
{
    if (!node || !path)
        return 0;
    BINARY_FILE file;
    if (!file.Create(path))
        return 0;
    file.WriteString("IOBJ");
    file.WriteInt(int32_t(IOBJ_VERSION));
    file.WriteInt(int32_t(node->m_Kind));
    const int saved = node->Save(file);
    file.Close();
    // Success needs both a nonzero result from Save and no file error after Close.
    return saved && GetBinaryFileError() == BINARY_FILE_OK ? saved : 0;
}

int SaveObjectFile(SCENE_NODE* node, const char* name)
{
    if (!name)
        return 0;
    const char* folder = GetObjectSourceFolder();
    std::string path = (folder && *folder) ? std::string(folder) + "\\" + name : std::string(name);
    // A null node is caught in SaveObjectFileAt before a file is created.
    return SaveObjectFileAt(node, path.c_str());
}
