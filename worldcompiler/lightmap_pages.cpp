#include "worldcompiler/lightmap_pages.h"

#include <algorithm>
#include <memory>
#include <string>

#include "image/pixel_format.h"
#include "render/texture.h"
#include "worldcompiler/bsp_tree.h"
#include "worldcompiler/compile_settings.h"
#include "worldcompiler/compiler_messages.h"
#include "worldcompiler/lightmap_generation.h"
#include "worldcompiler/scene_lists.h"
#include "worldcompiler/tile_records.h"

namespace
{
// Where the next lightmap goes on the current (last) page.
struct PACKING_CURSOR
{
    int m_X = 0;
    int m_RowTop = 0;
    int m_RowHeight = 0;
    int m_RowCount = 0;
};

std::vector<std::unique_ptr<TEXTURE>> s_Pages;
// With the normal-map output on, each page's twin receives the normal maps
// at the same places; null otherwise.
std::vector<std::unique_ptr<TEXTURE>> s_NormalPages;
PACKING_CURSOR s_Cursor;

int PageSize()
{
    return GetCompileParameters().m_Settings.m_MaxLightmapSize;
}

// Page numbers are 16-bit in the polygon records and the files.
constexpr size_t PAGE_LIMIT = 0x7FFF;

std::unique_ptr<TEXTURE> MakePage(int size, float grey)
{
    auto page = std::make_unique<TEXTURE>();
    if (!page->Create(TEXTURE_KIND_SURFACE, 0, D3DFMT_X8R8G8B8, D3DPOOL_SYSTEMMEM, 0, UINT(size), UINT(size), 1) ||
        !page->FillColour(grey, grey, grey, 1.0f))
        return nullptr;
    return page;
}

bool AddPage()
{
    const int size = PageSize();
    std::unique_ptr<TEXTURE> page, twin;
    if (s_Pages.size() < PAGE_LIMIT && size >= 1)
    {
        page = MakePage(size, 0.0f);
        // A normal map page starts as the normal that points straight out.
        if (GetLightmapNormalMaps())
            twin = MakePage(size, 0.5f);
    }
    if (!page || (GetLightmapNormalMaps() && !twin))
    {
        PrintCompilerMessage("ERROR - lightmap page %i could not be made\n", int(s_Pages.size()));
        return false;
    }
    s_Pages.push_back(std::move(page));
    s_NormalPages.push_back(std::move(twin));
    return true;
}

void ReleaseImages(POLY_LIGHTMAP& lightmap)
{
    lightmap.SetTexture(0, nullptr);
    lightmap.SetTexture(1, nullptr);
}

void SetAllCoordinates(POLY_LIGHTMAP& lightmap, float u, float v)
{
    for (int k = 0; k < lightmap.m_Coordinates.GetCount(); ++k)
        lightmap.m_Coordinates[k] = {u, v};
}

// The final packing gives a lightmap that will not be shown page 0 and all
// coordinates (0, 0).
void DropLightmap(POLY_LIGHTMAP& lightmap, bool final)
{
    lightmap.m_Page = 0;
    SetAllCoordinates(lightmap, 0.0f, 0.0f);
    if (final)
        ReleaseImages(lightmap);
}

int Scale(const POLY_LIGHTMAP& lightmap)
{
    return lightmap.m_Scale > 0 ? lightmap.m_Scale : 1;
}

// The lightmap's size on the page. The lighting stage never makes one larger
// than a page; a record that claims more is cut, so every lightmap fits an
// empty page and the packer always ends.
int PackedWidth(const POLY_LIGHTMAP& lightmap, int pageSize)
{
    return std::clamp(lightmap.m_Width / Scale(lightmap), 0, pageSize);
}
int PackedHeight(const POLY_LIGHTMAP& lightmap, int pageSize)
{
    return std::clamp(lightmap.m_Height / Scale(lightmap), 0, pageSize);
}

// Copies the lightmap's image in `slot` (32-bit, alpha as it is) into the
// page at the cursor; what the image lacks of w x h stays as the page was.
void CopyToPage(POLY_LIGHTMAP& lightmap, int slot, TEXTURE& page, int x, int y, int w, int h)
{
    TEXTURE* image = lightmap.GetTexture(slot);
    if (!image || image->GetBytesPerTexel() != 4 || page.GetBytesPerTexel() != 4)
        return;
    const int width = std::min(w, int(image->GetWidth()));
    const int height = std::min(h, int(image->GetHeight()));
    if (width <= 0 || height <= 0)
        return;
    D3DLOCKED_RECT source = {}, destination = {};
    if (!image->Lock(0, 0, nullptr, &source))
        return;
    if (page.Lock(0, 0, nullptr, &destination))
    {
        const RECT from = {0, 0, width, height};
        const RECT to = {x, y, x + width, y + height};
        CopyImageRect(source.pBits, from, 32, source.Pitch, destination.pBits, to, 32, destination.Pitch, false);
        page.Unlock(0, 0);
    }
    image->Unlock(0, 0);
}

void PlaceLightmap(POLY_LIGHTMAP& lightmap, int w, int h, bool final)
{
    TEXTURE& page = *s_Pages.back();
    const int x = s_Cursor.m_X, y = s_Cursor.m_RowTop;
    // Full values: the record's fields hold any page size.
    lightmap.m_PageX = int16_t(x);
    lightmap.m_PageY = int16_t(y);
    CopyToPage(lightmap, 0, page, x, y, w, h);
    if (TEXTURE* twin = s_NormalPages.back().get())
        CopyToPage(lightmap, 1, *twin, x, y, w, h);
    lightmap.m_Page = int16_t(s_Pages.size() - 1);
    if (final)
    {
        const float scale = float(Scale(lightmap));
        const float pageWidth = float(page.GetWidth()), pageHeight = float(page.GetHeight());
        for (int k = 0; k < lightmap.m_Coordinates.GetCount(); ++k)
        {
            TEXTURE_COORDINATE& c = lightmap.m_Coordinates[k];
            c.u = (float(x) + (c.u - lightmap.m_OriginU) / scale) / pageWidth;
            c.v = (float(y) + (c.v - lightmap.m_OriginV) / scale) / pageHeight;
        }
        ReleaseImages(lightmap);
    }
    s_Cursor.m_X += w;
    s_Cursor.m_RowHeight = std::max(s_Cursor.m_RowHeight, h);
    ++s_Cursor.m_RowCount;
}

// Ends the current row; an empty row means the page is full.
bool CloseRow()
{
    s_Cursor.m_X = 0;
    if (s_Cursor.m_RowCount > 0)
    {
        s_Cursor.m_RowTop += s_Cursor.m_RowHeight;
        s_Cursor.m_RowHeight = 0;
        s_Cursor.m_RowCount = 0;
        return true;
    }
    s_Cursor = {};
    return AddPage();
}
} // namespace

