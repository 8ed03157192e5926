/*
 * Checks how the renderer turns camera, viewport and projection settings into a view matrix, a
 * projection and frustum planes, and how those planes accept or reject points, spheres, segments,
 * cones and boxes. The renderer tests share one pattern: set the viewport where a certain aspect
 * matters, then the camera, then query the result. Expected angles and widths are worked out here
 * by trigonometry, and probe points are placed just either side of a plane.
 */
#include "render_test_fixture.h"

#include <cmath>

#include "render/camera_frustum.h"

namespace
{
// A camera at the origin looking down +z (rows: right, up, forward).
void LookAlongZ(RENDERER* renderer, float fieldOfView = 1.309f)
{
    // ASSERT_TRUE needs a void function and leaves only this helper on failure; the calling test
    // carries on.
    ASSERT_TRUE(renderer->SetCameraView(VECTOR3(0, 0, 0), MATRIX(), false, fieldOfView, 1.0f));
}

// Gives a positive angle only for a normal that faces into the view. The plane at 53.75 degrees
// has the inward normal (0.591, 0, 0.806); acos(0.806) is 36.25 degrees, and 90 - 36.25 gives
// 53.75 back.
float AngleWithViewAxis(const PLANE& plane)
{
    // The plane contains the directions at this angle from +z.
    VECTOR3 normal = plane.GetNormal();
    // Only at unit length is z the cosine that acos expects.
    normal.Normalise();
    return 90.0f - std::acos(normal.z) * 57.29578f;
}
} // namespace

TEST(Frustum, PointInBoxIncludesBounds)
{
    const VECTOR3 min(0, 0, 0), max(1, 2, 3);
    EXPECT_TRUE(PointInBox(VECTOR3(1, 2, 3), min, max));
    EXPECT_TRUE(PointInBox(VECTOR3(0, 0, 0), min, max));
    // One axis past its bound is enough to reject; y and z are well within theirs.
    EXPECT_FALSE(PointInBox(VECTOR3(1.01f, 1, 1), min, max));
}

TEST_F(RENDERER_TEST, NoCameraNoFrustum)
{
    EXPECT_FALSE(m_Renderer->UpdateFrustum());
}

TEST_F(RENDERER_TEST, WideViewSidePlanesUseExactAngle)
{
    // The side planes depend on the aspect, which comes from the viewport, so it is set ahead of
    // the camera.
    ASSERT_TRUE(m_Renderer->SetViewport(0, 0, 320, 180, 0, 1)); // 16:9
    LookAlongZ(m_Renderer);
    // The aspect widens the tangent of the half-angle, not the angle: tan(37.5 degrees) = 0.767,
    // times 16/9 = 1.364, whose arctangent is 53.75 degrees.
    const float expected = std::atan(std::tan(1.309f / 2) * 16.0f / 9.0f) * 57.29578f; // 53.75
    EXPECT_NEAR(AngleWithViewAxis(m_Renderer->GetFrustumPlane(FRUSTUM_LEFT)), expected, 0.05f);
    EXPECT_NEAR(AngleWithViewAxis(m_Renderer->GetFrustumPlane(FRUSTUM_RIGHT)), expected, 0.05f);
    // The field of view is the vertical one, so the top plane stays at half of 1.309 radians
    // whatever the aspect.
    EXPECT_NEAR(AngleWithViewAxis(m_Renderer->GetFrustumPlane(FRUSTUM_TOP)), 37.5f, 0.05f);
    // A point just inside the picture's right edge is in; the same angle
    // scaled by the aspect (66.7 degrees) is out.
    const float inside = expected - 1.0f, outside = 60.0f;
    // Puts a point 10 units from the camera, turned from +z towards +x; a negative angle goes to
    // the left. The 60 degrees lie between 53.75 and 66.7, so they tell the exact angle from the
    // scaled one.
    auto at = [](float degrees) {
        return VECTOR3(std::sin(degrees / 57.29578f) * 10, 0, std::cos(degrees / 57.29578f) * 10);
    };
    EXPECT_TRUE(m_Renderer->SphereInFrustum(at(inside), 0.0f));
    EXPECT_FALSE(m_Renderer->SphereInFrustum(at(outside), 0.0f));
    EXPECT_FALSE(m_Renderer->SphereInFrustum(at(-outside), 0.0f));
}

TEST_F(RENDERER_TEST, VeryWideViewKeepsPlanesFacingInward)
{
    // At 4:1 the aspect-scaled half-angle would pass 90 degrees.
    ASSERT_TRUE(m_Renderer->SetViewport(0, 0, 320, 80, 0, 1));
    LookAlongZ(m_Renderer, 1.309f);
    EXPECT_TRUE(m_Renderer->SphereInFrustum(VECTOR3(0, 0, 10), 0.0f));
    EXPECT_FALSE(m_Renderer->SphereInFrustum(VECTOR3(0, 0, -10), 0.0f));
    // The exact half-angle here is atan(0.767 * 4), about 72 degrees, and this point lies about 87
    // degrees off the axis, in front of the camera but outside.
    EXPECT_FALSE(m_Renderer->SphereInFrustum(VECTOR3(10, 0, 0.5f), 0.0f));
}

