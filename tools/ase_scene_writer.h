#pragma once
// Writes ".ASE" scene text laid out as the modelling package's exporter lays
// it out: one keyword a line, blocks indented by tabs, decimals with four
// places and never an exponent, names in double quotes. Positions are in the
// package's axes (z up). For the sample's modelled scenes and test fixtures;
// the same records always give the same bytes.

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "core/vector3.h"

class ASE_SCENE_WRITER
{
public:
    // "*KEYWORD", followed by the values when there are any.
    void Line(const char* keyword, const std::string& values = "");
    void Quoted(const char* keyword, const std::string& name);
    void Integer(const char* keyword, int64_t value);
    void Floats(const char* keyword, std::initializer_list<float> values);
    void Point(const char* keyword, const VECTOR3& point) { Floats(keyword, {point.x, point.y, point.z}); }
    // "*KEYWORD values {", and what follows goes one tab deeper until Close.
    void Open(const char* keyword, const std::string& values = "");
    void Close();

    // The text so far; every block closed once Close has matched each Open.
    const std::string& GetText() const { return m_Text; }
    int GetDepth() const { return m_Depth; }

private:
    void Indent();

    std::string m_Text;
    int m_Depth = 0;
};

// A decimal with four places, as the exporter writes them: "-0.0000" is
// written "0.0000", and a value that is not finite as "0.0000" (the text
// cannot spell one).
std::string FormatAseFloat(float value);
// The text in double quotes; quotes and line ends inside it, which the text
// cannot hold, become blanks.
std::string QuoteAseName(const std::string& name);

// A node transform with no rotation or scale, standing at `position`.
void WriteAseNodeTransform(ASE_SCENE_WRITER& writer, const std::string& name, const VECTOR3& position);
// A node transform of the given axes (rows 0 to 2) and position (row 3).
void WriteAseNodeTransform(ASE_SCENE_WRITER& writer, const std::string& name, const VECTOR3 (&axes)[3],
                           const VECTOR3& position);

struct ASE_TEXTURE_VERTEX
{
    float u = 0.0f;
    float v = 0.0f;
};

// One triangle of a mesh, in the package's winding (counter-clockwise seen
// from the front).
struct ASE_MESH_FACE
{
    int32_t m_Vertices[3] = {0, 0, 0};
    int32_t m_TextureVertices[3] = {0, 0, 0};
    int32_t m_MaterialId = 0;
    VECTOR3 m_Normal;
    VECTOR3 m_CornerNormals[3];
};

struct ASE_MESH_RECORD
{
    std::vector<VECTOR3> m_Vertices;
    std::vector<ASE_TEXTURE_VERTEX> m_TextureVertices;
    std::vector<ASE_MESH_FACE> m_Faces;
};

// The "*MESH" block: vertices, faces with their material ids, texture
// vertices and faces, and the normals (each face normal followed by its
// three corner normals).
void WriteAseMesh(ASE_SCENE_WRITER& writer, const ASE_MESH_RECORD& mesh);

// A material with its colours and one diffuse bitmap (none when empty), or
// a multi-material of submaterials.
struct ASE_MATERIAL_RECORD
{
    std::string m_Name;
    VECTOR3 m_Ambient{0.2f, 0.2f, 0.2f};
    VECTOR3 m_Diffuse{0.8f, 0.8f, 0.8f};
    VECTOR3 m_Specular{0.9f, 0.9f, 0.9f};
    float m_Shine = 0.1f;
    float m_ShineStrength = 0.0f;
    float m_Transparency = 0.0f;
    float m_SelfIllumination = 0.0f;
    std::string m_DiffuseBitmap;
    float m_Tiling[2] = {1.0f, 1.0f};
    std::vector<ASE_MATERIAL_RECORD> m_Submaterials;
};

// The "*MATERIAL_LIST" block of the materials in order.
void WriteAseMaterialList(ASE_SCENE_WRITER& writer, const std::vector<ASE_MATERIAL_RECORD>& materials);
