// The renderer's named texture list: the texture cache and its loaders.
// The file sources come before the platform headers: their stream face
// declares result names that the platform layer defines as macros.
#include "core/file_reader.h"
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "core/diagnostics.h"
#include "core/file_system_utils.h"
#include "core/game_memory.h"
#include "core/path_utils.h"
#include "platform/graphics/d3dx_texture.h"
#include "render/animated_texture.h"
#include "render/renderer.h"
#include "render/texture_cache.h"

namespace
{
// Finds, loads and shares textures by file name for the renderer. A request is reduced to its file
// name, looked up in the list, and on a miss loaded by the path its extension selects: picture,
// animation or movie. Listed textures are counted by reference, and the last release removes the
// entry and deletes the object. What cannot be loaded is replaced by the first default texture, if
// there is one, with a reference added so that callers can release it like their own.
struct EXTENSION_KIND
{
    const char* m_Extension;
    int m_Kind;
};

// Sorted for the binary search.
constexpr EXTENSION_KIND EXTENSION_KINDS[15] = {
    {"ani", TEXTURE_FILE_ANIMATED}, {"avi", TEXTURE_FILE_MOVIE}, {"bmp", TEXTURE_FILE_IMAGE},
    {"dds", TEXTURE_FILE_IMAGE},    {"dib", TEXTURE_FILE_IMAGE}, {"hdr", TEXTURE_FILE_IMAGE},
    {"jpg", TEXTURE_FILE_IMAGE},    {"mpe", TEXTURE_FILE_MOVIE}, {"mpeg", TEXTURE_FILE_MOVIE},
    {"mpg", TEXTURE_FILE_MOVIE},    {"pfm", TEXTURE_FILE_IMAGE}, {"png", TEXTURE_FILE_IMAGE},
    {"ppm", TEXTURE_FILE_IMAGE},    {"tga", TEXTURE_FILE_IMAGE}, {"wmv", TEXTURE_FILE_MOVIE},
};

// While this is null, a movie that is found on disk still ends up as the blank texture.
MOVIE_TEXTURE_OPENER g_MovieOpener = nullptr;

// A null on either side counts as different, so callers need no check of their own.
bool SameName(const char* a, const char* b)
{
    return a && b && strcasecmp(a, b) == 0;
}

// "%s\%s" within the path limit; false when it does not fit.
bool JoinPath(std::string& out, const char* folder, const char* name)
{
    // The output is overwritten even when the result is too long, so it is to be used only after
    // true.
    out = folder;
    out += '\\';
    out += name;
    return out.size() <= TEXTURE_PATH_LIMIT;
}
} // namespace

void SetMovieTextureOpener(MOVIE_TEXTURE_OPENER opener)
{
    g_MovieOpener = opener;
}

// Names without an extension are pictures if they match one of three reserved names, and nothing
// otherwise. Case is ignored throughout.
int TextureFileKind(const char* name)
{
    if (!name)
        return TEXTURE_FILE_NONE;
    const char* extension = GetFileExtension(name);
    if (!extension || !*extension)
    {
        if (SameName(name, BLANK_BUMPMAP_NAME) || SameName(name, GREY_TEXTURE_NAME) ||
            SameName(name, BLACK_TEXTURE_NAME))
            return TEXTURE_FILE_IMAGE;
        return TEXTURE_FILE_NONE;
    }
    const EXTENSION_KIND* end = EXTENSION_KINDS + 15;
    // The search gives the first entry not below the key, which need not be equal, hence the
    // comparison afterwards: "gif" lands on "hdr" and "jpeg" on "jpg", and both give
    // TEXTURE_FILE_NONE. The table must stay sorted and its length must match the 15 used here.
    const EXTENSION_KIND* found = std::lower_bound(
        EXTENSION_KINDS, end, extension,
        [](const EXTENSION_KIND& entry, const char* key) { return strcasecmp(entry.m_Extension, key) < 0; });
    return found != end && SameName(found->m_Extension, extension) ? found->m_Kind : TEXTURE_FILE_NONE;
}

// Reads the letters of the first bracket group in either case and skips unknown ones:
// "wall[Am].tga" gives TEXTURE_OPTION_ALPHA and TEXTURE_OPTION_NO_MIPS. Without a closing bracket
// it reads on to the end of the name.
uint32_t TextureNameOptions(const char* name)
{
    uint32_t options = 0;
    const char* open = name ? std::strchr(name, '[') : nullptr;
    if (!open)
        return 0;
    for (const char* c = open + 1; *c && *c != ']'; ++c)
    {
        switch (*c)
        {
        case 'A': case 'a': options |= TEXTURE_OPTION_ALPHA; break;
        case 'C': case 'c': options |= TEXTURE_OPTION_NO_DXT1; break;
        case 'L': case 'l': options |= TEXTURE_OPTION_L; break;
        case 'M': case 'm': options |= TEXTURE_OPTION_NO_MIPS; break;
        case 'P': case 'p': options |= TEXTURE_OPTION_POINT; break;
        default: break;
        }
    }
    return options;
}

