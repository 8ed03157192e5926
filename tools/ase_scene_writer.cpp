/*
 * Builds scene text in memory as keyword lines and nested blocks; nothing here touches a file.
 * ASE_SCENE_WRITER holds the growing text and the current depth, and its keyword methods end in
 * Line, which indents and appends one line. The WriteAse functions take plain data and emit one
 * block apiece through that writer, so call order is text order. Open and Close must be paired,
 * since the depth carries over from one function to the next.
 */
#include "tools/ase_scene_writer.h"

#include <cmath>
#include <cstdio>

void ASE_SCENE_WRITER::Indent()
{
    // A negative depth would turn into a huge count in this cast; Close prevents that by never
    // going below zero.
    m_Text.append(size_t(m_Depth), '\t');
}

void ASE_SCENE_WRITER::Line(const char* keyword, const std::string& values)
{
    Indent();
    m_Text += '*';
    m_Text += keyword;
    if (!values.empty())
    {
        m_Text += ' ';
        m_Text += values;
    }
    m_Text += '\n';
}

void ASE_SCENE_WRITER::Quoted(const char* keyword, const std::string& name)
{
    Line(keyword, QuoteAseName(name));
}

void ASE_SCENE_WRITER::Integer(const char* keyword, int64_t value)
{
    Line(keyword, std::to_string(value));
}

void ASE_SCENE_WRITER::Floats(const char* keyword, std::initializer_list<float> values)
{
    std::string text;
    for (float value : values)
    {
        if (!text.empty())
            text += '\t';
        text += FormatAseFloat(value);
    }
    Line(keyword, text);
}

void ASE_SCENE_WRITER::Open(const char* keyword, const std::string& values)
{
    // The header goes out before the depth rises, so it stands level with its closing brace.
    Line(keyword, values.empty() ? "{" : values + " {");
    ++m_Depth;
}

void ASE_SCENE_WRITER::Close()
{
    // The depth falls before the brace is indented, to line it up with the block's header. At
    // depth 0 the count stays, but the brace is still written.
    if (m_Depth > 0)
        --m_Depth;
    Indent();
    m_Text += "}\n";
}

std::string FormatAseFloat(float value)
{
    if (!std::isfinite(value))
        value = 0.0f;
    // The largest floats have 39 digits before the point; with sign, point, decimals and
    // terminator that makes 46 bytes, so nothing is cut off.
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.4f", double(value));
    const std::string text = buffer;
    // Testing the rounded text catches small negatives as well as negative zero: -0.00004 loses
    // its sign, while -0.00006 stays "-0.0001".
    return text == "-0.0000" ? "0.0000" : text;
}

std::string QuoteAseName(const std::string& name)
{
    std::string text = "\"";
    for (char c : name)
        text += (c == '"' || c == '\n' || c == '\r') ? ' ' : c;
    return text + "\"";
}

void WriteAseNodeTransform(ASE_SCENE_WRITER& writer, const std::string& name, const VECTOR3& position)
{
    const VECTOR3 axes[3] = {VECTOR3(1, 0, 0), VECTOR3(0, 1, 0), VECTOR3(0, 0, 1)};
    WriteAseNodeTransform(writer, name, axes, position);
}

void WriteAseNodeTransform(ASE_SCENE_WRITER& writer, const std::string& name, const VECTOR3 (&axes)[3],
                           const VECTOR3& position)
{
    writer.Open("NODE_TM");
    writer.Quoted("NODE_NAME", name);
    writer.Line("INHERIT_POS", "0 0 0");
    writer.Line("INHERIT_ROT", "0 0 0");
    writer.Line("INHERIT_SCL", "0 0 0");
    writer.Point("TM_ROW0", axes[0]);
    writer.Point("TM_ROW1", axes[1]);
    writer.Point("TM_ROW2", axes[2]);
    writer.Point("TM_ROW3", position);
    writer.Point("TM_POS", position);
    // Rotation and scale are constants here; axes that turn or stretch the node show only in the
    // rows above.
    writer.Floats("TM_ROTAXIS", {0.0f, 0.0f, 0.0f});
    writer.Floats("TM_ROTANGLE", {0.0f});
    writer.Floats("TM_SCALE", {1.0f, 1.0f, 1.0f});
    writer.Close();
}

