#pragma once
// Objects that hold default-pool device objects (dynamic buffers, render
// targets) lose them with the device. Each derives from DEVICE_RESOURCE, which
// threads every living instance through one ring so that the renderer can
// tell all of them to let go before a reset and to rebuild afterwards.

class DEVICE_RESOURCE
{
public:
    DEVICE_RESOURCE();
    virtual ~DEVICE_RESOURCE();
    DEVICE_RESOURCE(const DEVICE_RESOURCE&) = delete;
    DEVICE_RESOURCE& operator=(const DEVICE_RESOURCE&) = delete;

    // Release every default-pool object held; may run on an instance that
    // already released them, so implementations leave null handles behind.
    virtual void OnLostDevice() = 0;
    // Make those objects again; false on failure.
    virtual bool OnResetDevice() = 0;

    DEVICE_RESOURCE* GetNextResource() const { return m_Next; }
    DEVICE_RESOURCE* GetPreviousResource() const { return m_Previous; }

    // The first instance of the ring (construction order); null when none lives.
    static DEVICE_RESOURCE* GetHead();

    // Whether the last restore of this instance failed.
    bool HasFailedToRestore() const { return m_RestoreFailed; }

private:
    friend int RestoreEveryDeviceResource();
    friend int RetryFailedDeviceResources();
    bool m_RestoreFailed = false;
    DEVICE_RESOURCE* m_Next = nullptr;
    DEVICE_RESOURCE* m_Previous = nullptr;
};

// How many frames after a reset the renderer asks an instance that failed to
// restore to try again before it gives up on it until the next reset.
constexpr int DEVICE_RESOURCE_RETRY_LIMIT = 30;

// Tells every instance, head first, to release its device objects.
void ReleaseAllDeviceResources();
// Asks every instance in ring order to rebuild; stops at the first failure
// and answers false, true when all succeeded (and for an empty ring).
bool RestoreAllDeviceResources();
// Asks every instance in ring order to rebuild, past any that fail, and
// marks those that failed; the number that failed.
int RestoreEveryDeviceResource();
// Asks only the instances marked as failed, each releasing first whatever it
// made before failing; the number still failing.
int RetryFailedDeviceResources();
