/*
 * Links every living DEVICE_RESOURCE into one circular, doubly linked ring through its constructor
 * and destructor, and walks that ring to release or rebuild device objects. The releasing pass
 * belongs before a device reset and a restoring pass after it. RestoreEveryDeviceResource marks
 * the failures that RetryFailedDeviceResources later tries again. The ring has no locking, so its
 * users must not run concurrently.
 */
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
    // The ring must keep a living head, so the next oldest instance takes over.
    if (g_DeviceResourceHead == this)
        g_DeviceResourceHead = m_Next;
    m_Previous->m_Next = m_Next;
    m_Next->m_Previous = m_Previous;
}

DEVICE_RESOURCE* DEVICE_RESOURCE::GetHead()
{
    return g_DeviceResourceHead;
}

namespace
{
// Calls visit on every instance in ring order, head first, until it answers false.
template <typename VISIT>
void VisitDeviceResources(VISIT visit)
{
    DEVICE_RESOURCE* head = g_DeviceResourceHead;
    if (!head)
        return;
    DEVICE_RESOURCE* resource = head;
    do
    {
        // Read before the visit, which may change the instance. The head must outlive the walk,
        // because reaching it again ends the loop.
        DEVICE_RESOURCE* next = resource->GetNextResource();
        if (!visit(*resource))
            return;
        resource = next;
    } while (resource != head);
}
} // namespace

void ReleaseAllDeviceResources()
{
    VisitDeviceResources([](DEVICE_RESOURCE& resource) {
        resource.OnLostDevice();
        return true;
    });
}

bool RestoreAllDeviceResources()
{
    bool all = true;
    // The assignment's value is also the visitor's answer, so the first failure stops the walk.
    VisitDeviceResources([&](DEVICE_RESOURCE& resource) { return all = resource.OnResetDevice(); });
    return all;
}

int RestoreEveryDeviceResource()
{
    int failed = 0;
    VisitDeviceResources([&](DEVICE_RESOURCE& resource) {
        resource.m_RestoreFailed = !resource.OnResetDevice();
        failed += resource.m_RestoreFailed ? 1 : 0;
        return true;
    });
    return failed;
}

int RetryFailedDeviceResources()
{
    int failed = 0;
    VisitDeviceResources([&](DEVICE_RESOURCE& resource) {
        if (resource.m_RestoreFailed)
        {
            // A failed rebuild may have made some objects already; they are released first so the
            // new attempt does not leak them.
            resource.OnLostDevice();
            resource.m_RestoreFailed = !resource.OnResetDevice();
            failed += resource.m_RestoreFailed ? 1 : 0;
        }
        return true;
    });
    return failed;
}