int RENDERER::FindTextureIndex(const TEXTURE* texture) const
{
    for (size_t i = 0; i < m_Textures.size(); ++i)
        if (m_Textures[i].m_Texture == texture)
            return int(i);
    return -1;
}

// Adds no reference; a caller that keeps the result has to add one. Unnamed entries are skipped,
// and case is ignored.
TEXTURE* RENDERER::FindTexture(const char* name) const
{
    if (!name)
        return nullptr;
    for (const NAMED_TEXTURE& entry : m_Textures)
        if (entry.m_Named && strcasecmp(entry.m_Name.c_str(), name) == 0)
            return entry.m_Texture;
    return nullptr;
}

// The string belongs to the list entry, so it must not be kept past a change to the list.
const char* RENDERER::GetTextureName(const TEXTURE* texture) const
{
    const int index = FindTextureIndex(texture);
    if (index < 0 || !m_Textures[size_t(index)].m_Named)
        return nullptr;
    return m_Textures[size_t(index)].m_Name.c_str();
}

// True means the object is gone. A texture made without a reference starts at 0, so its first
// release takes it to -1 and deletes it at once.
bool RENDERER::ReleaseTexture(TEXTURE* texture)
{
    if (!texture)
        return false;
    if (texture->ReleaseRef() > 0)
        return false;
    const int index = FindTextureIndex(texture);
    if (index >= 0)
        m_Textures.erase(m_Textures.begin() + index);
    // Clears default slots that point at the texture, so the fallback does not hand out a deleted
    // object.
    for (TEXTURE*& slot : m_DefaultTextures)
        if (slot == texture)
            slot = nullptr;
    delete texture; // an animated texture releases its frames
    return true;
}

// The one reference added belongs to the caller. The list stores a bare pointer without a count of
// its own, and ReleaseTexture takes it out again. A null name makes an entry that FindTexture
// skips.
TEXTURE* RENDERER::CreateNamedTexture(const char* name, uint32_t kind, uint32_t flags, D3DFORMAT format,
                                      D3DPOOL pool, DWORD usage, UINT width, UINT height, UINT depth)
{
    TEXTURE* texture = new TEXTURE;
    texture->Create(kind, flags, format, pool, usage, width, height, depth);
    texture->AddRef();
    NAMED_TEXTURE entry;
    entry.m_Texture = texture;
    entry.m_Named = name != nullptr;
    if (name)
        entry.m_Name = name;
    m_Textures.push_back(std::move(entry));
    return texture;
}

// The result is not listed and has a count of 0; the caller owns it. D3DFMT_UNKNOWN is replaced in
// Create by the back buffer's format. Direct3D allows render targets only in the default pool,
// whose contents do not survive a device reset.
TEXTURE* RENDERER::CreateRenderTexture(UINT width, UINT height, TEXEL_FILL_FUNCTION fill)
{
    auto texture = std::make_unique<TEXTURE>();
    if (!texture->Create(TEXTURE_KIND_TEXTURE, TEXTURE_CREATE_BACKBUFFER_FORMAT, D3DFMT_UNKNOWN, D3DPOOL_DEFAULT,
                         D3DUSAGE_RENDERTARGET, width, height, 0))
        return nullptr;
    if (fill)
        D3DXFillTexture(texture->GetTexture(), fill, nullptr);
    return texture.release();
}

// Tries the texture folder with the bare name, then the bare name, then the name as given, so a
// file in the texture folder takes precedence. The path that worked is passed back because
// LoadImage needs it for its disk attempt; on failure it is left unchanged.
bool RENDERER::OpenTextureFile(FILEREADER* reader, const char* name, const char* key, std::string& opened)
{
    std::string path;
    if (!m_TextureFolder.empty() && JoinPath(path, m_TextureFolder.c_str(), key) && reader->OpenFile(path.c_str()))
    {
        opened = path;
        return true;
    }
    for (const char* candidate : {key, name})
    {
        if (std::strlen(candidate) <= TEXTURE_PATH_LIMIT && reader->OpenFile(candidate))
        {
            opened = candidate;
            return true;
        }
    }
    return false;
}

