#pragma once
// What meshes ask of the renderer, in one place: buffers from its device (or
// system-memory buffers of the same shape when there is no device, so that
// meshes work headless), textures and materials, capabilities and the
// skinning switches.

#include <cstdint>

// The stream result codes of the file reader clash with the window layer's
// macros unless the reader comes first.
#include "core/file_reader.h"
#include "platform/graphics/d3d9.h"

class FILEREADER;
class MESH;
class TEXTURE;

// Vertex and index buffers: the renderer's device when it has one, else
// system memory. Buffers of either kind are released with Release().
HRESULT CreateMeshVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool, IDirect3DVertexBuffer9** out);
HRESULT CreateMeshIndexBuffer(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool, IDirect3DIndexBuffer9** out);
// Tests make the next `count` buffer locks of system-memory buffers fail.
void FailNextMeshBufferLocks(int count);

// The renderer's device; null without one.
IDirect3DDevice9* GetMeshDevice();

// Capabilities (false/0 without a device).
bool HasHardwareVertexProcessing();
int GetVertexCacheSize();
int GetVertexShaderMajorVersion();
int GetMaxVertexStreams();
// Whether the device generates sphere-map texture coordinates.
bool CanGenerateSphereMapCoordinates();

// Textures through the renderer's texture cache; null without a renderer.
TEXTURE* LoadMeshTexture(const char* name, FILEREADER* source);
TEXTURE* LoadMeshBumpMap(const char* name, FILEREADER* source);
// The renderer's blank bump map with an added reference.
TEXTURE* GetBlankBumpMap();
void ReleaseMeshTexture(TEXTURE* texture);
const char* GetMeshTextureName(const TEXTURE* texture);
// The renderer's file source for textures of a mesh read without one,
// bound to the same source as `like`; null when there is none.
FILEREADER* GetMeshTextureSource(FILEREADER& like);
// The shared material equal to the 17 values; null without a renderer.
const D3DMATERIAL9* FindOrAddMeshMaterial(const float values[17]);

// Object-file folder of the renderer (empty when not set).
const char* GetObjectSourceFolder();
void SetObjectSourceFolder(const char* folder);