bool PackLightmaps(const POINTER_ARRAY<POLY>& polygons, bool keepUnlit, bool final)
{
    PrintCompilerMessage("> Packing lightmaps\n");
    const int clusters = std::max(GetSceneLists().m_ClusterCount, 0);
    std::vector<std::vector<POLY*>> groups(static_cast<size_t>(clusters));
    for (int i = 0; i < polygons.GetCount(); ++i)
    {
        POLY* polygon = polygons[i];
        if (!polygon)
            continue;
        if (polygon->m_Cluster >= 0 && polygon->m_Cluster < clusters)
        {
            groups[size_t(polygon->m_Cluster)].push_back(polygon);
        }
        else if (final && polygon->m_Lightmap)
        {
            // Outside every cluster: never packed, so its coordinates are
            // still in texels, which the world file's shorts would wrap.
            // It is written without a lightmap.
            polygon->m_Lightmap->m_Page = -1;
            polygon->m_Lightmap->m_PageX = 0;
            polygon->m_Lightmap->m_PageY = 0;
            SetAllCoordinates(*polygon->m_Lightmap, 0.0f, 0.0f);
            ReleaseImages(*polygon->m_Lightmap);
        }
    }
    bool packed = true;
    for (const std::vector<POLY*>& group : groups)
    {
        s_Cursor = {};
        if (!AddPage() || !PackClusterLightmaps(group, keepUnlit, final))
            packed = false;
    }
    return packed;
}