void RENDERER::MergeAlphaCompanion(TEXTURE* main, TEXTURE* companion)
{
    // The copy below assumes 4 bytes a texel on both sides and equal sizes, which this test
    // secures.
    if (main->GetFormat() != D3DFMT_A8R8G8B8 || companion->GetFormat() != D3DFMT_X8R8G8B8 ||
        main->GetWidth() != companion->GetWidth() || main->GetHeight() != companion->GetHeight())
        return; // a companion that does not fit is ignored
    D3DLOCKED_RECT target = {}, source = {};
    if (!main->Lock(0, 0, nullptr, &target, D3DLOCK_DISCARD))
        return;
    if (companion->Lock(0, 0, nullptr, &source, D3DLOCK_READONLY))
    {
        for (UINT y = 0; y < main->GetHeight(); ++y)
        {
            uint8_t* to = static_cast<uint8_t*>(target.pBits) + size_t(y) * size_t(target.Pitch);
            const uint8_t* from = static_cast<const uint8_t*>(source.pBits) + size_t(y) * size_t(source.Pitch);
            // In these formats byte 0 is blue and byte 3 is alpha. A grey companion has equal
            // channels, so its blue serves as its brightness: 255 is opaque, 0 clear.
            for (UINT x = 0; x < main->GetWidth(); ++x)
                to[x * 4 + 3] = from[x * 4]; // the companion's blue becomes alpha
        }
        companion->Unlock(0, 0);
    }
    main->Unlock(0, 0);
    // Only level 0 was changed; the smaller levels are rebuilt from it, or they would keep the
    // alpha they had before.
    D3DXFilterTexture(main->GetBaseTexture(), nullptr, 0, D3DX_FILTER_BOX);
}

// fileFound separates a missing file from one that failed to load: LoadTextureFile returns null
// for the first, which allows another extension to be tried, and the blank texture for the second.
// A new object is held by the unique_ptr until loading succeeds, so a failure deletes it.
TEXTURE* RENDERER::LoadImageTexture(TEXTURE* reuse, uint32_t flags, const char* name, const char* key,
                                    D3DFORMAT format, FILEREADER* reader, bool& fileFound)
{
    std::string opened;
    fileFound = false;
    if (reader)
    {
        if (!OpenTextureFile(reader, name, key, opened))
            return nullptr;
    }
    else
        opened = name;
    fileFound = true;
    std::unique_ptr<TEXTURE> made;
    TEXTURE* texture = reuse;
    if (!texture)
    {
        made = std::make_unique<TEXTURE>();
        texture = made.get();
    }
    const bool loaded = texture->LoadImage(flags, opened.c_str(), format, reader);
    if (reader)
        reader->Close();
    if (!loaded)
        return reuse; // a failed reload keeps the object without a device object
    made.release();
    return texture;
}

