/*
 * Creates zero-filled byte buffers, packs shader source into them and translates pixel formats
 * between the device and image code. Assembling a shader compiles nothing: it checks the text,
 * puts the caller's macros in front and stores the result as a buffer. Messages for rejected text
 * use the same buffer type. Both format lookups walk one shared table and give UNKNOWN for a
 * format it lacks.
 */
#include "platform/graphics/d3dx_core.h"

#include <cstring>
#include <string>
#include <vector>

#include "platform/graphics/d3dx_object.h"

namespace {

class D3DX_BUFFER final : public D3DX_OBJECT<ID3DXBuffer> {
public:
    // A size of 5 allocates six bytes, yet GetBufferSize still reports 5.
    explicit D3DX_BUFFER(size_t size) : m_Bytes(size + 1, 0), m_Size(size) {}
    void* GetBufferPointer() override { return m_Bytes.data(); }
    DWORD GetBufferSize() override { return DWORD(m_Size); }

private:
    std::vector<uint8_t> m_Bytes; // one zero byte past the end, so texts stay terminated
    size_t m_Size;
};

struct FORMAT_PAIR {
    D3DFORMAT device;
    IMAGE_PIXEL_FORMAT image;
};

// DXT2 and DXT4 differ from DXT3 and DXT5 only in having premultiplied alpha. The block layouts
// are the same, so each pair shares an image format.
const FORMAT_PAIR FORMAT_PAIRS[] = {
    {D3DFMT_A8R8G8B8, IMAGE_PIXEL_FORMAT::A8R8G8B8}, {D3DFMT_X8R8G8B8, IMAGE_PIXEL_FORMAT::X8R8G8B8},
    {D3DFMT_R8G8B8, IMAGE_PIXEL_FORMAT::R8G8B8},     {D3DFMT_R5G6B5, IMAGE_PIXEL_FORMAT::R5G6B5},
    {D3DFMT_A1R5G5B5, IMAGE_PIXEL_FORMAT::A1R5G5B5}, {D3DFMT_X1R5G5B5, IMAGE_PIXEL_FORMAT::X1R5G5B5},
    {D3DFMT_A4R4G4B4, IMAGE_PIXEL_FORMAT::A4R4G4B4}, {D3DFMT_X4R4G4B4, IMAGE_PIXEL_FORMAT::X4R4G4B4},
    {D3DFMT_L8, IMAGE_PIXEL_FORMAT::L8},             {D3DFMT_A8, IMAGE_PIXEL_FORMAT::A8},
    {D3DFMT_A8L8, IMAGE_PIXEL_FORMAT::A8L8},         {D3DFMT_A8B8G8R8, IMAGE_PIXEL_FORMAT::A8B8G8R8},
    {D3DFMT_X8B8G8R8, IMAGE_PIXEL_FORMAT::X8B8G8R8}, {D3DFMT_DXT1, IMAGE_PIXEL_FORMAT::DXT1},
    {D3DFMT_DXT2, IMAGE_PIXEL_FORMAT::DXT3},         {D3DFMT_DXT3, IMAGE_PIXEL_FORMAT::DXT3},
    {D3DFMT_DXT4, IMAGE_PIXEL_FORMAT::DXT5},         {D3DFMT_DXT5, IMAGE_PIXEL_FORMAT::DXT5},
};

} // namespace

HRESULT D3DXCreateBuffer(DWORD size, ID3DXBuffer** buffer)
{
    if (!buffer)
        return D3DERR_INVALIDCALL;
    *buffer = new D3DX_BUFFER(size);
    return D3D_OK;
}

ID3DXBuffer* D3DXMakeBuffer(const void* data, size_t size)
{
    auto* buffer = new D3DX_BUFFER(size);
    // Allows null data with a size of zero.
    if (size)
        std::memcpy(buffer->GetBufferPointer(), data, size);
    return buffer;
}

HRESULT D3DXAssembleShader(const char* source, UINT length, const D3DXMACRO* defines, void*, DWORD,
                           ID3DXBuffer** shader, ID3DXBuffer** errors)
{
    if (shader)
        *shader = nullptr;
    if (errors)
        *errors = nullptr;
    auto fail = [&](const char* message) {
        if (errors)
            *errors = D3DXMakeBuffer(message, std::strlen(message));
        return D3DXERR_INVALIDDATA;
    };
    // Null arguments fail without a message; only rejected text fills the error buffer.
    if (!source || !shader)
        return D3DERR_INVALIDCALL;
    std::string text(source, length ? length : std::strlen(source));
    if (text.find_first_not_of(" \t\r\n") == std::string::npos)
        return fail("empty shader text");
    // GLSL requires #version before other directives, and the macro lines added below would come
    // ahead of it.
    if (text.find("#version") != std::string::npos)
        return fail("shader text must not carry a #version line");
    // Macros become #define lines in front of the text.
    std::string prefix;
    // A null Name ends the list. A null Definition gives an empty macro.
    for (const D3DXMACRO* macro = defines; macro && macro->Name; ++macro)
        prefix += std::string("#define ") + macro->Name + " " + (macro->Definition ? macro->Definition : "") + "\n";
    text = prefix + text;
    // Padded with zeros to whole 32-bit words, as the device reads words.
    size_t padded = (text.size() + 1 + 3) & ~size_t(3);
    ID3DXBuffer* buffer = nullptr;
    D3DXCreateBuffer(DWORD(padded), &buffer);
    // The buffer is already zeroed, so only the text is copied. Ten characters pad to 12 bytes and
    // twelve to 16, leaving at least one terminating zero.
    std::memcpy(buffer->GetBufferPointer(), text.data(), text.size());
    *shader = buffer;
    return D3D_OK;
}

IMAGE_PIXEL_FORMAT D3DXImageFormatOf(D3DFORMAT format)
{
    for (const FORMAT_PAIR& pair : FORMAT_PAIRS)
        if (pair.device == format)
            return pair.image;
    return IMAGE_PIXEL_FORMAT::UNKNOWN;
}

D3DFORMAT D3DXDeviceFormatOf(IMAGE_PIXEL_FORMAT format)
{
    for (const FORMAT_PAIR& pair : FORMAT_PAIRS)
        if (pair.image == format)
            return pair.device;
    return D3DFMT_UNKNOWN;
}
