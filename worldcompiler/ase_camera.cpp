/*
 * Turns one camera block of an ASE scene into a SCENE_CAMERA in the scene lists. ReadAseCamera
 * takes the block's keywords in file order and passes each vector through ReadCameraVector to
 * reach the engine's axes. A count of the transforms met so far tells the camera's own rows and
 * position from its target's. The camera stays local until the whole block has been read, so a
 * dropped one never reaches the lists.
 */
#include "worldcompiler/ase_camera.h"

#include <memory>
#include <string>

#include "core/ase_text.h"
#include "core/matrix.h"
#include "worldcompiler/ase_scene_reader.h"
#include "worldcompiler/compiler_messages.h"
#include "worldcompiler/scene_lists.h"

namespace
{

// The package's z-up axes to the engine's: z is negated, then the point is
// turned a quarter turn about x.
bool ReadCameraVector(const char* value, const MATRIX& axes, VECTOR3& out)
{
    float v[3];
    if (!ReadAseFloats(value, v, 3))
        return false;
    TransformNormal(out, VECTOR3(v[0], v[1], -v[2]), axes);
    return true;
}

} // namespace

const char* ReadAseCamera(const char* text, const char* fileName)
{
    if (!text)
        return nullptr;
    const ASE_BLOCK block = FindAseBlock(text);
    auto camera = std::make_unique<SCENE_CAMERA>();
    MATRIX axes;
    axes.SetRotationX(1.5707964f);
    MATRIX rotation;
    VECTOR3 position(0, 0, 0);
    // 1 while in the camera's own transform, 2 in its target's.
    int nodeTransforms = 0;
    bool bad = false;

    const char* next = block.m_Start;
    ASE_KEYWORD keyword;
    while (block.NextKeyword(next, keyword))
    {
        const char* value = keyword.m_Value;
        if (keyword.Is("NODE_NAME"))
        {
            // A name counts only before the first NODE_TM; later ones, such as those inside the
            // transforms, must not replace it.
            if (nodeTransforms == 0)
                camera->m_CameraName = ReadAseQuotedName(value);
        }
        else if (keyword.Is("CAMERA_TYPE"))
        {
            const std::string type = ReadAseQuotedName(value);
            if (type == "Target")
                camera->m_HasTarget = 1;
            else if (type == "Free")
                camera->m_HasTarget = 0;
            else
                return nullptr;
        }
        else if (keyword.Is("NODE_TM"))
        {
            // The count stops at 3, a value no branch below accepts, so a third or later transform
            // changes nothing.
            if (nodeTransforms < 3)
                ++nodeTransforms;
        }
        else if (keyword.Is("TM_ROW0") || keyword.Is("TM_ROW1") ||
                 keyword.Is("TM_ROW2"))
        {
            VECTOR3 row;
            if (!ReadCameraVector(value, axes, row))
                bad = true;
            else if (nodeTransforms == 1)
            {
                // The seventh character of the keyword is the row number: TM_ROW2 gives '2' - '0'
                // = 2.
                const int index = keyword.m_Word[6] - '0';
                // Negating z in ReadCameraVector mirrors the vectors, so three converted rows of a
                // rotation would have determinant -1. Turning the third row round brings it back
                // to +1, a true rotation.
                if (index == 2)
                    row = -row;
                rotation.SetRow(index, row);
                rotation.m[index][3] = 0.0f;
            }
        }
        else if (keyword.Is("TM_POS"))
        {
            VECTOR3 point;
            if (!ReadCameraVector(value, axes, point))
                bad = true;
            else if (nodeTransforms == 1)
                position = point;
            else if (nodeTransforms == 2)
                camera->m_TargetPosition = point;
        }
        else if (keyword.Is("CAMERA_NEAR") || keyword.Is("CAMERA_FAR") ||
                 keyword.Is("CAMERA_FOV") || keyword.Is("CAMERA_TDIST"))
        {
            float number = 0.0f;
            if (!ReadAseFloats(value, &number, 1))
                bad = true;
            else if (keyword.Is("CAMERA_NEAR"))
                camera->m_Near = number;
            else if (keyword.Is("CAMERA_FAR"))
                camera->m_Far = number;
            else if (keyword.Is("CAMERA_FOV"))
            {
                camera->m_FieldOfView = number;
                camera->SetFieldOfView(number);
            }
            else
                camera->m_TargetDistance = number;
        }
    }

    // A bad number is only noted during the scan, even in a transform that is otherwise ignored,
    // and drops the camera here. If the block is closed, the caller still gets its end and can
    // read on.
    if (!block.m_Closed || bad)
    {
        PrintCompilerMessage("WARNING - %s: camera \"%s\" dropped: %s.\n", fileName,
                             camera->m_CameraName.empty() ? "(unnamed)" : camera->m_CameraName.c_str(),
                             block.m_Closed ? "a number is bad" : "the text ends inside its block");
        return block.m_Closed ? block.m_End : nullptr;
    }
    if (!camera->m_CameraName.empty())
        camera->SetName(camera->m_CameraName.c_str());
    // A block without a transform leaves the camera at the origin. The name and pose must be set
    // before the push, because the move leaves the pointer empty.
    camera->SetPosition(position);
    camera->SetRotation(rotation);
    camera->MarkChanged();
    GetSceneLists().m_Cameras.push_back(std::move(camera));
    return block.m_End;
}