// Returns null for a file that is not found and the blank texture for a name of unknown type or a
// file that does not load. With bypass the list is neither searched nor extended, and a newly
// loaded texture comes back with a count of 0 instead of 1.
TEXTURE* RENDERER::LoadTextureFile(uint32_t flags, const char* name, bool bypass, D3DFORMAT format,
                                   FILEREADER* reader)
{
    auto blank = [this]() -> TEXTURE* {
        TEXTURE* texture = m_DefaultTextures[0];
        if (texture)
            texture->AddRef();
        return texture;
    };
    if (!name)
        return blank();
    // The list is keyed by this bare name, so two requests that differ in folder alone share one
    // texture.
    const char* key = GetFileName(name);
    const int kind = TextureFileKind(key);
    if (kind == TEXTURE_FILE_NONE)
        return blank();
    // Names come from game data: one that could not form a path is not found.
    if (std::strlen(key) > TEXTURE_PATH_LIMIT)
        return nullptr;

    TEXTURE* found = nullptr;
    const bool reload = (flags & TEXTURE_LOAD_RELOAD) != 0;
    if (!bypass)
    {
        found = FindTexture(key);
        // A hit is returned before the name options are read, so the flags of a later request do
        // not change a texture that is already loaded.
        if (found && !reload)
        {
            found->AddRef();
            return found;
        }
    }
    const uint32_t options = TextureNameOptions(key);
    if ((options & TEXTURE_OPTION_NO_DXT1) || !m_Dxt1Compression)
        flags &= ~TEXTURE_LOAD_DXT1;
    if (options & TEXTURE_OPTION_NO_MIPS)
        flags &= ~TEXTURE_LOAD_MIPS;
    // The reader may still be null after this. Pictures then load from a plain path, while
    // animations fail.
    if (!reader)
        reader = m_Readers[0];

    TEXTURE* texture = nullptr;
    // A picture refused for the game's memory stays refused for the game.
    if (kind == TEXTURE_FILE_IMAGE && !reload && IsRefusedPicture(key))
        return blank();
    if (kind == TEXTURE_FILE_IMAGE)
    {
        // A JPEG's alpha comes from a companion picture beside it.
        std::unique_ptr<TEXTURE> companion;
        const char* extension = GetFileExtension(key);
        if (reader && extension && strcasecmp(extension, "jpg") == 0)
        {
            char companionName[TEXTURE_PATH_LIMIT + 1];
            // The extension pointer stands just past the dot, so the length leaves the dot out:
            // "wall.jpg" gives a stem of 4 characters and the companion "wall_alpha.png".
            std::string stem(key, size_t(extension - key - 1));
            stem += "_alpha.png";
            if (stem.size() <= TEXTURE_PATH_LIMIT && reader->FileExists(stem.c_str()))
            {
                std::strcpy(companionName, stem.c_str());
                bool companionFound = false;
                // The merge compares formats, so DXT1 is taken off and X8R8G8B8 is requested as a
                // given format. The scratch pool overrides a managed flag and keeps this temporary
                // picture off the device.
                companion.reset(LoadImageTexture(nullptr, (flags & ~TEXTURE_LOAD_DXT1) | TEXTURE_LOAD_SCRATCH |
                                                              TEXTURE_LOAD_GIVEN_FORMAT,
                                                 companionName, companionName, D3DFMT_X8R8G8B8, reader,
                                                 companionFound));
                // The base picture needs an alpha channel to receive the companion's values, and
                // the merge cannot write into DXT1 blocks.
                if (companion)
                    flags = (flags | TEXTURE_LOAD_ALPHA) & ~TEXTURE_LOAD_DXT1;
            }
        }
        // Done before loading, so that the old texture's bytes are free when the new one is
        // measured. The object itself stays, and pointers to it remain valid.
        if (found && reload)
            found->ReleaseResource();
        bool fileFound = false;
        texture = LoadImageTexture(found && reload ? found : nullptr, flags, name, key, format, reader, fileFound);
        if (!fileFound)
            return nullptr;
        // A base picture that failed to decode takes its companion down with it.
        if (companion && texture && texture->GetResource())
            MergeAlphaCompanion(texture, companion.get());
    }
    else if (kind == TEXTURE_FILE_ANIMATED)
    {
        // An animation that lists itself, directly or through other
        // animations, would load without end: its second entry fails.
        const auto loading = std::find_if(m_TexturesLoading.begin(), m_TexturesLoading.end(),
                                          [key](const std::string& entry) { return SameName(entry.c_str(), key); });
        if (loading != m_TexturesLoading.end())
        {
            LogMessage("Texture %s lists itself as a frame", key);
            return nullptr;
        }
        // Each nested animation loads inside the one before it.
        if (m_TexturesLoading.size() >= size_t(ANIMATION_NESTING_LIMIT))
        {
            LogMessage("Texture %s is nested too deeply in other animations", key);
            return nullptr;
        }
        std::string opened;
        if (!reader || !OpenTextureFile(reader, name, key, opened))
            return nullptr;
        // Pushed before Load and popped before the result is looked at, so that nested requests
        // see this name and a failed load leaves the stack as it was.
        m_TexturesLoading.emplace_back(key);
        auto animated = std::make_unique<ANIMATED_TEXTURE>();
        const bool loaded = animated->Load(reader);
        m_TexturesLoading.pop_back();
        if (loaded)
            texture = animated.release();
    }
    else
    {
        std::string path;
        if (!FindMovieFile(reader, name, key, path))
            return nullptr;
        if (g_MovieOpener)
            texture = g_MovieOpener(path.c_str(), (options & TEXTURE_OPTION_ALPHA) != 0);
    }
    if (reader)
        reader->Close();

    // A texture without a device object gives way to the blank one. Exceptions are animations,
    // whose kind is enough, and reloads, where the existing object must stay in place for its
    // holders.
    if (!texture || (!texture->GetResource() && texture->GetKind() != TEXTURE_KIND_ANIMATED && !reload))
    {
        if (texture != found)
            delete texture;
        return blank();
    }
    if (options & TEXTURE_OPTION_POINT)
        texture->SetMarks(TEXTURE_MARK_P);
    if (options & TEXTURE_OPTION_L)
        texture->SetMarks(TEXTURE_MARK_L);
    // A reload is already listed and its holders are already counted, so it gains neither an entry
    // nor a reference.
    if (!bypass && !(found && reload))
    {
        texture->AddRef();
        NAMED_TEXTURE entry;
        entry.m_Texture = texture;
        entry.m_Name = key;
        entry.m_Named = true;
        m_Textures.push_back(std::move(entry));
    }
    return texture;
}

