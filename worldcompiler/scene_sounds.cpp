/*
 * Builds the contact-sound section as one string in memory; the file form hands that string over
 * in a single write. A bitmap name passes from the material list through TextureFileName and then
 * QuotableSceneText before it stands between quotes. Every line goes through AppendSceneLine,
 * which keeps the line ends uniform.
 */
#include "worldcompiler/scene_sounds.h"

#include <cctype>

#include "core/path_utils.h"
#include "worldcompiler/tile_records.h"

namespace
{
// The file name after the last folder separator, in lower case.
std::string TextureFileName(const std::string& bitmap)
{
    std::string name = GetFileName(bitmap.c_str());
    // std::tolower needs a value that fits an unsigned char, so a char that is negative on this
    // platform is cast first.
    for (char& c : name)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return name;
}
} // namespace

void AppendSceneLine(std::string& text, const std::string& line)
{
    text += line;
    text += SCENE_LINE_END;
}

std::string QuotableSceneText(const std::string& text, bool forScript)
{
    std::string out;
    out.reserve(text.size());
    for (char c : text)
    {
        const unsigned char byte = static_cast<unsigned char>(c);
        // The tests use the unsigned byte, so bytes from 128 up, as in UTF-8 names, are kept.
        if (c == '"' || byte < 32 || byte == 127 || (forScript && c == '\\'))
            continue;
        out += c;
    }
    return out;
}

std::vector<std::string> GetTexturedMaterialNames(const std::vector<MATERIAL_DATA*>& materials)
{
    std::vector<std::string> names;
    for (const MATERIAL_DATA* material : materials)
        if (material && !material->m_Slots[MATERIAL_SLOT_DIFFUSE].m_BitmapName.empty())
            names.push_back(material->m_Slots[MATERIAL_SLOT_DIFFUSE].m_BitmapName);
    return names;
}

bool WriteSoundsSection(std::string& text, const std::vector<MATERIAL_DATA*>& materials)
{
    AppendSceneLine(text, "[SOUNDS]");
    AppendSceneLine(text, "");
    // Duplicates are not removed: two materials with the same bitmap give two blocks.
    for (const std::string& bitmap : GetTexturedMaterialNames(materials))
    {
        AppendSceneLine(text, "*CONTACTSOUND {");
        AppendSceneLine(text, "  *TEXTURE \"" + QuotableSceneText(TextureFileName(bitmap)) + "\"");
        AppendSceneLine(text, "  *SCRAPESOUND \"\"");
        AppendSceneLine(text, "  *IMPACTSOUND \"\"");
        AppendSceneLine(text, "}");
    }
    return true;
}

bool WriteSoundsSection(std::FILE* file, const std::vector<MATERIAL_DATA*>& materials)
{
    if (!file)
        return false;
    std::string text;
    WriteSoundsSection(text, materials);
    // In a file opened in text mode on Windows each LF would gain a second CR, so the file should
    // be open in binary mode.
    return std::fwrite(text.data(), 1, text.size(), file) == text.size();
}
