#include "worldcompiler/scene_sounds.h"

#include <cctype>

#include "core/path_utils.h"
#include "worldcompiler/tile_records.h"

namespace
{
// The text file was written in text mode where lines end in CR-LF.
constexpr const char* LINE_END = "\r\n";

void AppendLine(std::string& text, const std::string& line)
{
    text += line;
    text += LINE_END;
}

// The file name after the last folder separator, in lower case.
std::string TextureFileName(const std::string& bitmap)
{
    std::string name = GetFileName(bitmap.c_str());
    for (char& c : name)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return name;
}
} // namespace

bool WriteSoundsSection(std::string& text, const std::vector<MATERIAL_DATA*>& materials)
{
    AppendLine(text, "[SOUNDS]");
    AppendLine(text, "");
    for (const MATERIAL_DATA* material : materials)
    {
        if (!material)
            continue;
        const std::string& bitmap = material->m_Slots[MATERIAL_SLOT_DIFFUSE].m_BitmapName;
        if (bitmap.empty())
            continue;
        AppendLine(text, "*CONTACTSOUND {");
        AppendLine(text, "  *TEXTURE \"" + TextureFileName(bitmap) + "\"");
        AppendLine(text, "  *SCRAPESOUND \"\"");
        AppendLine(text, "  *IMPACTSOUND \"\"");
        AppendLine(text, "}");
    }
    return true;
}

bool WriteSoundsSection(std::FILE* file, const std::vector<MATERIAL_DATA*>& materials)
{
    if (!file)
        return false;
    std::string text;
    WriteSoundsSection(text, materials);
    return std::fwrite(text.data(), 1, text.size(), file) == text.size();
}