// Looks in the reader's own folder, then the texture folder, then the current folder, and last
// asks the reader for a full path. Joining a path proves nothing about the file, so each candidate
// is also checked for existence.
bool RENDERER::FindMovieFile(FILEREADER* reader, const char* name, const char* key, std::string& path)
{
    // Movies play from plain files on disk.
    std::string candidate;
    if (reader && reader->GetName() && JoinPath(candidate, reader->GetName(), key) && FileExists(candidate.c_str()))
    {
        path = candidate;
        return true;
    }
    if (!m_TextureFolder.empty() && JoinPath(candidate, m_TextureFolder.c_str(), key) &&
        FileExists(candidate.c_str()))
    {
        path = candidate;
        return true;
    }
    // The name as given, and the key alone, only inside the current folder.
    for (const char* given : {name, key})
    {
        if (std::strlen(given) <= TEXTURE_PATH_LIMIT && ResolveSourcePath(nullptr, given, false, candidate) &&
            FileExists(candidate.c_str()))
        {
            path = candidate;
            return true;
        }
    }
    if (reader && reader->CanOpen(name) && reader->FileExists(name))
    {
        char* full = reader->GetFullPath(name);
        if (full)
        {
            path = full;
            std::free(full);
            return true;
        }
    }
    return false;
}

// Tries a picture that was not found again with the extension jpg, so "wall.tga" can be served by
// "wall.jpg", which is then listed under that name. A picture that was found but did not load has
// already become the blank texture and gets no second try. Null comes back only when there is no
// default texture.
TEXTURE* RENDERER::LoadTextureEx(uint32_t flags, const char* name, bool bypass, D3DFORMAT format,
                                 FILEREADER* reader)
{
    TEXTURE* texture = LoadTextureFile(flags, name, bypass, format, reader);
    if (!texture && name && TextureFileKind(GetFileName(name)) == TEXTURE_FILE_IMAGE)
    {
        const char* extension = GetFileExtension(GetFileName(name));
        if (!extension || strcasecmp(extension, "jpg") != 0)
        {
            char jpeg[TEXTURE_PATH_LIMIT + 1];
            if (ChangeFileExtension(jpeg, sizeof jpeg, name, "jpg"))
                texture = LoadTextureFile(flags, jpeg, bypass, format, reader);
        }
    }
    if (!texture && m_DefaultTextures[0])
    {
        texture = m_DefaultTextures[0];
        texture->AddRef();
    }
    return texture;
}

// 0x15 is mips, common and managed. Managed textures are restored by Direct3D after a device
// reset. The unknown format makes LoadImage use the display's.
TEXTURE* RENDERER::LoadTexture(const char* name, FILEREADER* reader)
{
    return LoadTextureEx(0x15, name, false, D3DFMT_UNKNOWN, reader);
}

TEXTURE* RENDERER::LoadBumpMap(const char* name, FILEREADER* reader)
{
    return LoadTextureEx(0x15, name, false, D3DFMT_UNKNOWN, reader);
}

// 0x13 is mips, DXT1 and managed. DXT1 is dropped again when the renderer has compression off or
// the name carries the option C.
TEXTURE* RENDERER::LoadCompressedTexture(const char* name, FILEREADER* reader)
{
    return LoadTextureEx(0x13, name, false, D3DFMT_UNKNOWN, reader);
}

// 0x40 is the scratch pool with a single level, which can be locked but not drawn with. Bypassing
// the list gives the caller a separate copy instead of a shared texture. The format holds if the
// device accepts it; otherwise the display's is used.
TEXTURE* RENDERER::LoadTextureForReading(const char* name, D3DFORMAT format, FILEREADER* reader)
{
    return LoadTextureEx(0x40, name, true, format, reader);
}

TEXTURE* RENDERER::LoadTextureWithOptions(const char* name, bool mips, bool managed, bool dxt1, bool bypass,
                                          bool alpha, bool scratch, D3DFORMAT format, FILEREADER* reader)
{
    // Scratch takes the place of the common flag. If managed is set as well, LoadImage still picks
    // the scratch pool.
    uint32_t flags = (mips ? TEXTURE_LOAD_MIPS : 0) | (dxt1 ? TEXTURE_LOAD_DXT1 : 0) |
                     (alpha ? TEXTURE_LOAD_ALPHA : 0) | (managed ? TEXTURE_LOAD_MANAGED : 0) |
                     (scratch ? TEXTURE_LOAD_SCRATCH : TEXTURE_LOAD_COMMON);
    return LoadTextureEx(flags, name, bypass, format, reader);
}
