#pragma once
// Reference counting for the helper library's own interface implementations.
#include <atomic>

#include "platform/graphics/d3d9.h"

template <class INTERFACE>
class D3DX_OBJECT : public INTERFACE {
public:
    ULONG AddRef() override { return ++m_References; }
    ULONG Release() override
    {
        ULONG left = --m_References;
        if (left == 0)
            delete this;
        return left;
    }

protected:
    ~D3DX_OBJECT() override = default;

private:
    std::atomic<ULONG> m_References{1};
};

// Drops a reference held in a pointer and clears the pointer.
template <class T>
void D3DXReleaseAndClear(T*& object)
{
    if (object) {
        object->Release();
        object = nullptr;
    }
}

// Hands out one more reference to an object the caller asked for.
template <class T>
HRESULT D3DXHandOut(T* object, T** out)
{
    if (!out)
        return D3DERR_INVALIDCALL;
    if (object)
        object->AddRef();
    *out = object;
    return D3D_OK;
}
