#pragma once
// Checks and small makers the in-world object tests share.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/vector3.h"
#include "scene/mesh.h"
#include "tests/support/riff_writer.h"

// What a controller reports when its object lacks a default property.
inline constexpr const char* MISSING = "Required default property does not exist, check data";

inline constexpr float DEGREE = 3.1415927f / 180.0f;

inline void ExpectNear(const VECTOR3& actual, const VECTOR3& expected, float tolerance = 1e-4f,
                       const std::string& what = "")
{
  EXPECT_NEAR(actual.x, expected.x, tolerance) << what;
  EXPECT_NEAR(actual.y, expected.y, tolerance) << what;
  EXPECT_NEAR(actual.z, expected.z, tolerance) << what;
}

// The mesh's vertex positions (or normals) in order; none when it cannot be read.
inline std::vector<VECTOR3> ReadVertices(MESH* mesh, bool normals = false)
{
  std::vector<VECTOR3> out;
  const uint8_t* vertices = mesh ? mesh->LockVerticesReadOnly() : nullptr;
  if (!vertices)
    return out;
  for (int i = 0; i < mesh->GetVertexCount(); ++i)
    out.push_back(normals ? mesh->GetVertexNormal(vertices, i) : mesh->GetVertexPosition(vertices, i));
  mesh->UnlockVertices();
  return out;
}

// The sample rate of the test sounds.
inline constexpr int TONE_RATE = 22050;

// A mono 16-bit wave file of a tone, as bytes in a string.
inline std::string ToneWav(double seconds, double hz)
{
  const std::vector<int16_t> samples = MakeTone16(int(TONE_RATE * seconds), TONE_RATE, 1, hz, 6000.0);
  const std::vector<uint8_t> bytes = BuildPcmWav(TONE_RATE, 1, 16, SamplesToBytes16(samples));
  return std::string(bytes.begin(), bytes.end());
}