bool PackClusterLightmaps(const std::vector<POLY*>& polygons, bool keepUnlit, bool final)
{
    if (s_Pages.empty() && !AddPage())
        return false;
    const int pageSize = int(s_Pages.back()->GetWidth());

    struct ENTRY
    {
        POLY_LIGHTMAP* m_Lightmap;
        int m_Height;
    };
    std::vector<ENTRY> work;
    work.reserve(polygons.size());
    const int count = int(polygons.size());
    for (int i = 0; i < count; ++i)
    {
        POLY* polygon = polygons[size_t(i)];
        if (!polygon || !polygon->m_Lightmap)
            continue;
        if (IsCompilerProgressStep(i, count))
            PrintCompilerMessage("[sorting poly %i of %i]%30s\r", i, count, "");
        POLY_LIGHTMAP& lightmap = *polygon->m_Lightmap;
        if (final && !keepUnlit && !(polygon->m_Flags & POLY_FLAG_LIT))
            DropLightmap(lightmap, final);
        else if (lightmap.GetTexture(0) || !final)
            work.push_back({&lightmap, lightmap.m_Height / Scale(lightmap)});
        else
            DropLightmap(lightmap, final);
    }
    // Shortest first; equal heights keep their polygon order.
    std::stable_sort(work.begin(), work.end(),
                     [](const ENTRY& a, const ENTRY& b) { return a.m_Height < b.m_Height; });

    const int total = int(work.size());
    size_t d = 0;
    int shown = -1;
    while (!work.empty())
    {
        const int done = total - int(work.size());
        // Once per step of the count, not per candidate tried.
        if (done != shown && IsCompilerProgressStep(done, total))
        {
            PrintCompilerMessage("[packing polys : %i of %i]%45s\r", done, total, "");
            shown = done;
        }
        if (d >= work.size())
            d = 0;
        POLY_LIGHTMAP& lightmap = *work[d].m_Lightmap;
        const int w = PackedWidth(lightmap, pageSize), h = PackedHeight(lightmap, pageSize);
        if (s_Cursor.m_X + w > pageSize || s_Cursor.m_RowTop + h > pageSize)
        {
            // Only a quarter of what is left is tried before the row closes,
            // which bounds the work per row.
            ++d;
            if (d >= work.size() / 4 || pageSize - s_Cursor.m_RowTop < 4)
            {
                if (!CloseRow())
                    return false;
                d = 0;
            }
            continue;
        }
        PlaceLightmap(lightmap, w, h, final);
        work.erase(work.begin() + std::ptrdiff_t(d));
    }
    return true;
}

namespace
{
// The prefix comes from the scene and set names: it may name no folder.
std::string SafePrefix(const char* prefix)
{
    std::string safe = prefix ? prefix : "";
    safe.erase(std::remove_if(safe.begin(), safe.end(),
                              [](char c) { return c == '\\' || c == '/' || c == ':' || (unsigned char)c < 32; }),
               safe.end());
    for (size_t at; (at = safe.find("..")) != std::string::npos;)
        safe.erase(at, 2);
    return safe;
}

// The page's file in the lightmap folder (none: the working folder).
std::string PagePath(const char* folder, const std::string& file)
{
    return JoinOutputPath(folder ? folder : "", file);
}
} // namespace

bool SaveLightmapImages(const char* prefix, const char* folder, BBLIGHTLIST& set)
{
    const std::string safe = SafePrefix(prefix);
    bool all = true;
    // The set's pages are these alone: names a tile brought from its own
    // compile would stand before them and shift every page by their count.
    set.m_Lightmaps.clear();
    for (size_t i = 0; i < s_Pages.size(); ++i)
    {
        const std::string page = safe + "_lmap" + std::to_string(i) + ".tga";
        const std::string name = PagePath(folder, page);
        // The set lists the page as the world finds it: by its name in the
        // dataset that carries the world, not in this machine's folders.
        set.m_Lightmaps.push_back(page);
        if (!s_Pages[i]->SaveTga(false, name.c_str()))
        {
            PrintCompilerMessage("ERROR - lightmap page '%s' could not be written\n", name.c_str());
            all = false;
        }
        // The world finds a normal map page by its lightmap's name with
        // "nmap" for "lmap".
        if (s_NormalPages[i])
        {
            const std::string twin = PagePath(folder, safe + "_nmap" + std::to_string(i) + ".tga");
            if (!s_NormalPages[i]->SaveTga(false, twin.c_str()))
            {
                PrintCompilerMessage("ERROR - lightmap page '%s' could not be written\n", twin.c_str());
                all = false;
            }
        }
    }
    return all;
}

int GetLightmapPageCount()
{
    return int(s_Pages.size());
}

TEXTURE* GetLightmapPage(int index)
{
    return index >= 0 && size_t(index) < s_Pages.size() ? s_Pages[size_t(index)].get() : nullptr;
}

TEXTURE* GetNormalMapPage(int index)
{
    return index >= 0 && size_t(index) < s_NormalPages.size() ? s_NormalPages[size_t(index)].get() : nullptr;
}

void DeleteLightmapPages()
{
    s_Pages.clear();
    s_NormalPages.clear();
    s_Cursor = {};
}