TEST_F(RENDERER_TEST, SphereSegmentConeAndBoxTests)
{
    LookAlongZ(m_Renderer);
    const PLANE& nearPlane = m_Renderer->GetFrustumPlane(FRUSTUM_NEAR);
    // Touching the near plane from outside at exactly -r counts as inside.
    const float r = 0.5f;
    // The near plane is at z = 0.01, so this centre at -0.49 has a signed distance of -0.5.
    const VECTOR3 behind(0, 0, 0.01f - r);
    EXPECT_FLOAT_EQ(nearPlane.DistanceTo(behind), -r);
    EXPECT_TRUE(m_Renderer->SphereInFrustum(behind, r));
    EXPECT_FALSE(m_Renderer->SphereInFrustum(VECTOR3(0, 0, -1), r));
    // On the view axis and in front of the camera, so only the far plane can reject it.
    EXPECT_FALSE(m_Renderer->SphereInFrustum(VECTOR3(0, 0, 3000), 1.0f));

    // Both ends outside different planes, crossing the view: inside.
    EXPECT_TRUE(m_Renderer->SegmentInFrustum(VECTOR3(-100, 0, 10), VECTOR3(100, 0, 10)));
    // Both ends are behind the near plane, so that one plane rules out the whole segment.
    EXPECT_FALSE(m_Renderer->SegmentInFrustum(VECTOR3(-100, 0, -10), VECTOR3(100, 0, -10)));

    // Starts behind the camera but points forward into the view; the next one starts behind and
    // points away.
    EXPECT_TRUE(m_Renderer->ConeInFrustum(VECTOR3(0, 0, -5), VECTOR3(0, 0, 1), 0.3f, 10.0f));
    EXPECT_FALSE(m_Renderer->ConeInFrustum(VECTOR3(0, 0, -50), VECTOR3(0, 0, -1), 0.3f, 10.0f));

    // Boxes are given as the three minima followed by the three maxima.
    const float inBox[6] = {-1, -1, 5, 1, 1, 6};
    const float behindBox[6] = {-1, -1, -6, 1, 1, -5};
    // The view begins inside this box, yet none of its corners is in the view, so a test of the
    // corners alone would miss it.
    const float aroundBox[6] = {-1000, -1000, -1000, 1000, 1000, 1000};
    EXPECT_TRUE(m_Renderer->BoxInFrustum(inBox));
    EXPECT_FALSE(m_Renderer->BoxInFrustum(behindBox));
    EXPECT_TRUE(m_Renderer->BoxInFrustum(aroundBox));
}

TEST_F(RENDERER_TEST, OrthographicFrustumAndProjection)
{
    ASSERT_TRUE(m_Renderer->SetCameraView(VECTOR3(0, 0, 0), MATRIX(), true, 1.0f, 0.1f));
    EXPECT_EQ(m_Renderer->GetProjectionMode(), 1);
    // Half-width 320 * 0.5 * 0.1 = 16.
    EXPECT_TRUE(m_Renderer->SphereInFrustum(VECTOR3(15.9f, 0, 50), 0.0f));
    EXPECT_FALSE(m_Renderer->SphereInFrustum(VECTOR3(16.1f, 0, 50), 0.0f));
    const MATRIX& projection = m_Renderer->GetProjectionMatrix();
    // The scale is 2 over the full width of 32 units, which maps x = 16 to the clip edge at 1.
    EXPECT_FLOAT_EQ(projection.m[0][0], 2.0f / 32.0f);
    // Depth runs from 0 at the near distance 0.01 to 1 at the far distance 2500; this is the
    // offset near / (near - far).
    EXPECT_FLOAT_EQ(projection.m[3][2], 0.01f / (0.01f - 2500.0f));
}

TEST_F(RENDERER_TEST, PerspectiveAndViewport)
{
    // The angle goes in as degrees and is read back in radians: 60 becomes about 1.047.
    EXPECT_TRUE(m_Renderer->SetPerspective(WIDTH, HEIGHT, 1.0f, 100.0f, 60.0f));
    EXPECT_NEAR(m_Renderer->GetFieldOfView(), 60.0f / 57.29578f, 1e-5f);
    EXPECT_EQ(m_Renderer->GetProjectionMode(), 0);
    EXPECT_TRUE(m_Renderer->SetViewport(10, 20, 100, 50, 0, 1));
    DWORD x = 0, height = 0;
    // Callers may pass null for the values they do not want.
    m_Renderer->GetViewport(&x, nullptr, nullptr, &height, nullptr, nullptr);
    EXPECT_EQ(x, 10u);
    EXPECT_EQ(height, 50u);
    // Asks the device itself, to show that the viewport went further than the renderer's own
    // record.
    D3DVIEWPORT9 sent = {};
    Device()->GetViewport(&sent);
    EXPECT_EQ(sent.Width, 100u);
    EXPECT_TRUE(m_Renderer->ResetViewport());
    EXPECT_EQ(m_Renderer->GetViewportRecord().Width, DWORD(WIDTH));
    // The reset keeps the 60 degrees set above.
    EXPECT_TRUE(m_Renderer->ResetProjection());
    EXPECT_NEAR(m_Renderer->GetFieldOfView(), 60.0f / 57.29578f, 1e-5f);
}

TEST_F(RENDERER_TEST, CameraViewMovesWorldIntoViewSpace)
{
    MATRIX turn;
    // The point below is built from the matrix's own forward row, so the check holds whichever way
    // a positive angle turns.
    turn.SetRotationY(1.5707963f);
    ASSERT_TRUE(m_Renderer->SetCameraView(VECTOR3(5, 0, 0), turn, false, 1.309f, 1.0f));
    // A point ahead of the camera along its forward row ends on the view axis.
    const VECTOR3 ahead = VECTOR3(5, 0, 0) + turn.GetRow(2) * 10.0f;
    VECTOR3 view;
    TransformPoint(view, ahead, m_Renderer->GetViewMatrix());
    EXPECT_NEAR(view.x, 0.0f, 1e-4f);
    EXPECT_NEAR(view.z, 10.0f, 1e-4f);
    EXPECT_TRUE(m_Renderer->SphereInFrustum(ahead, 0.0f));
}
