/*
 * Checks the ring that links live device resources in construction order, and the two sweeps that
 * walk it from the head to announce a lost device and a reset one. The head is shared by the whole
 * process, so the tests here keep their resources in local scopes and leave the ring empty for the
 * next one.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "render/device_resource.h"

namespace
{
// Writes each call into the caller's log, held by reference, so the log must outlive the resource.
// With restores false it stands for a resource that fails to come back.
struct TRACKED : DEVICE_RESOURCE
{
    TRACKED(std::string name, std::vector<std::string>& log, bool restores = true)
        : m_Name(std::move(name)), m_Log(log), m_Restores(restores)
    {
    }
    void OnLostDevice() override { m_Log.push_back("lost " + m_Name); }
    bool OnResetDevice() override
    {
        m_Log.push_back("reset " + m_Name);
        return m_Restores;
    }
    std::string m_Name;
    std::vector<std::string>& m_Log;
    bool m_Restores;
};
} // namespace

TEST(DeviceResource, EmptyRingSweepsNothing)
{
    ASSERT_EQ(DEVICE_RESOURCE::GetHead(), nullptr);
    ReleaseAllDeviceResources();
    EXPECT_TRUE(RestoreAllDeviceResources());
}

TEST(DeviceResource, SweepsInConstructionOrderAndStopsAtFailure)
{
    std::vector<std::string> log;
    TRACKED a("a", log), b("b", log, false), c("c", log);
    ReleaseAllDeviceResources();
    ReleaseAllDeviceResources(); // a second release sweep is harmless
    // The refusal by b ends the sweep, so the log has no "reset c".
    EXPECT_FALSE(RestoreAllDeviceResources());
    EXPECT_EQ(log, (std::vector<std::string>{"lost a", "lost b", "lost c", "lost a", "lost b", "lost c", "reset a",
                                             "reset b"}));
}

TEST(DeviceResource, UnlinkingMovesTheHead)
{
    std::vector<std::string> log;
    // On the heap, so that the head can be deleted while later resources are still linked.
    auto* a = new TRACKED("a", log);
    TRACKED b("b", log);
    {
        TRACKED c("c", log);
        EXPECT_EQ(DEVICE_RESOURCE::GetHead(), a);
        // The list is circular: the head's previous entry is the newest one.
        EXPECT_EQ(a->GetPreviousResource(), &c);
        delete a;
        EXPECT_EQ(DEVICE_RESOURCE::GetHead(), &b);
        EXPECT_EQ(b.GetNextResource(), &c);
        EXPECT_EQ(c.GetNextResource(), &b);
    }
    EXPECT_EQ(b.GetNextResource(), &b);
    EXPECT_EQ(b.GetPreviousResource(), &b);
    EXPECT_TRUE(RestoreAllDeviceResources());
    EXPECT_EQ(log, (std::vector<std::string>{"reset b"}));
}

TEST(DeviceResource, LastInstanceLeavesNullHead)
{
    std::vector<std::string> log;
    {
        TRACKED only("only", log);
        EXPECT_EQ(DEVICE_RESOURCE::GetHead(), &only);
    }
    EXPECT_EQ(DEVICE_RESOURCE::GetHead(), nullptr);
}
