#include "render/device_resource.h"

namespace
{
DEVICE_RESOURCE* g_DeviceResourceHead = nullptr;
}

DEVICE_RESOURCE::DEVICE_RESOURCE()
{
    if (!g_DeviceResourceHead)
    {
        m_Next = this;
        m_Previous = this;
        g_DeviceResourceHead = this;
        return;
    }
    // Join at the tail, just before the head.
    m_Next = g_DeviceResourceHead;
    m_Previous = g_DeviceResourceHead->m_Previous;
    m_Previous->m_Next = this;
    g_DeviceResourceHead->m_Previous = this;
}

DEVICE_RESOURCE::~DEVICE_RESOURCE()
{
    if (m_Next == this)
    {
        g_DeviceResourceHead = nullptr;
        return;
    }
    if (g_DeviceResourceHead == this)
        g_DeviceResourceHead = m_Next;
    m_Previous->m_Next = m_Next;
    m_Next->m_Previous = m_Previous;
}

DEVICE_RESOURCE* DEVICE_RESOURCE::GetHead()
{
    return g_DeviceResourceHead;
}

void ReleaseAllDeviceResources()
{
    DEVICE_RESOURCE* head = g_DeviceResourceHead;
    if (!head)
        return;
    DEVICE_RESOURCE* resource = head;
    do
    {
        resource->OnLostDevice();
        resource = resource->GetNextResource();
    } while (resource != head);
}

bool RestoreAllDeviceResources()
{
    DEVICE_RESOURCE* head = g_DeviceResourceHead;
    if (!head)
        return true;
    DEVICE_RESOURCE* resource = head;
    do
    {
        if (!resource->OnResetDevice())
            return false;
        resource = resource->GetNextResource();
    } while (resource != head);
    return true;
}
