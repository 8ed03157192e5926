#pragma once
// Object files ("IOBJ", usually ".obj"): one root node record whose records
// carry their children's; mesh-bearing records embed "IMSH" chunks.
//
//   string "IOBJ", int32 version (5 written, up to 5 read), int32 root kind,
//   then the root's node record.

#include <cstdint>

class FILEREADER;
class SCENE_NODE;

constexpr uint32_t IOBJ_VERSION = 5;

// Opens and loads one object file: through `reader` when given, else through
// FindObjectFile. Textures come from `textureSource`, else from a clone of the
// reader. The new tree belongs to the caller; null on any failure.
SCENE_NODE* LoadObjectFile(const char* name, FILEREADER* reader, FILEREADER* textureSource);
// Writes an object file in the object folder (GetObjectSourceFolder) when one
// is set, else at the name itself; 0 on failure.
int SaveObjectFile(SCENE_NODE* node, const char* name);
// Writes an object file at a path as given; 0 on failure.
int SaveObjectFileAt(SCENE_NODE* node, const char* path);

// Opens an object file for reading: the file-name part of the name in the
// object folder ("%s\%s"), then alone, through the primary file source or
// the default one. The reader positioned on the file, or null.
FILEREADER* FindObjectFile(const char* name);

// A new empty node for a child record's kind word (tested 0x08, 0x04, 0x10,
// 0x20, 0x40, 0x80 in the low byte); null for any other kind.
SCENE_NODE* CreateChildNodeOfKind(uint32_t kind);
// The same for a root, which may also be a particle-effect node (0x200).
SCENE_NODE* CreateRootNodeOfKind(uint32_t kind);

// The particle-effect node belongs to the props subsystem: it registers its
// factory here so that object files can hold one.
using PARTICLE_NODE_FACTORY = SCENE_NODE* (*)();
void SetParticleNodeFactory(PARTICLE_NODE_FACTORY factory);
