#pragma once
// The root of the element tree: covers the whole interface, owns the tree and
// the render target the interface is drawn into.

#include <cstdint>
#include <memory>

#include "ui/interface_element.h"

class ARCHIVE_FILE;
class IDirect3DSurface9;

class INTERFACE_ROOT : public INTERFACE_ELEMENT
{
public:
    // The rectangle (0, 0, width, height), visible, named "ID_INTERFACE";
    // also resets the previous frame's mouse state.
    INTERFACE_ROOT(int width, int height);
    // Tears the tree down and empties the element id table.
    ~INTERFACE_ROOT() override;

    // When initialised: empties the timer list, destroys the whole tree and
    // forgets the element that took the last frame's mouse. Returns 1.
    int Teardown();
    int DestroyChildren() override { return Teardown(); }
    // The root has no image.
    int Draw(void* context, int x, int y, int force) override;

    // 1: draw straight into the renderer's back buffer; 0: into a render-
    // target texture of the root's own size. The root becomes initialised.
    // 0 when there is no device or the texture cannot be made.
    int SetRenderTarget(int useBackBuffer);
    // The root's own render-target texture; null while it draws to the back
    // buffer (which is the renderer's, and changes with a device reset).
    TEXTURE* GetRenderTarget() const { return m_RenderTarget.get(); }
    // The surface the interface is drawn into: the back buffer, or level 0 of
    // the root's texture (a reference the caller releases); null without one.
    IDirect3DSurface9* GetRenderTargetSurface() const;
    bool DrawsToBackBuffer() const { return m_DrawsToBackBuffer != 0; }
    bool IsInitialised() const { return m_Initialised != 0; }

    // Each child screen, in list order, at the root's position, not forced.
    // Returns 0.
    int DrawScreens();

    // One processed frame of the mouse (the input code). Returns 1.
    int ProcessMouseInput(int x, int y, int left, int right, int middle, float frameTime);

    // The interface file (the interface file reader).
    int ReadInterface(const char* text, int createChildren);
    int ReadInterfaceEntry(ARCHIVE_FILE* archive, const char* entryName);
    int ReadInterfaceExtension(const char* text, int screenIndex);
    int ReadInterfaceExtensionEntry(ARCHIVE_FILE* archive, const char* entryName, int screenIndex);
    int32_t GetVersion() const { return m_Version; }
    void SetVersion(int32_t version) { m_Version = version; }

private:
    std::unique_ptr<TEXTURE> m_RenderTarget;
    int32_t m_DrawsToBackBuffer = 0;
    int32_t m_Initialised = 0;
    int32_t m_Version = 0;
};