void WriteAseMesh(ASE_SCENE_WRITER& writer, const ASE_MESH_RECORD& mesh)
{
    writer.Open("MESH");
    writer.Integer("TIMEVALUE", 0);
    // Counts come from the same vectors as the lists below, so they agree. Face indices are
    // written as given; keeping them in range is up to the caller.
    writer.Integer("MESH_NUMVERTEX", int64_t(mesh.m_Vertices.size()));
    writer.Integer("MESH_NUMFACES", int64_t(mesh.m_Faces.size()));
    writer.Open("MESH_VERTEX_LIST");
    for (size_t i = 0; i < mesh.m_Vertices.size(); ++i)
    {
        const VECTOR3& v = mesh.m_Vertices[i];
        writer.Line("MESH_VERTEX", std::to_string(i) + "\t" + FormatAseFloat(v.x) + "\t" + FormatAseFloat(v.y) +
                                       "\t" + FormatAseFloat(v.z));
    }
    writer.Close();
    writer.Open("MESH_FACE_LIST");
    for (size_t i = 0; i < mesh.m_Faces.size(); ++i)
    {
        const ASE_MESH_FACE& f = mesh.m_Faces[i];
        char line[160];
        // Even with a 20-digit face number and four 11-character ints the line is 126 characters,
        // which fits the buffer.
        std::snprintf(line, sizeof line, "%zu:\tA: %d B: %d C: %d AB: 1 BC: 1 CA: 0\t*MESH_SMOOTHING 1\t*MESH_MTLID %d",
                      i, int(f.m_Vertices[0]), int(f.m_Vertices[1]), int(f.m_Vertices[2]), int(f.m_MaterialId));
        writer.Line("MESH_FACE", line);
    }
    writer.Close();
    writer.Integer("MESH_NUMTVERTEX", int64_t(mesh.m_TextureVertices.size()));
    writer.Open("MESH_TVERTLIST");
    for (size_t i = 0; i < mesh.m_TextureVertices.size(); ++i)
    {
        const ASE_TEXTURE_VERTEX& t = mesh.m_TextureVertices[i];
        writer.Line("MESH_TVERT", std::to_string(i) + "\t" + FormatAseFloat(t.u) + "\t" + FormatAseFloat(t.v) +
                                      "\t" + FormatAseFloat(0.0f));
    }
    writer.Close();
    // Texture indices live in the mesh faces, so this repeats the face count, and entry i here
    // belongs to triangle i of the face list.
    writer.Integer("MESH_NUMTVFACES", int64_t(mesh.m_Faces.size()));
    writer.Open("MESH_TFACELIST");
    for (size_t i = 0; i < mesh.m_Faces.size(); ++i)
    {
        const int32_t* t = mesh.m_Faces[i].m_TextureVertices;
        writer.Line("MESH_TFACE", std::to_string(i) + "\t" + std::to_string(t[0]) + "\t" + std::to_string(t[1]) +
                                      "\t" + std::to_string(t[2]));
    }
    writer.Close();
    writer.Open("MESH_NORMALS");
    for (size_t i = 0; i < mesh.m_Faces.size(); ++i)
    {
        const ASE_MESH_FACE& f = mesh.m_Faces[i];
        writer.Line("MESH_FACENORMAL", std::to_string(i) + "\t" + FormatAseFloat(f.m_Normal.x) + "\t" +
                                           FormatAseFloat(f.m_Normal.y) + "\t" + FormatAseFloat(f.m_Normal.z));
        for (int corner = 0; corner < 3; ++corner)
        {
            const VECTOR3& n = f.m_CornerNormals[corner];
            // The number is the vertex index, not the corner: face 2 on vertices 4, 7, 9 gives a
            // face line for 2, then lines for 4, 7 and 9. A shared vertex appears again for each
            // corner using it, possibly with another normal.
            writer.Line("MESH_VERTEXNORMAL", std::to_string(f.m_Vertices[corner]) + "\t" + FormatAseFloat(n.x) +
                                                 "\t" + FormatAseFloat(n.y) + "\t" + FormatAseFloat(n.z));
        }
    }
    writer.Close();
    writer.Close();
}

namespace
{
// Writes only the inside of a block; the caller opens it with its number and closes it, so
// top-level materials and submaterials share this code through recursion.
void WriteMaterialBody(ASE_SCENE_WRITER& writer, const ASE_MATERIAL_RECORD& material)
{
    writer.Quoted("MATERIAL_NAME", material.m_Name);
    writer.Quoted("MATERIAL_CLASS", material.m_Submaterials.empty() ? "Standard" : "Multi/Sub-Object");
    writer.Point("MATERIAL_AMBIENT", material.m_Ambient);
    writer.Point("MATERIAL_DIFFUSE", material.m_Diffuse);
    writer.Point("MATERIAL_SPECULAR", material.m_Specular);
    writer.Floats("MATERIAL_SHINE", {material.m_Shine});
    writer.Floats("MATERIAL_SHINESTRENGTH", {material.m_ShineStrength});
    writer.Floats("MATERIAL_TRANSPARENCY", {material.m_Transparency});
    writer.Line("MATERIAL_SHADING", "Blinn");
    writer.Floats("MATERIAL_SELFILLUM", {material.m_SelfIllumination});
    if (!material.m_DiffuseBitmap.empty())
    {
        writer.Open("MAP_DIFFUSE");
        writer.Quoted("MAP_NAME", material.m_Name + " Map");
        writer.Quoted("MAP_CLASS", "Bitmap");
        writer.Integer("MAP_SUBNO", 1);
        writer.Floats("MAP_AMOUNT", {1.0f});
        writer.Quoted("BITMAP", material.m_DiffuseBitmap);
        writer.Line("MAP_TYPE", "Screen");
        writer.Floats("UVW_U_OFFSET", {0.0f});
        writer.Floats("UVW_V_OFFSET", {0.0f});
        writer.Floats("UVW_U_TILING", {material.m_Tiling[0]});
        writer.Floats("UVW_V_TILING", {material.m_Tiling[1]});
        writer.Close();
    }
    // A plain material ends here, and the recursion with it; it gets no NUMSUBMTLS line. The same
    // test chose its class above.
    if (material.m_Submaterials.empty())
        return;
    writer.Integer("NUMSUBMTLS", int64_t(material.m_Submaterials.size()));
    for (size_t i = 0; i < material.m_Submaterials.size(); ++i)
    {
        writer.Open("SUBMATERIAL", std::to_string(i));
        WriteMaterialBody(writer, material.m_Submaterials[i]);
        writer.Close();
    }
}
} // namespace

void WriteAseMaterialList(ASE_SCENE_WRITER& writer, const std::vector<ASE_MATERIAL_RECORD>& materials)
{
    writer.Open("MATERIAL_LIST");
    // An empty list still gives a block, with a count of 0.
    writer.Integer("MATERIAL_COUNT", int64_t(materials.size()));
    for (size_t i = 0; i < materials.size(); ++i)
    {
        writer.Open("MATERIAL", std::to_string(i));
        WriteMaterialBody(writer, materials[i]);
        writer.Close();
    }
    writer.Close();
}
