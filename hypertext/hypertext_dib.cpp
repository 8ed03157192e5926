// Picture data shared by the pictures that show the same file, and the
// picture element's loads.
#include "hypertext/hypertext_element.h"

#include <memory>

#include "core/path_utils.h"
#include "image/surface.h"

HYPERTEXT_DIB::~HYPERTEXT_DIB()
{
    Free();
}

void HYPERTEXT_DIB::Free()
{
    if (m_Data)
        GlobalFree(m_Data);
    m_Data = nullptr;
    m_Name.clear();
    m_Width = 0;
    m_Height = 0;
}

bool HYPERTEXT_DIB::LoadFromFile(const char* name, ARCHIVE_FILE* archive)
{
    Free();
    if (!name || !*name)
        return false;
    // Names come from documents: the file is opened only as the picture
    // dispatch opens it, and the archive only by the bare file name.
    auto surface = std::make_unique<SURFACE>();
    if (surface->LoadImageFile(0, name) != 1)
    {
        if (!archive)
            return false;
        surface = std::make_unique<SURFACE>();
        if (surface->LoadImageFromArchive(0, archive, GetFileName(name)) != 1)
            return false;
    }
    return LoadFromSurface(surface.get(), name);
}

bool HYPERTEXT_DIB::LoadFromSurface(SURFACE* surface, const char* name)
{
    Free();
    if (!surface)
        return false;
    HGLOBAL data = surface->CreateDib(false);
    if (!data)
        return false;
    m_Data = data;
    m_Name = name ? name : "";
    m_Width = surface->m_Width;
    m_Height = surface->m_Height;
    return true;
}

void HYPERTEXT_PICTURE::SetDib(HYPERTEXT_DIB* data)
{
    m_Data.Share(data);
    if (data)
    {
        m_Width = data->GetWidth();
        m_Height = data->GetHeight();
    }
}

namespace
{
// Loads new data into the picture; on failure it is left without data.
template <class LOAD> bool LoadPictureData(HYPERTEXT_PICTURE& picture, LOAD load)
{
    picture.m_Data.Reset();
    picture.m_Width = 0;
    picture.m_Height = 0;
    auto data = HYPERTEXT_REF<HYPERTEXT_DIB>::Adopting(new HYPERTEXT_DIB);
    if (!load(*data))
        return false;
    picture.SetDib(data.Get());
    return true;
}
} // namespace

bool HYPERTEXT_PICTURE::LoadFromSurface(SURFACE* surface, const char* name)
{
    return LoadPictureData(*this, [&](HYPERTEXT_DIB& data) { return data.LoadFromSurface(surface, name); });
}

bool HYPERTEXT_PICTURE::LoadFromFile(const char* name, ARCHIVE_FILE* archive)
{
    return LoadPictureData(*this, [&](HYPERTEXT_DIB& data) { return data.LoadFromFile(name, archive); });
}
